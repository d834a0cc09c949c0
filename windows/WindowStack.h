// The window stack: the open windows of the desktop in z-order (bottom first), the pinned
// modal window, opening windows by class and node, the viewers of shared windows, and the
// script package "Interface".
#pragma once

#include "script/ScriptBase.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CDataBaseNode;
class CGraphics;
class CWindowInstance;

class CWindowStack : public CScriptBase
{
public:
    // Most players one window's viewer list holds.
    static constexpr size_t kMaxViewersPerWindow = 64;
    // Most window keys the viewer lists hold.
    static constexpr size_t kMaxViewerKeys = 4096;
    // Most windows one player is listed as viewing: no player fills the lists for the others.
    static constexpr size_t kMaxViewedPerUser = 256;
    static constexpr uint32_t kVeilColour = 0x7F000000;

    CWindowStack();
    ~CWindowStack() override;

    void AddWindow(CWindowInstance* window);
    void RemoveWindow(CWindowInstance* window);
    void BringToFront(CWindowInstance* window);
    void SetModalWindow(CWindowInstance* window);
    bool ModalPinned() const { return m_modalPinned; }
    CWindowInstance* GetTopWindow() const;
    CWindowInstance* FindWindow(const std::string& className, const std::string& path) const;
    CWindowInstance* FindWindowByNode(const std::string& className, const CDataBaseNode* node) const;
    // A new window (or null for an unknown class), added and announced by onWindowOpened.
    CWindowInstance* OpenWindow(const std::string& className, const std::string& path, CDataBaseNode* base,
                                bool hosted);
    CWindowInstance* OpenWindowForNode(const std::string& className, CDataBaseNode* node, bool hosted);
    void CloseAll();
    void Draw(CGraphics& graphics);
    const std::vector<CWindowInstance*>& Windows() const { return m_windows; }
    bool Contains(const CWindowInstance* window) const;

    // A closed window waits here until the next safe point (between messages).
    void DeferDeletion(CWindowInstance* window);
    void DeleteClosedWindows();

    void SetViewer(const std::string& key, const std::string& user, bool opened);
    // The user left: it views nothing any more, whether the windows are open here or not.
    void RemoveViewer(const std::string& user);
    std::vector<std::string> GetViewers(const CWindowInstance& window) const;

    int FireOnHotkeyActivated(CScriptBase* dragData);
    void RegisterPackage();

protected:
    void RegisterMethods(lua_State* L) override;
    void DeclareEvents(lua_State* L) override;

private:
    void Register(CWindowInstance* window);
    int ScriptFindWindow(lua_State* L);
    int ScriptOpenWindow(lua_State* L);
    int ScriptRequestNewClientWindow(lua_State* L);
    int ScriptNothing(lua_State* L);
    int ScriptSetLighting(lua_State* L);

    std::vector<CWindowInstance*> m_windows;
    bool m_modalPinned = false;
    bool m_closingAll = false;
    std::multimap<std::string, std::string> m_viewers;
    std::vector<std::unique_ptr<CWindowInstance>> m_closed;
};

// The program's one window stack.
CWindowStack& WindowStack();
