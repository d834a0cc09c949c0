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
    if (CDataNode* frame = element.FindChild("frame"))
    {
        if (const char* name = frame->GetChildTextOrAttribute("name"))
        {
            m_frameName = std::string(name).substr(0, kMaxName);
            m_frame = nullptr;
        }
        if (const char* margins = frame->GetChildTextOrAttribute("margins"))
        {
            RECT m;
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

void CTooltip::Reset()
{
    *this = CTooltip();
}

RECT CTooltip::Layout(const TooltipContent& content, SIZE textSize, POINT pointer, POINT targetPosition,
                      int clientWidth, int clientHeight) const
{
    POINT anchor;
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

void CTooltip::Draw(CGraphics& graphics, IMouseTarget& target)
{
    CAssetManager& assets = TheAssetManager();
    if (!m_frame && !m_frameName.empty())
        m_frame = assets.Frames().FindObject<CBitmapFrame>(m_frameName);
    if (!m_font && !m_fontName.empty())
        m_font = assets.Fonts().FindObject<CTextState>(m_fontName);
    TooltipContent content;
    if (!target.GetTooltip(content) || content.text.empty() || !m_frame || !m_font)
        return;
    int count = 0;
    SIZE size;
    m_font->FitText(content.text.c_str(), static_cast<int>(content.text.size()), m_wrapWidth, &count, nullptr,
                    &size);
    size.cy = m_font->GetLineHeight();
    CDXCore& core = CDXCore::Instance();
    RECT box = Layout(content, size, MouseCursor().GetPointerPosition(), target.GetScreenPosition(),
                      core.ClientWidth(), core.ClientHeight());
    m_frame->Draw(graphics, box, 0xFFFFFFFFu, nullptr);
    graphics.PushFont();
    graphics.SetFont(m_font);
    graphics.DrawText(box.left + m_margins.left, box.top + m_margins.top, content.text.c_str(), count);
    graphics.PopFont();
}

CTooltip& Tooltip()
{
    static CTooltip tooltip;
    static const bool linked = []
    {
        MouseTargets().SetTooltipReset([] { Tooltip().Reset(); });
        return true;
    }();
    (void)linked;
    return tooltip;
}
