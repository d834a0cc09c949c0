// The text widget.
#include "desktop/TextWidget.h"

#include "desktop/WidgetContainer.h"
#include "render/Graphics.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"

#include <lua.hpp>

namespace
{
// The three characters drawn after text that is cut at the maximum width; its width is measured in
// the widget's font each time it is needed.
constexpr char kEllipsis[] = "...";
} // namespace

SIZE CTextWidget::GetSize() const
{
    // Without a font the widget measures zero, and DrawContent draws nothing either.
    if (!m_font)
        return SIZE{};
    SIZE size;
    m_font->MeasureText(m_text.c_str(), static_cast<int>(m_text.size()), &size);
    // The height is the font's line height, not the measured height, so the widget's height does
    // not depend on which characters the text holds.
    size.cy = m_font->GetLineHeight();
    // A maximum width of 0 or less means no cap; otherwise the width is capped, matching
    // DrawContent, which cuts the text at that width.
    if (m_maxWidth > 0 && size.cx > m_maxWidth)
        size.cx = m_maxWidth;
    return size;
}

void CTextWidget::SetFont(const char* name)
{
    // A null name, or a name the font registry does not hold, leaves the widget with no font.
    m_font = name ? TheAssetManager().Fonts().FindObject<CTextState>(name) : nullptr;
}

void CTextWidget::DrawContent(CGraphics& graphics, const RECT& content, const RECT* clip)
{
    if (!m_font)
        return;
    // The graphics' font is pushed here and popped on both return paths, so drawing after this
    // widget keeps its own font.
    graphics.PushFont();
    graphics.SetFont(m_font);
    const int length = static_cast<int>(m_text.size());
    int count = length;
    if (m_maxWidth > 0)
    {
        SIZE size;
        // This first fit only tells whether the whole text fits; when it does, count stays at the
        // full length and the text is drawn whole below.
        graphics.FitText(m_text.c_str(), length, m_maxWidth, &count, nullptr, &size);
        if (count < length)
        {
            SIZE ellipsis;
            graphics.MeasureText(kEllipsis, 3, &ellipsis);
            // The text is fitted again to the width left after the ellipsis, and size.cx of this
            // fit places the ellipsis: maximum 100, ellipsis 12 wide, so the text is fitted to 88
            // and "..." starts where the fitted text ends.
            graphics.FitText(m_text.c_str(), length, m_maxWidth - ellipsis.cx, &count, nullptr, &size);
            graphics.DrawTextClipped(content.left, content.top, clip, m_text.c_str(), count);
            graphics.DrawTextClipped(content.left + size.cx, content.top, clip, kEllipsis, 3);
            graphics.PopFont();
            return;
        }
    }
    graphics.DrawTextClipped(content.left, content.top, clip, m_text.c_str(), count);
    graphics.PopFont();
}

void CTextWidget::RegisterMethods(lua_State* L)
{
    CWidgetBase::RegisterMethods(L);
    static const CScriptMethod methods[] = {
        ScriptMethod<&CTextWidget::ScriptSetText>("setText"),
        // getText sets the text as setText does and returns nothing.
        ScriptMethod<&CTextWidget::ScriptSetText>("getText"),
        ScriptMethod<&CTextWidget::ScriptSetFont>("setFont"),
        ScriptMethod<&CTextWidget::ScriptSetMaxWidth>("setMaxWidth"),
    };
    RegisterMethodList(L, methods);
}

int CTextWidget::ScriptSetText(lua_State* L)
{
    SetText(luaL_checkstring(L, 1));
    Container().Invalidate();
    return 0;
}

int CTextWidget::ScriptSetFont(lua_State* L)
{
    SetFont(luaL_checkstring(L, 1));
    Container().Invalidate();
    return 0;
}

int CTextWidget::ScriptSetMaxWidth(lua_State* L)
{
    // The number is truncated and clamped to an int; a non-finite number gives 0, which turns the
    // cap off.
    SetMaxWidth(ScriptNumberToInt(luaL_checknumber(L, 1)));
    return 0;
}
