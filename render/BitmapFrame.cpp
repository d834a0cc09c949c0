// Nine-slice frames: the `framedef` element and drawing around a rectangle.
#include "render/BitmapFrame.h"

#include "database/DataNode.h"
#include "platform/ConsoleLog.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/Image.h"
#include "render/DXCore.h"
#include "render/Graphics.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

const char* const CBitmapFrame::kPieceNames[PieceCount] = {
    "topleft", "top", "topright", "left", "middle", "right", "bottomleft", "bottom", "bottomright", "decal"};

namespace
{
constexpr size_t kMaxNameLength = 255;

// A huge repeat count is a broken rectangle, not a frame: copies beyond it are not drawn.
constexpr long long kMaxCopies = 1 << 16;
// A repeated piece's block in an atlas: the least run of copies it holds from any phase, and its
// largest side (larger pieces keep to their own repeating pictures). A middle's block is square,
// so the span sets most of the atlas's size: at 128 a window's middle takes a few more quads of
// the same batch, which cost nothing that shows, and "Starter"'s atlas is 3/5 of its size at 256.
constexpr int kRepeatBlockSpan = 128;
constexpr int kMaxRepeatBlockSide = 1024;
} // namespace

CBitmapFrame::CBitmapFrame() = default;
CBitmapFrame::~CBitmapFrame() = default;

int CBitmapFrame::Load(CDataNode* element, const RulesetFiles& files)
{
    const char* name = element ? element->GetAttribute("name") : nullptr;
    if (!name)
        return -1;
    m_name.assign(name, std::min(std::strlen(name), kMaxNameLength));
    ForgetCopies();

    if (CDataNode* bitmap = element->FindChild("bitmap"))
    {
        const char* file = NonEmptyTextOrAttribute(bitmap, "file");
        std::string fileName = file ? file : "";
        m_bitmap = std::make_unique<CBitmap>();
        std::optional<std::string> data = files.open ? files.open(fileName) : std::nullopt;
        if (data)
            m_bitmap->LoadFromMemory(data->data(), data->size(), false);
        else
            LogConsoleFormat(LogRuleset, LogWarning, "Could not load framedef resource %s", fileName.c_str());
        if (files.recordUsed)
            files.recordUsed(fileName);
    }

    for (int piece = 0; piece < PieceCount; ++piece)
    {
        m_pieces[piece] = RECT{};
        const char* value = NonEmptyTextOrAttribute(element->FindChild(kPieceNames[piece]), "rect");
        unsigned x, y, w, h;
        if (value && std::sscanf(value, "%u,%u,%u,%u", &x, &y, &w, &h) == 4 && x <= 0xFFFF && y <= 0xFFFF &&
            w <= 0xFFFF && h <= 0xFFFF)
            m_pieces[piece] = RECT{int(x), int(y), int(x + w), int(y + h)};
    }
    return 0;
}

void CBitmapFrame::DrawAt(CGraphics& graphics, Piece piece, int x, int y, const RECT& limit,
                          uint32_t tint) const
{
    graphics.DrawBitmapSection(m_bitmap.get(), m_pieces[piece], x, y, tint, &limit);
}

void CBitmapFrame::CopyPiece(Piece piece, uint8_t* to, size_t pitch) const
{
    // Only the part of a piece inside the frame's picture is written: the rest is transparent,
    // as it draws.
    const RECT& source = m_pieces[piece];
    const RECT inside = qv::gfx::Intersect(source, RECT{0, 0, m_bitmap->GetWidth(), m_bitmap->GetHeight()});
    if (!inside.IsEmpty())
        m_bitmap->CopyArea(inside,
                           to + static_cast<size_t>(inside.top - source.top) * pitch +
                               static_cast<size_t>(inside.left - source.left) * 4,
                           pitch);
}

bool CBitmapFrame::PiecePixels(Piece piece, qv::gfx::Image& image) const
{
    const RECT& source = m_pieces[piece];
    int w = source.Width(), h = source.Height();
    if (w <= 0 || h <= 0 || w > CBitmap::kMaxSingleSide || h > CBitmap::kMaxSingleSide)
        return false;
    image.width = w;
    image.height = h;
    image.bgra.assign(static_cast<size_t>(w) * h * 4, 0);
    CopyPiece(piece, image.bgra.data(), static_cast<size_t>(w) * 4);
    return true;
}

void CBitmapFrame::MakeCopies() const
{
    m_copiesMade = true;
    for (auto& copies : m_copies)
        copies.reset();
    if (!m_bitmap || !m_bitmap->CanCopyPixels())
        return;
    for (Piece piece : kRepeatedPieces)
    {
        qv::gfx::Image image;
        if (!PiecePixels(piece, image))
            continue;
        auto copies = std::make_unique<CBitmap>();
        if (!copies->LoadFromImage(image, false))
            continue;
        copies->SetRepeating();
        m_copies[piece] = std::move(copies);
    }
}

bool CBitmapFrame::RepeatBlockSize(Piece piece, int& width, int& height, int& across, int& down) const
{
    const int w = m_pieces[piece].Width(), h = m_pieces[piece].Height();
    if (!m_bitmap || !m_bitmap->CanCopyPixels() || w <= 0 || h <= 0 || w > CBitmap::kMaxSingleSide ||
        h > CBitmap::kMaxSingleSide)
        return false;
    // Enough copies that a run of them starting anywhere in the first is at least this long.
    auto copiesFor = [](int side) { return std::max(2, (kRepeatBlockSpan + side - 1) / side + 1); };
    across = piece == Left || piece == Right ? 1 : copiesFor(w);
    down = piece == Top || piece == Bottom ? 1 : copiesFor(h);
    if (w * across > kMaxRepeatBlockSide || h * down > kMaxRepeatBlockSide)
        return false;
    width = w * across;
    height = h * down;
    return true;
}

void CBitmapFrame::PaintRepeatBlock(Piece piece, uint8_t* to, size_t pitch, int across, int down) const
{
    const int w = m_pieces[piece].Width(), h = m_pieces[piece].Height();
    // The first copy from the picture, the others from it.
    CopyPiece(piece, to, pitch);
    for (int y = 0; y < h; ++y)
        for (int copy = 1; copy < across; ++copy)
            std::memcpy(to + static_cast<size_t>(y) * pitch + static_cast<size_t>(copy * w) * 4,
                        to + static_cast<size_t>(y) * pitch, static_cast<size_t>(w) * 4);
    for (int y = h; y < h * down; ++y)
        std::memcpy(to + static_cast<size_t>(y) * pitch, to + static_cast<size_t>(y % h) * pitch,
                    static_cast<size_t>(w * across) * 4);
}

void CBitmapFrame::SetRepeatBlock(Piece piece, const std::shared_ptr<CBitmap>& page, const RECT& place, int across,
                                  int down)
{
    m_blocks[piece] = SRepeatBlock{page, place, across, down};
}

void CBitmapFrame::ClearRepeatBlocks()
{
    m_blocks.fill(SRepeatBlock{});
}

const CBitmap* CBitmapFrame::Copies(Piece piece) const
{
    // Pictures made for a device that is gone are made again for the current one.
    const CBitmap* copies = m_copies[piece].get();
    qv::gfx::Device* device = CDXCore::Instance().Device();
    if (!m_copiesMade || (copies && copies->Tile(0) && copies->Tile(0)->GetDevice() != device))
        MakeCopies();
    return m_copies[piece].get();
}

void CBitmapFrame::DrawRepeated(CGraphics& graphics, Piece piece, const RECT& region, uint32_t tint,
                                const RECT* clip) const
{
    const RECT& source = m_pieces[piece];
    int w = source.Width(), h = source.Height();
    if (w <= 0 || h <= 0 || region.IsEmpty())
        return;
    if (DrawRepeatBlock(graphics, piece, region, tint, clip))
        return;
    if (const CBitmap* copies = Copies(piece))
    {
        graphics.DrawBitmapRepeated(copies, region, tint, clip);
        return;
    }
    // A piece too large for a picture of its own: only a few copies fit, each drawn alone.
    RECT visible = clip ? qv::gfx::Intersect(region, *clip) : region;
    if (visible.IsEmpty())
        return;
    long long columns = (static_cast<long long>(region.Width()) + w - 1) / w;
    long long rows = (static_cast<long long>(region.Height()) + h - 1) / h;
    for (long long row = 0; row < rows && row < kMaxCopies; ++row)
    {
        int y = region.top + static_cast<int>(row * h);
        if (y >= visible.bottom)
            break;
        if (y + h <= visible.top)
            continue;
        for (long long column = 0; column < columns && column < kMaxCopies; ++column)
        {
            int x = region.left + static_cast<int>(column * w);
            if (x >= visible.right)
                break;
            if (x + w <= visible.left)
                continue;
            RECT limit = qv::gfx::Intersect(RECT{x, y, x + w, y + h}, visible);
            if (!limit.IsEmpty())
                DrawAt(graphics, piece, x, y, limit, tint);
        }
    }
}

bool CBitmapFrame::DrawRepeatBlock(CGraphics& graphics, Piece piece, const RECT& region, uint32_t tint,
                                   const RECT* clip) const
{
    const SRepeatBlock& block = m_blocks[piece];
    std::shared_ptr<CBitmap> page = block.page.lock();
    if (!page || !page->Tile(0) || page->Tile(0)->GetDevice() != CDXCore::Instance().Device())
        return false;
    const int w = m_pieces[piece].Width(), h = m_pieces[piece].Height();
    if (block.place.Width() != w * block.across || block.place.Height() != h * block.down)
        return false;
    RECT visible = clip ? qv::gfx::Intersect(region, *clip) : region;
    // The copies start at the region's top-left; each part is a run of copies the block holds
    // whole from the part's phase on.
    for (int y = visible.top; y < visible.bottom;)
    {
        const int phaseY = static_cast<int>((static_cast<long long>(y) - region.top) % h);
        const int rows = std::min(visible.bottom - y, h * block.down - phaseY);
        for (int x = visible.left; x < visible.right;)
        {
            const int phaseX = static_cast<int>((static_cast<long long>(x) - region.left) % w);
            const int columns = std::min(visible.right - x, w * block.across - phaseX);
            const RECT source{block.place.left + phaseX, block.place.top + phaseY,
                              block.place.left + phaseX + columns, block.place.top + phaseY + rows};
            graphics.DrawBitmapSection(page.get(), source, x, y, tint, nullptr);
            x += columns;
        }
        y += rows;
    }
    return true;
}

void CBitmapFrame::Draw(CGraphics& graphics, const RECT& d, uint32_t tint, const RECT* clip) const
{
    if (!m_bitmap || !m_bitmap->HasTextures())
        return;
    const RECT whole{INT32_MIN / 2, INT32_MIN / 2, INT32_MAX / 2, INT32_MAX / 2};
    const RECT& limit = clip ? *clip : whole;
    auto corner = [&](Piece piece, int x, int y)
    {
        const RECT& p = m_pieces[piece];
        if (p.IsEmpty())
            return;
        RECT place = qv::gfx::Intersect(RECT{x, y, x + p.Width(), y + p.Height()}, limit);
        if (!place.IsEmpty())
            DrawAt(graphics, piece, x, y, place, tint);
    };
    auto w = [&](Piece piece) { return m_pieces[piece].Width(); };
    auto h = [&](Piece piece) { return m_pieces[piece].Height(); };

    corner(TopLeft, d.left, d.top);
    corner(TopRight, d.right - w(TopRight), d.top);
    corner(BottomLeft, d.left, d.bottom - h(BottomLeft));
    corner(BottomRight, d.right - w(BottomRight), d.bottom - h(BottomRight));
    // Each edge region is as deep as its piece, so copies repeat along it only.
    DrawRepeated(graphics, Top, RECT{d.left + w(TopLeft), d.top, d.right - w(TopRight), d.top + h(Top)}, tint,
                 clip);
    DrawRepeated(graphics, Left, RECT{d.left, d.top + h(TopLeft), d.left + w(Left), d.bottom - h(BottomLeft)},
                 tint, clip);
    DrawRepeated(graphics, Right,
                 RECT{d.right - w(Right), d.top + h(TopRight), d.right, d.bottom - h(BottomRight)}, tint,
                 clip);
    DrawRepeated(graphics, Bottom,
                 RECT{d.left + w(BottomLeft), d.bottom - h(Bottom), d.right - w(BottomRight), d.bottom}, tint,
                 clip);
    DrawRepeated(graphics, Middle,
                 RECT{d.left + w(Left), d.top + h(Top), d.right - w(Right), d.bottom - h(Bottom)}, tint,
                 clip);
    if (!m_pieces[Decal].IsEmpty())
    {
        int x = d.left + ((d.Width() - w(Decal)) >> 1);
        int y = d.top + ((d.Height() - h(Decal)) >> 1);
        corner(Decal, x, y);
    }
}
