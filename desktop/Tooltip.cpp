// The tooltip look and drawing.
#include "desktop/Tooltip.h"

#include "database/DataNode.h"
#include "desktop/MouseCursor.h"
#include "desktop/MouseTarget.h"
#include "desktop/MouseTargetList.h"
#include "render/BitmapFrame.h"
#include "render/DXCore.h"
#include "render/Graphics.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"

#include <cstdio>

void CTooltip::ReadTooltipDefinition(CDataNode& element)
{
    // Each child is optional, and a value is replaced only when it is present and parses, so a
    // later definition can change a single setting.
    if (CDataNode* frame = element.FindChild("frame"))
    {
        if (const char* name = frame->GetChildTextOrAttribute("name"))
        {
            // The cached frame pointer is cleared so that Place looks up the new name.
            m_frameName = std::string(name).substr(0, kMaxName);
            m_frame = nullptr;
        }
        if (const char* margins = frame->GetChildTextOrAttribute("margins"))
        {
            RECT m;
            // All four comma-separated integers must parse, as in "4,2,4,2"; otherwise the
            // previous margins stay.
            if (std::sscanf(margins, "%d,%d,%d,%d", &m.left, &m.top, &m.right, &m.bottom) == 4)
                m_margins = m;
        }
        if (const char* wrap = frame->GetChildTextOrAttribute("wrapwidth"))
            std::sscanf(wrap, "%d", &m_wrapWidth);
    }
    if (CDataNode* font = element.FindChild("font"))
        if (const char* name = font->GetTextOrAttribute("name"))
        {
            m_fontName = std::string(name).substr(0, kMaxName);
            m_font = nullptr;
        }
}

// Assigning a default tooltip clears the names, the cached pointers, the wrap width and the record
// of the painted box.
void CTooltip::Reset()
{
    *this = CTooltip();
}

RECT CTooltip::Layout(const TooltipContent& content, SIZE textSize, POINT pointer, POINT targetPosition,
                      int clientWidth, int clientHeight) const
{
    POINT anchor;
    // The anchor is either the pointer or the target position, plus the offset. Otherwise it is a
    // fixed point in the client area, where a negative offset counts back from the right or bottom
    // edge: in an 800-wide client, offset.x -10 gives x 790.
    if (content.anchor == kTooltipAtPointer)
        anchor = POINT{pointer.x + content.offset.x, pointer.y + content.offset.y};
    else if (content.anchor == kTooltipAtTarget)
        anchor = POINT{targetPosition.x + content.offset.x, targetPosition.y + content.offset.y};
    else
        anchor = POINT{content.offset.x < 0 ? clientWidth + content.offset.x : content.offset.x,
                       content.offset.y < 0 ? clientHeight + content.offset.y : content.offset.y};
    const int width = m_margins.left + textSize.cx + m_margins.right;
    const int height = m_margins.top + textSize.cy + m_margins.bottom;
    RECT box{anchor.x, anchor.y, anchor.x + width, anchor.y + height};
    int dx = 0, dy = 0;
    // The alignment bits move the box left or up by half or all of its size; for a 100-wide box,
    // kTooltipHalfLeft gives dx -50, and with kTooltipFullLeft as well it gives -150.
    if (content.alignment & kTooltipHalfLeft)
        dx -= width / 2;
    if (content.alignment & kTooltipFullLeft)
        dx -= width;
    if (content.alignment & kTooltipHalfUp)
        dy -= height / 2;
    if (content.alignment & kTooltipFullUp)
        dy -= height;
    auto shift = [&box](int x, int y)
    {
        box.left += x;
        box.right += x;
        box.top += y;
        box.bottom += y;
    };
    shift(dx, dy);
    // The box is pushed right and down first, then left and up. So a box larger than the client
    // area ends with its right or bottom edge on the client edge and its left or top edge off
    // screen.
    if (box.left < 0)
        shift(-box.left, 0);
    if (box.top < 0)
        shift(0, -box.top);
    if (box.right > clientWidth)
        shift(clientWidth - box.right, 0);
    if (box.bottom > clientHeight)
        shift(0, clientHeight - box.bottom);
    return box;
}

std::optional<CTooltip::Placement> CTooltip::Place(IMouseTarget& target)
{
    CAssetManager& assets = TheAssetManager();
    // The lookups are lazy; a name that is not found stays null and is looked up again on the next
    // call.
    if (!m_frame && !m_frameName.empty())
        m_frame = assets.Frames().FindObject<CBitmapFrame>(m_frameName);
    if (!m_font && !m_fontName.empty())
        m_font = assets.Fonts().FindObject<CTextState>(m_fontName);
    TooltipContent content;
    if (!target.GetTooltip(content) || content.text.empty() || !m_frame || !m_font)
        return std::nullopt;
    Placement placement;
    SIZE size;
    // Only the first count characters, those that fit in the wrap width, are kept for drawing. The
    // height is then set to a single line.
    m_font->FitText(content.text.c_str(), static_cast<int>(content.text.size()), m_wrapWidth,
                    &placement.count, nullptr, &size);
    size.cy = m_font->GetLineHeight();
    CDXCore& core = CDXCore::Instance();
    placement.box = Layout(content, size, MouseCursor().GetPointerPosition(), target.GetScreenPosition(),
                           core.ClientWidth(), core.ClientHeight());
    placement.text = std::move(content.text);
    return placement;
}

void CTooltip::Draw(CGraphics& graphics, IMouseTarget& target)
{
    std::optional<Placement> placement = Place(target);
    if (!placement)
        return;
    // The frame fills the whole box, and the text is inset by the left and top margins.
    m_frame->Draw(graphics, placement->box, 0xFFFFFFFFu, nullptr);
    graphics.PushFont();
    graphics.SetFont(m_font);
    graphics.DrawText(placement->box.left + m_margins.left, placement->box.top + m_margins.top,
                      placement->text.c_str(), placement->count);
    graphics.PopFont();
}

void CTooltip::Repaint(IMouseTarget* target)
{
    std::optional<Placement> now = target ? Place(*target) : std::nullopt;
    // Two placements are equal only when their text, count and box all match, and two empty ones
    // are equal too. So a tooltip that is unchanged, or absent both times, invalidates nothing.
    if (now == m_painted)
        return;
    CDXCore& core = CDXCore::Instance();
    // The old box is invalidated so that the area the tooltip leaves is redrawn; the new box is
    // invalidated so the tooltip appears there.
    if (m_painted)
        core.Invalidate(&m_painted->box);
    if (now)
        core.Invalidate(&now->box);
    m_painted = std::move(now);
}

CTooltip& Tooltip()
{
    static CTooltip tooltip;
    // The initialiser of this static runs once, on the first call. It makes a reset of the mouse
    // targets reset the tooltip as well.
    static const bool linked = []
    {
        MouseTargets().SetTooltipReset([] { Tooltip().Reset(); });
        return true;
    }();
    (void)linked;
    return tooltip;
}
