// The image control's token layer on screen and to the mouse: underlays on the grid, each
// token with its snapped ghost, shadow, under-disc, target ring and proposed path in the
// container's order (the last on top), the token under the mouse, and the script methods
// getTokens and addToken.
#include "table/ImageControl.h"

#include "net/ProgramMode.h"
#include "render/Bitmap.h"
#include "render/FrameLayers.h"
#include "render/Graphics.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"
#include "ruleset/TokenPrototype.h"
#include "table/ImageValue.h"
#include "table/TokenEventScope.h"
#include "table/TokenInstance.h"
#include "windows/ControlWindow.h"
#include "windows/WindowClass.h"

#include <algorithm>
#include <cmath>
#include <lua.hpp>

namespace
{
// Tint for the offset shadow copy drawn under each visible token that is not being dragged.
constexpr uint32_t kShadowTint = 0x7F000000;
// Tint for the ghost copy drawn at a token's snapped position.
constexpr uint32_t kGhostTint = 0x7F7F7F7F;
// Below this many pixels on screen a cell is not filled one by one: the covered cells are one
// rectangle then (a grid of 1 at a low zoom would be millions of cells a frame).
constexpr int kMinCellPixels = 8;

// A picture at a scale; unscaled pictures keep their texels exactly.
void DrawAt(CGraphics& graphics, const CBitmap* bitmap, float x, float y, float scale, uint32_t tint,
            const RECT* clip)
{
    // A null picture draws nothing. Only a scale of exactly 1.0 takes the unscaled path; both
    // paths truncate x and y toward zero.
    if (!bitmap)
        return;
    if (scale == 1.0f)
        graphics.DrawBitmap(bitmap, static_cast<int>(x), static_cast<int>(y), tint, clip);
    else
        graphics.DrawBitmapScaled(bitmap, static_cast<int>(x), static_cast<int>(y), scale, tint, clip);
}

void FillClipped(CGraphics& graphics, RECT r, const RECT& clip, uint32_t colour)
{
    // The rectangle is cut to the clip first. If nothing is left, nothing is drawn.
    r = qv::gfx::Intersect(r, clip);
    if (!r.IsEmpty())
        graphics.DrawRect(r.left, r.top, r.right, r.bottom, colour, true);
}

int Trunc(double value)
{
    // Clamping before the cast keeps large zoomed coordinates inside int range. For example, 3e9
    // becomes 2147483647 and -2.7 becomes -2.
    return static_cast<int>(std::clamp(value, -2147483647.0, 2147483647.0));
}

// The first and last index k of the cells offset + k * size whose left edge lies in [low, high].
bool CellRange(double low, double high, int offset, int size, int64_t& first, int64_t& last)
{
    // For example, with low 5, high 35, offset 2 and size 10: first = ceil(0.3) = 1 and last =
    // floor(3.3) = 3, giving cells at 12, 22 and 32. If first > last, the range is empty and false
    // is returned. size must be non-zero; DrawUnderlays only calls this with v > 0.
    first = static_cast<int64_t>(std::ceil((low - offset) / size));
    last = static_cast<int64_t>(std::floor((high - offset) / size));
    return first <= last;
}
} // namespace

// The layer -------------------------------------------------------------------------------------

RECT CImageControl::LayerScreenRect() const
{
    // The control's screen position and size give its rectangle on screen.
    const POINT screen = CWindowControl::GetScreenPosition();
    const SIZE size = ControlSize();
    return RECT{screen.x, screen.y, screen.x + size.cx, screen.y + size.cy};
}

bool CImageControl::LayerSharable() const
{
    const CControlWindow* window = Window();
    // True only when the window and its class both exist and the class is marked sharable.
    return window && window->GetClass() && window->GetClass()->sharable;
}

IMouseTarget* CImageControl::HitTest(int x, int y)
{
    // Tokens are tested only when the base hit test lands on this control itself. Any other
    // target, such as a child, wins.
    IMouseTarget* hit = CWindowControl::HitTest(x, y);
    if (hit != this)
        return hit;
    // x and y are in the window's coordinates, like the control's rectangle.
    const POINT screen = CWindowControl::GetScreenPosition();
    // Converts to screen coordinates by adding the control's screen origin to x and y relative to
    // rect, as FindTokenAt expects.
    if (CTokenInstance* token = FindTokenAt(POINT{screen.x + x - rect.left, screen.y + y - rect.top}))
        return token;
    return this;
}

// Drawing ---------------------------------------------------------------------------------------

void CImageControl::DrawUnderlays(CGraphics& graphics, const RECT& area)
{
    CTokenContainer* container = GetContainer();
    const int v = m_image ? m_image->GetGridSize() : 0;
    const double zoom = GetScale();
    // Nothing is drawn without a container, without a positive grid size, with an empty area, or
    // with a zoom that is not positive. !(zoom > 0) also rejects NaN.
    if (!container || v <= 0 || !(zoom > 0) || area.IsEmpty())
        return;
    const POINT origin = PictureOrigin();
    const int offsetX = m_image->GetGridOffsetX(), offsetY = m_image->GetGridOffsetY();
    const bool host = ActsAsHost();
    // The picture's part that the area shows.
    const double viewLeft = (area.left - origin.x) / zoom, viewRight = (area.right - origin.x) / zoom;
    const double viewTop = (area.top - origin.y) / zoom, viewBottom = (area.bottom - origin.y) / zoom;
    // For example, a grid of 1 at zoom 2 is 2 pixels, below 8, so one rectangle is drawn. A grid
    // of 50 at zoom 0.5 is 25 pixels, so each cell is filled separately.
    const bool oneByOne = v * zoom >= kMinCellPixels;
    auto cellLeft = [&](int64_t k, int offset) { return double(offset) + double(k) * v; };
    // Left and top edges add one screen pixel after scaling. The right and bottom edges below add
    // one picture unit before scaling.
    auto screenEdge = [&](double picture, int shift) { return Trunc(zoom * picture + 1) + shift; };
    for (const auto& token : container->Tokens())
    {
        // Underlays of hidden tokens are drawn only for the host.
        if (token->GetUnderlays().empty() || (!token->IsVisible() && !host))
            continue;
        // Underlays follow the snapped position when the token is snapped.
        const TokenPoint at = token->IsSnapped() ? token->GetSnappedPosition() : token->GetPosition();
        for (const TokenUnderlay& underlay : token->GetUnderlays())
        {
            // Flag bit 1 limits the underlay to a hovered token, and bit 2 limits it to the host.
            // A size of zero or less is skipped.
            if (((underlay.flags & 1) && !token->hovered) || ((underlay.flags & 2) && !host) || underlay.size <= 0)
                continue;
            // For example, an underlay of size 3 on a grid of 20 gives half = 30 picture units.
            const int64_t half = int64_t(v) * underlay.size / 2;
            // Cells whose centre lies within half of the token on both axes, and that the
            // area shows.
            int64_t firstX, lastX, firstY, lastY;
            // Worked case: with the token at x = 100, v = 20, size 1 and offset 0, half is 10 and
            // the bounds are 80 and 90, so only cell k = 4 (80..100) is drawn. The lower bound is
            // also held at viewLeft - v, and the upper at viewRight, so the loops never run beyond
            // the visible cells.
            if (!CellRange(std::max(double(at.x) - half - v / 2, viewLeft - v),
                           std::min(double(at.x) + half - v / 2, viewRight), offsetX, v, firstX, lastX) ||
                !CellRange(std::max(double(at.y) - half - v / 2, viewTop - v),
                           std::min(double(at.y) + half - v / 2, viewBottom), offsetY, v, firstY, lastY))
                continue;
            if (!oneByOne)
            {
                // A single rectangle covers every cell from the first to the last on both axes.
                const RECT box{screenEdge(cellLeft(firstX, offsetX), origin.x),
                               screenEdge(cellLeft(firstY, offsetY), origin.y),
                               Trunc(zoom * (cellLeft(lastX, offsetX) + v + 1)) + origin.x,
                               Trunc(zoom * (cellLeft(lastY, offsetY) + v + 1)) + origin.y};
                FillClipped(graphics, box, area, underlay.colour);
                continue;
            }
            // The cell loops are bounded by the visible range, and each cell is at least 8 pixels
            // here.
            for (int64_t ky = firstY; ky <= lastY; ++ky)
                for (int64_t kx = firstX; kx <= lastX; ++kx)
                {
                    const double left = cellLeft(kx, offsetX), top = cellLeft(ky, offsetY);
                    const RECT cell{screenEdge(left, origin.x), screenEdge(top, origin.y),
                                    Trunc(zoom * (left + v + 1)) + origin.x, Trunc(zoom * (top + v + 1)) + origin.y};
                    FillClipped(graphics, cell, area, underlay.colour);
                }
        }
    }
}

// Draws tokens in the container's order, so later tokens cover earlier ones. Each token's pending
// path and label come first, then its ghost, shadow, under-disc, target ring and picture.
void CImageControl::DrawTokens(CGraphics& graphics, const RECT& area)
{
    CTokenContainer* container = GetContainer();
    if (!container)
        return;
    const POINT origin = PictureOrigin();
    const float zoom = static_cast<float>(GetScale());
    const bool host = ActsAsHost();
    // Every token's own tint starts from the desktop tint.
    const uint32_t desktopTint = CFrameLayers::Instance().DesktopTint();
    graphics.PushFont();
    // The label font is set for the path labels and restored by PopFont at the end.
    graphics.SetFont(TheAssetManager().Fonts().FindObject<CTextState>("modcollectorlabel"));
    auto map = [&](TokenPoint p) {
        return POINT{Trunc(origin.x + double(zoom) * p.x), Trunc(origin.y + double(zoom) * p.y)};
    };
    // The path's label asks the scripts, which may delete tokens or the picture meanwhile.
    CTokenEventScope scope;
    // Once the container is destroyed this expires, and the loop stops at the next check.
    const auto alive = container->Lifetime();
    // Raw pointers are copied first so that changes to the container during the loop do not
    // disturb the iteration.
    std::vector<CTokenInstance*> tokens;
    for (const auto& token : container->Tokens())
        tokens.push_back(token.get());
    for (CTokenInstance* token : tokens)
    {
        if (alive.expired())
            break;
        CTokenPrototype* prototype = token->GetPrototype();
        const CBitmap* own = prototype ? prototype->GetBitmap() : nullptr;
        // Skips tokens that are deleted or whose prototype has no picture. For anyone but the
        // host, hidden tokens are skipped too.
        if (token->IsDeleted() || !own || (!token->IsVisible() && !host))
            continue;
        const bool dragged = token->IsDragging();
        // A dragged token's ghost, shadow, path and rings stay at its drag start.
        const POINT drawn = map(dragged ? token->GetDragStart() : token->GetCurrentPosition());
        const POINT placed = map(token->GetPosition());
        const POINT snapped = map(token->GetSnappedPosition());
        const float scale = TokenScale(*token);

        if (!token->GetPendingMove().empty())
        {
            // The path starts at the drawn position. Each step is drawn as a dark line offset by
            // (1, 1) with a light line on top of it.
            POINT from = drawn;
            TokenPoint sum;
            TokenPoint last;
            for (const TokenPoint& step : token->GetPendingMove())
            {
                sum = TokenPoint{sum.x + step.x, sum.y + step.y};
                last = step;
                // Steps are relative and summed. For example, steps (10,0) and (0,5) at zoom 2
                // reach drawn + (20,0) and then drawn + (20,10).
                const POINT to{drawn.x + Trunc(double(zoom) * sum.x), drawn.y + Trunc(double(zoom) * sum.y)};
                graphics.DrawLine(from.x + 1, from.y + 1, to.x + 1, to.y + 1, 0x00000000u, 2.0f, &area);
                graphics.DrawLine(from.x, from.y, to.x, to.y, 0x00FFFFFFu, 2.0f, &area);
                from = to;
            }
            // After the script call, the container and then the token are checked again before
            // either is used.
            std::optional<std::string> label = MeasureVector(token);
            if (alive.expired())
                break;
            if (token->IsDeleted())
                continue;
            if (label && !label->empty())
            {
                // At right angles to the last step; a step of no length gives no direction.
                const double length = std::hypot(double(last.x), double(last.y));
                // For example, a last step of (10,0) gives length 10, ox 0 and oy -20, placing the
                // label 20 pixels above the path's end.
                const int ox = length > 0 ? Trunc(20 * last.y / length) : 0;
                const int oy = length > 0 ? Trunc(-20 * last.x / length) : 0;
                SIZE size{0, 0};
                graphics.MeasureText(label->c_str(), static_cast<int>(label->size()), &size);
                // The label is centred on the offset point, with a shadow one pixel down and
                // right.
                const int x = from.x + ox - size.cx / 2, y = from.y + oy - size.cy / 2;
                graphics.DrawTextClippedColor(x + 1, y + 1, &area, label->c_str(), static_cast<int>(label->size()),
                                              0x7F000000u);
                graphics.DrawTextClippedColor(x, y, &area, label->c_str(), static_cast<int>(label->size()),
                                              0xFFFFFFFFu);
            }
            if (token->hovered)
            {
                // A hovered token gets a small two-tone square marker at the end of its path.
                const int cx = from.x + 1, cy = from.y + 1;
                FillClipped(graphics, RECT{cx - 4, cy - 4, cx + 4, cy + 4}, area, 0x7F000000u);
                FillClipped(graphics, RECT{cx - 3, cy - 3, cx + 3, cy + 3}, area, 0xFFFFFFFFu);
            }
        }

        // The rotated picture is used only when the token has an orientation and a rotated picture
        // exists.
        const CBitmap* picture =
            token->GetOrientation() != 0 && token->GetRotatedPicture() ? token->GetRotatedPicture() : own;
        // Unscaled pictures of many tokens come from a shared texture, in one draw.
        if (picture == own && scale == 1.0f)
            TheAssetManager().TokenPictureAtlas().Place(*prototype->GetBitmap());
        const float halfWidth = picture->GetWidth() * scale / 2, halfHeight = picture->GetHeight() * scale / 2;
        const bool targeted = !token->GetTargets().empty();
        uint32_t tint = desktopTint;
        // Dragged and hidden tokens keep the desktop tint's low 24 bits and take their own top
        // byte.
        if (dragged)
            tint = (desktopTint & 0x00FFFFFFu) | 0x2F000000u;
        else if (!token->IsVisible())
            tint = (desktopTint & 0x00FFFFFFu) | 0x4F000000u;
        // A dragged token may be drawn outside the control.
        const RECT* clip = dragged ? nullptr : &area;

        // The ghost is drawn only when the snapped point falls on a different pixel from the
        // placed one.
        if (token->IsSnapped() && (snapped.x != placed.x || snapped.y != placed.y))
            DrawAt(graphics, picture, snapped.x - halfWidth, snapped.y - halfHeight, scale, kGhostTint, &area);
        // The shadow is offset by (1, 2) and drawn only for visible tokens that are not being
        // dragged.
        if (token->IsVisible() && !dragged)
            DrawAt(graphics, picture, drawn.x - halfWidth + 1, drawn.y - halfHeight + 2, scale, kShadowTint, clip);
        const TokenPoint ring = token->GetRingCentre();
        // The disc and ring are placed so that the scaled ring centre lands on the drawn point.
        const float ringLeft = drawn.x - ring.x * scale, ringTop = drawn.y - ring.y * scale;
        // An active token's under-disc takes a different tint from that of a token that is only
        // targeted.
        if (token->GetUnderDisc() && (token->IsActive() || targeted))
            DrawAt(graphics, token->GetUnderDisc(), ringLeft, ringTop, scale,
                   token->IsActive() ? 0x4FFFFFFFu : 0x4F000000u, clip);
        if (token->GetTargetRing() && targeted)
            DrawAt(graphics, token->GetTargetRing(), ringLeft, ringTop, scale, tint, clip);
        // The token's own picture is drawn last, over its ghost, shadow, disc and ring.
        DrawAt(graphics, picture, drawn.x - halfWidth, drawn.y - halfHeight, scale, tint, clip);
    }
    graphics.PopFont();
}

// Script methods ----------------------------------------------------------------------------------

int CImageControl::ScriptGetTokens(lua_State* L)
{
    // The result is always one table, which is empty without a container. It holds the non-deleted
    // tokens under the keys 1..n, with no gaps where deleted tokens were skipped.
    lua_newtable(L);
    if (CTokenContainer* container = GetContainer())
    {
        std::vector<CTokenInstance*> tokens;
        for (const auto& token : container->Tokens())
            if (!token->IsDeleted())
                tokens.push_back(token.get());
        int index = 0;
        for (CTokenInstance* token : tokens)
        {
            token->PushScriptObject();
            lua_rawseti(L, -2, ++index);
        }
    }
    return 1;
}

int CImageControl::ScriptAddToken(lua_State* L)
{
    const int first = lua_type(L, 1);
    // Needs at least three arguments: a prototype given as a string or number, then two numbers
    // that pass IsSaneCoordinate. Anything else raises a Lua error.
    if (lua_gettop(L) < 3 || (first != LUA_TSTRING && first != LUA_TNUMBER) || lua_type(L, 2) != LUA_TNUMBER ||
        lua_type(L, 3) != LUA_TNUMBER || !CTokenInstance::IsSaneCoordinate(lua_tonumber(L, 2)) ||
        !CTokenInstance::IsSaneCoordinate(lua_tonumber(L, 3)))
        return luaL_error(L, "Invalid parameter(s) to addToken");
    CTokenPrototype* prototype = FindTokenPrototype(lua_tostring(L, 1));
    // An unknown prototype returns no values at all, unlike the nil returned when there is no
    // container.
    if (!prototype)
        return 0;
    CTokenContainer* container = GetContainer();
    if (!container)
    {
        lua_pushnil(L);
        return 1;
    }
    CTokenEventScope scope;
    // The coordinates are truncated toward zero by the cast.
    CTokenInstance* token = container->AddToken(prototype, static_cast<int>(lua_tonumber(L, 2)),
                                                static_cast<int>(lua_tonumber(L, 3)), -1, false);
    // If the token is not added, or is deleted while the scope is open, nil is returned.
    if (token && !token->IsDeleted())
        token->PushScriptObject();
    else
        lua_pushnil(L);
    return 1;
}
