// One open window: an instance of a window class bound to a database node (or to none), with
// its controls built by the control factory, its script object "windowinstance", its frame,
// moving, resizing, minimizing, sharing with the players and closing.
#pragma once

#include "database/DataBaseNodeObserver.h"
#include "script/ScriptBase.h"
#include "windows/ControlWindow.h"

#include <map>
#include <string>

class CDataBaseNode;
class CDataNode;
class CGraphics;
class CNetUser;

class CWindowInstance : public CControlWindow, public CScriptBase, public IDataBaseNodeObserver
{
public:
    static constexpr const char* kTypeName = "windowinstance";
    // Menu commands of the window's own radial menu.
    enum EMenuCommand
    {
        kCommandClose = 1,
        kCommandShare = 2,
        kCommandDelete = 3,
        kCommandCloseForAll = 4,
        kCommandMinimize = 5,
    };

    // An empty window of the class, sized by its placement and centred in the client area.
    CWindowInstance(const CWindowClass* windowClass, bool panel);
    ~CWindowInstance() override;

    // Binds the node (the campaign root counts as none), builds the script object and the
    // controls, lays out an unhosted window and runs onInit. Returns 0.
    int Init(CDataBaseNode* node, bool hosted);
    // The node of the class's data source and the path, from the base (the campaign root
    // when null), made when missing; then Init.
    int InitWithPath(const std::string& path, CDataBaseNode* base, bool hosted);

    CDataBaseNode* Node() const { return m_node; }
    const std::string& NodePath() const { return m_nodePath; }
    // Class name, a colon and the node path: the window's name in the viewer lists.
    std::string Key() const;
    // The name the window travels under in the window messages.
    std::string ShareName() const;
    bool IsPanel() const { return m_panel; }
    bool IsHosted() const { return m_hosted; }
    bool IsClosing() const { return m_closing; }

    void SetChanged();
    void FireOnSizeChanged();
    void Move(int dx, int dy);
    void SetSize(int width, int height);
    // Within the area: no larger than it (nor smaller than the class allows), then moved inside
    // it. Nothing for a minimized window.
    void FitInto(const RECT& area);
    void ToggleMinimize(const POINT* point);
    // Host: to the user, or to every user when null. Client: asks the host.
    void Share(CNetUser* user);
    // broadcast: tell every user; force: a soft-close class closes too; silent: no onClose.
    // The window leaves the stack now and is deleted at the next safe point.
    void Close(bool broadcast, bool force, bool silent);
    // A name the window's script table gets for a control (the window list's `windowlist`).
    void AddScriptReference(const std::string& name, CWindowControl* control);
    void Draw(CGraphics& graphics, const RECT* clip);
    void CreateControls(CDataNode* sheetdata, CDataBaseNode* node, int fileVersion);
    CWindowControl* CreateControl(CDataNode* definition, CDataBaseNode* node, int fileVersion);
    // The named script function on every control, then on the window.
    void RunScriptFunction(const char* name);
    // A script-built control: created from an element of that tag and name.
    CWindowControl* CreateControlFromScript(const std::string& tag, const std::string& name);

    bool shared = false;
    bool changed = false;
    // Host: made for the player who asked for it, who alone keeps it (the host closes its copy
    // at once): it opens on her once its record is there, however it fares here.
    bool handedOver = false;

    // CControlWindow
    void Invalidate() override;
    void PushWindowScript() override;
    std::unique_ptr<CRadialMenu> BuildWindowMenu() override;
    void OnChildDestroyed(IMouseTarget* child) override;

    // IMouseTarget
    bool GetTooltip(TooltipContent& out) override;
    IMouseTarget* HitTest(int x, int y) override;
    POINT GetScreenPosition() const override;
    MouseResult OnMouseButton(uint32_t message, uint32_t keys, intptr_t point) override;
    MouseResult OnMouseWheel(int, intptr_t) override { return 0; }
    MouseResult OnDrag(uint32_t message, uint32_t keys, intptr_t press, intptr_t current) override;
    MouseResult OnDrop(uint32_t message, uint32_t keys, intptr_t point, CDragDropToken* data) override;
    void OnCaptureReleased() override { m_dragging = false; }
    void OnMenuCommand(int command) override;
    void OnScriptMenuSelection(const std::vector<int>& path) override;
    std::unique_ptr<CRadialMenu> BuildRadialMenu() override { return BuildWindowMenu(); }
    void Activate() override;

    // IDataBaseNodeObserver
    void OnChildUpdated(int) override { SetChanged(); }
    void OnNodeDeleted(CDataBaseNode* node) override;

protected:
    void RegisterMethods(lua_State* L) override;
    void DeclareEvents(lua_State* L) override;

private:
    friend int CreateWindowScriptInState(lua_State* L);
    void CreateScript();
    void ReleaseScripts();
    void Unbind();
    bool NodeWritableHere() const;
    void ResizeStep(int dx, int dy);

    int ScriptGetDatabaseNode(lua_State* L);
    int ScriptGetClass(lua_State* L);
    int ScriptCreateControl(lua_State* L);
    int ScriptIsShared(lua_State* L);
    int ScriptShare(lua_State* L);
    int ScriptGetViewers(lua_State* L);
    int ScriptClose(lua_State* L);
    int ScriptNotifyUpdate(lua_State* L);
    int ScriptGetSize(lua_State* L);
    int ScriptSetSize(lua_State* L);
    int ScriptGetPosition(lua_State* L);
    int ScriptSetPosition(lua_State* L);
    int ScriptGetFrame(lua_State* L);
    int ScriptSetFrame(lua_State* L);
    int ScriptRegisterMenuItem(lua_State* L);
    int ScriptResetMenuItems(lua_State* L);

    std::string m_frameName;
    const class CBitmapFrame* m_frame = nullptr;
    POINT m_dragStart{0, 0};
    bool m_dragging = false;
    bool m_resizing = false;
    bool m_moveGuard = false;
    std::map<std::string, CWindowControl*> m_namedObjects;
    std::string m_nodePath;
    CDataBaseNode* m_node = nullptr;
    bool m_panel;
    bool m_hosted = false;
    bool m_closing = false;
};
