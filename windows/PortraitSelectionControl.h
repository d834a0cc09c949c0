// Shows a portrait file composed into a base picture through a mask, and sends it to the host
// as the user's portrait.
#pragma once

#include "windows/WindowControl.h"

#include <functional>
#include <memory>

class CBitmap;
class CDataBaseNode;

class CPortraitSelectionControl : public CWindowControl
{
public:
    static constexpr int kKind = 9;
    // How a client sends a portrait file to the host (the network layer plugs it in).
    using PortraitSender = std::function<void(const std::string& fileName)>;
    static void SetPortraitSender(PortraitSender sender);

    explicit CPortraitSelectionControl(CControlWindow* window);
    ~CPortraitSelectionControl() override;
    int ReadDefinition(CDataNode* definition, CDataBaseNode* node);
    void Draw(CGraphics& graphics, const RECT* clip) override;
    // Composes the portrait of that path and keeps its file name.
    void SetFile(const std::string& path);
    const std::string& File() const { return m_file; }
    const CBitmap* Composite() const { return m_composite.get(); }

protected:
    void RegisterMethods(lua_State* L) override;

private:
    int ScriptSetFile(lua_State* L);
    int ScriptGetFile(lua_State* L);
    int ScriptActivate(lua_State* L);

    std::string m_mask, m_base, m_file;
    std::unique_ptr<CBitmap> m_composite;
};
