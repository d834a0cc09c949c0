// A widget that shows a line of text in a ruleset font, cut with "..." at a maximum width
// (script type "textwidget").
#pragma once

#include "desktop/WidgetBase.h"

class CTextState;

class CTextWidget : public CWidgetBase
{
public:
    explicit CTextWidget(CWidgetContainer& container) : CWidgetBase("textwidget", container) {}

    void DrawContent(CGraphics& graphics, const RECT& content, const RECT* clip) override;
    SIZE GetSize() const override;

    void SetText(const std::string& text) { m_text = text; }
    const std::string& GetText() const { return m_text; }
    // The font of that name, or none.
    void SetFont(const char* name);
    void SetMaxWidth(int width) { m_maxWidth = width; }

protected:
    void RegisterMethods(lua_State* L) override;

private:
    int ScriptSetText(lua_State* L);
    int ScriptSetFont(lua_State* L);
    int ScriptSetMaxWidth(lua_State* L);

    int m_maxWidth = 0;
    std::string m_text;
    CTextState* m_font = nullptr; // the asset registry's
};
