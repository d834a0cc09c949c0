// A picture button with normal, pressed and hover pictures that raises onButtonPress.
#pragma once

#include "windows/WindowControl.h"

class CBitmap;
class CDataBaseNode;

class CButtonControl : public CWindowControl
{
public:
    static constexpr int kKind = 8;
    explicit CButtonControl(CControlWindow* window);
    ~CButtonControl() override;
    // 0: the button joins its window (a button without name is made too).
    int ReadDefinition(CDataNode* definition, CDataBaseNode* node);

    MouseResult OnMouseButton(uint32_t message, uint32_t keys, intptr_t point) override;
    MouseResult OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current) override;
    void Draw(CGraphics& graphics, const RECT* clip) override;

    bool pressed = false;
    std::string normalIcon, pressedIcon, hoverIcon;

protected:
    void RegisterMethods(lua_State* L) override;

private:
    void Press();
    int ScriptSetIcons(lua_State* L);
    int ScriptSetColor(lua_State* L);

    CBitmap* m_normal = nullptr;
    CBitmap* m_pressed = nullptr;
    CBitmap* m_hover = nullptr;
    uint32_t m_colour = 0xFF000000;
    bool m_colourSet = false;
};
