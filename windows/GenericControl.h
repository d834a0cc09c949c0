// A plain control with an optional tinted icon, for scripts that draw widgets or react to the
// common mouse events.
#pragma once

#include "windows/WindowControl.h"

class CBitmap;
class CDataBaseNode;

class CGenericControl : public CWindowControl
{
public:
    explicit CGenericControl(CControlWindow* window);
    ~CGenericControl() override;
    int ReadDefinition(CDataNode* definition, CDataBaseNode* node);
    void Draw(CGraphics& graphics, const RECT* clip) override;

    bool hasIcon = false;
    std::string iconName;
    uint32_t iconColour = 0xFFFFFFFF;

protected:
    void RegisterMethods(lua_State* L) override;

private:
    int ScriptSetIcon(lua_State* L);
    int ScriptSetColor(lua_State* L);
    CBitmap* m_icon = nullptr;
};
