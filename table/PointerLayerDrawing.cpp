// The pointer layer's drawing: the pointers, the grid squares they cover and their labels.
#include "table/PointerInterface.h"

#include "desktop/RadialMenu.h"
#include "render/Bitmap.h"
#include "render/Graphics.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"
#include "table/PointerColours.h"
#include "table/PointerContainer.h"
#include "table/PointerEvents.h"
#include "table/PointerInstance.h"
#include "table/PointerShape.h"
#include "windows/WindowControl.h"

#include <algorithm>
#include <cmath>

using namespace pointer_shape;

namespace
{
// The arrow head, tip up: alpha by row and column.
constexpr uint8_t kArrowHead[8][8] = {
    {0, 0, 0, 84, 84, 0, 0, 0},
    {0, 0, 0, 213, 213, 0, 0, 0},
    {0, 0, 84, 255, 255, 84, 0, 0},
    {0, 0, 213, 255, 255, 213, 0, 0},
    {0, 84, 255, 255, 255, 255, 84, 0},
    {0, 213, 255, 255, 255, 255, 213, 0},
    {84, 255, 255, 255, 255, 255, 255, 84},
    {114, 153, 153, 255, 255, 153, 153, 114},
};
// A larger grid repeats the cell picture rather than making it that large.
constexpr int kMaxCellPicture = 64;
// Labels of arrows and cones sit this far behind the start.
constexpr double kLabelBehind = 30.0;

// A white picture of that size with the alpha of the function.
template <typename Alpha> std::unique_ptr<CBitmap> WhitePicture(int size, Alpha alpha)
{
    // Returns null when the bitmap cannot be created or locked. Callers keep working with null:
    // DrawPointers passes it on as the arrow head, and DrawPointerAreas then skips the fills.
    auto picture = std::make_unique<CBitmap>();
    if (!picture->Create(size, size, false, false) || !picture->Lock(nullptr))
        return nullptr;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
        {
            // Every pixel is white, so the colour comes only from the tint a draw call applies and
            // the shape only from the alpha.
            picture->SetColor(x, y, 0xFFFFFF);
            picture->SetAlpha(x, y, alpha(x, y));
        }
    picture->Unlock();
    return picture;
}

// What the areas of one pointer are drawn from; taken before any script runs.
struct AreaOf
{
    // Only a copy of the geometry: no container, an empty owner and id 0, so it stays usable
    // whatever a script does to the real pointer.
    CPointerInstance shape{nullptr, std::string(), 0};
    PointerPalette palette{};
};

int ScreenInt(double value)
{
    // Truncates toward zero and clamps to ±2^24 (16,777,216), so far-off points or a large zoom
    // still convert to int without overflow.
    return static_cast<int>(std::clamp(std::trunc(value), -double(1 << 24), double(1 << 24)));
}
} // namespace

void CPointerInterface::BuildCustomShape(CPointerInstance& pointer)
{
    // Copies are taken because the script event may remove the pointer and leave the reference
    // dangling.
    const std::string owner = pointer.owner, customType = pointer.customType;
    const int32_t id = pointer.id;
    const PointerEnds ends{pointer.startX, pointer.startY, pointer.endX, pointer.endY};
    CustomPointerShape shape = BuildCustomPointerEvent(LayerControl(), ends, customType);
    // The script may have removed the pointer or the picture meanwhile.
    CPointerInstance* again = m_container ? m_container->FindPointer(owner, id) : nullptr;
    if (!again)
        return;
    // Cleared before the answer is checked, so a script that gives no curves, or curves
    // SetCustomCurves refuses, is not asked again each frame. It is asked again only when rebuild
    // is set, as DragEnd does.
    again->rebuild = 0;
    // The label offset and head flag are taken only along with accepted curves.
    if (!shape.hasCurves || !again->SetCustomCurves(std::move(shape.curves)))
        return;
    if (shape.hasOffset)
        again->labelOffsetX = shape.offsetX, again->labelOffsetY = shape.offsetY;
    if (shape.hasHead)
        again->arrowHead = shape.head ? 1 : 0;
}

void CPointerInterface::DrawPointers(CGraphics& graphics)
{
    if (!m_container)
        return;
    // Owner and id pairs are collected first, because each build runs a script that can add or
    // remove pointers while the container's list is being walked.
    std::vector<std::pair<std::string, int32_t>> build;
    for (const auto& pointer : m_container->Pointers())
        if (pointer->type == PointerCustom && pointer->rebuild)
            build.emplace_back(pointer->owner, pointer->id);
    for (const auto& [owner, id] : build)
        if (CPointerInstance* pointer = m_container ? m_container->FindPointer(owner, id) : nullptr)
            BuildCustomShape(*pointer);
    // A script during the builds may have taken the container away.
    if (!m_container)
        return;
    if (!m_arrowHead)
        m_arrowHead = WhitePicture(8, [](int x, int y) { return kArrowHead[y][x]; });
    const PointerView view{PictureOrigin(), Zoom()};
    for (const auto& pointer : m_container->Pointers())
        pointer->Draw(graphics, view, m_arrowHead.get(), pointer.get() == m_hovered);
}

void CPointerInterface::DrawPointerAreas(CGraphics& graphics, const RECT& clip, int gridSize,
                                         POINT gridOffset)
{
    if (!m_container || gridSize <= 0)
        return;
    // The side is min(gridSize, 64): a grid of 100 uses a 64-pixel picture repeated. A new picture
    // is made whenever that side changes.
    const int cellSide = std::min(gridSize, kMaxCellPicture);
    if (!m_cellPicture || m_cellPicture->GetWidth() != cellSide)
    {
        m_cellPicture = WhitePicture(cellSide, [](int, int) { return uint8_t(255); });
        if (m_cellPicture)
            m_cellPicture->SetRepeating();
    }
    // A snapshot of every pointer and its palette. The label script runs once per pointer in the
    // loop below and may change or remove pointers, so the loop never reads the container.
    std::vector<AreaOf> areas;
    areas.reserve(m_container->Pointers().size());
    for (const auto& pointer : m_container->Pointers())
    {
        AreaOf& area = areas.emplace_back();
        area.shape.startX = pointer->startX, area.shape.startY = pointer->startY;
        area.shape.endX = pointer->endX, area.shape.endY = pointer->endY;
        area.shape.type = pointer->type;
        area.shape.customType = pointer->customType;
        area.shape.labelOffsetX = pointer->labelOffsetX, area.shape.labelOffsetY = pointer->labelOffsetY;
        area.palette = PointerPaletteOf(PointerOwnerColour(pointer->owner));
    }
    const POINT origin = PictureOrigin();
    const double zoom = Zoom(), g = gridSize;
    // The picture area the clip shows.
    const double viewLeft = (clip.left - origin.x) / zoom, viewRight = (clip.right - origin.x) / zoom;
    const double viewTop = (clip.top - origin.y) / zoom, viewBottom = (clip.bottom - origin.y) / zoom;
    CTextState* font = TheAssetManager().Fonts().FindObject<CTextState>("modcollectorlabel");
    graphics.PushFont();
    graphics.SetFont(font);
    for (const AreaOf& area : areas)
    {
        const CPointerInstance& shape = area.shape;
        double left = 0, top = 0, right = 0, bottom = 0;
        // Squares too small to see are not filled: a fine grid at a low zoom would cost
        // millions of them a frame.
        if (g * zoom >= kMinCellPixels && m_cellPicture && CoveredBox(shape, left, top, right, bottom))
        {
            // The covered box is cut to the view, so the off-screen parts of a large pointer cost
            // no squares.
            left = std::max(left, viewLeft), right = std::min(right, viewRight);
            top = std::max(top, viewTop), bottom = std::min(bottom, viewBottom);
            // One square of margin before and two after cover squares the box only partly reaches.
            // With left 40, right 95, offset 0 and a grid of 10, columns 3 to 11 are tested.
            const double firstX = std::floor((left - gridOffset.x) / g) - 1,
                         lastX = std::floor((right - gridOffset.x) / g) + 2;
            const double firstY = std::floor((top - gridOffset.y) / g) - 1,
                         lastY = std::floor((bottom - gridOffset.y) / g) + 2;
            const int half = gridSize / 2;
            // Covered squares side by side in a row are one fill: one quad instead of one per
            // square, and no doubly tinted seams where squares of a fractional size meet.
            for (double row = firstY; row <= lastY; ++row)
            {
                const double cornerY = gridOffset.y + row * g;
                // Top and bottom come from neighbouring corners, so adjacent rows meet on the same
                // screen row with no gap or overlap.
                const int rowTop = ScreenInt(origin.y + cornerY * zoom);
                const int rowBottom = ScreenInt(origin.y + (cornerY + g) * zoom);
                double runStart = 0;
                bool inRun = false;
                // The column after lastX is never covered, so a run still open at the row's end is
                // closed and filled there.
                for (double column = firstX; column <= lastX + 1; ++column)
                {
                    const double cornerX = gridOffset.x + column * g;
                    // Each square is tested at its centre, relative to the pointer's start. half
                    // is integer division, so a grid of 25 tests 12 units in.
                    const bool covered = column <= lastX && CoversCell(shape, cornerX + half - shape.startX,
                                                                       cornerY + half - shape.startY);
                    if (covered && !inRun)
                        runStart = cornerX, inRun = true;
                    if (covered || !inRun)
                        continue;
                    inRun = false;
                    // The fill runs from the run's first corner to the corner of the first
                    // uncovered square.
                    const RECT fill{ScreenInt(origin.x + runStart * zoom), rowTop,
                                    ScreenInt(origin.x + cornerX * zoom), rowBottom};
                    graphics.DrawBitmapRepeated(m_cellPicture.get(), fill, area.palette.fill, &clip);
                }
            }
        }
        // The label.
        const double dx = double(shape.endX) - shape.startX, dy = double(shape.endY) - shape.startY;
        const double length = Length(dx, dy), theta = Angle(dx, dy);
        const double sx = origin.x + shape.startX * zoom, sy = origin.y + shape.startY * zoom;
        // By default the label sits at the start and shows the length.
        double measure = length, lx = sx, ly = sy;
        switch (shape.type)
        {
        case PointerArrow:
        case PointerCone:
            // The offset is kLabelBehind screen pixels, added after the zoom, so it does not grow
            // with the picture.
            lx = sx - kLabelBehind * std::sin(theta), ly = sy + kLabelBehind * std::cos(theta);
            break;
        case PointerCircle:
            measure = std::trunc(length);
            break;
        case PointerSquare:
            // A square's measure is twice the length: length 15 shows 30.
            measure = 2 * length;
            break;
        case PointerCustom:
            // The ruleset's offsets, X with the sine and Y with the cosine of the angle.
            lx = sx - shape.labelOffsetX * std::sin(theta), ly = sy + shape.labelOffsetY * std::cos(theta);
            break;
        default:
            break;
        }
        const std::string text =
            MeasurePointerEvent(LayerControl(), static_cast<int>(std::min(std::trunc(measure), 2147483647.0)),
                                TypeWord(shape.type, shape.customType));
        // Without text or without the font the label is skipped, but the fill above is already
        // drawn.
        if (text.empty() || !font)
            continue;
        const int count = static_cast<int>(std::min<size_t>(text.size(), 1024));
        SIZE size{0, 0};
        graphics.MeasureText(text.c_str(), count, &size);
        // The label's centre is put on the label point.
        const int x = ScreenInt(lx) - size.cx / 2, y = ScreenInt(ly) - size.cy / 2;
        // Four copies one pixel to each side in the outline colour, with the text on top, make the
        // outline.
        for (POINT step : {POINT{1, 0}, POINT{0, 1}, POINT{-1, 0}, POINT{0, -1}})
            graphics.DrawTextColor(x + step.x, y + step.y, text.c_str(), count, area.palette.outline);
        graphics.DrawTextColor(x, y, text.c_str(), count, area.palette.text);
    }
    // Restores the font pushed before the loop; skipped labels still reach it.
    graphics.PopFont();
}
