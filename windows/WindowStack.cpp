// The window stack: z-order, the modal pin, opening and finding windows, viewers, drawing.
#include "windows/WindowStack.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNetRole.h"
#include "database/DataBaseNode.h"
#include "database/DataFileLookup.h"
#include "desktop/MouseTargetList.h"
#include "platform/ConsoleLog.h"
#include "render/DXCore.h"
#include "render/FrameLayers.h"
#include "render/Graphics.h"
#include "ruleset/AssetManager.h"
#include "ruleset/ModuleManager.h"
#include "windows/WindowClass.h"
#include "windows/WindowInstance.h"
#include "windows/WindowSharing.h"
#include "windows/WindowShortcuts.h"

#include <algorithm>

CWindowStack& WindowStack()
{
    // Never destroyed: windows closed during static destruction still find it.
    static CWindowStack* stack = new CWindowStack;
    return *stack;
}

CWindowStack::CWindowStack() : CScriptBase("Interface")
{
    // While a modal window is pinned only it takes input, and the dice are not drawn.
    MouseTargets().SetModalPinned([this] { return m_modalPinned; });
    CFrameLayers::Instance().SetModalPinned([this] { return m_modalPinned; });
}

CWindowStack::~CWindowStack()
{
    m_viewers.clear();
}

bool CWindowStack::Contains(const CWindowInstance* window) const
{
    return std::find(m_windows.begin(), m_windows.end(), window) != m_windows.end();
}

void CWindowStack::Register(CWindowInstance* window)
{
    CMouseTargetList& targets = MouseTargets();
    targets.RemoveMouseTarget(window);
    targets.AddMouseTarget(window);
    if (m_modalPinned && !m_windows.empty() && m_windows.back() != window)
    {
        targets.RemoveMouseTarget(m_windows.back());
        targets.AddMouseTarget(m_windows.back());
    }
}

void CWindowStack::AddWindow(CWindowInstance* window)
{
    // A window that closed itself while it was made (its onInit) is already on its way out.
    if (!window || window->IsClosing() || Contains(window))
        return;
    if (m_closingAll)
    {
        window->Close(false, true, true); // made while every window closes: it closes too
        return;
    }
    if (m_modalPinned && !m_windows.empty())
        m_windows.insert(m_windows.end() - 1, window);
    else
        m_windows.push_back(window);
    Register(window);
    window->Invalidate();
    if (NetIsClientRole())
        SendViewerChange(window->Key(), true);
}

void CWindowStack::RemoveWindow(CWindowInstance* window)
{
    MouseTargets().RemoveMouseTarget(window);
    if (m_windows.empty())
        return;
    auto it = std::find(m_windows.begin(), m_windows.end(), window);
    if (it != m_windows.end())
    {
        FireScriptEvent("onWindowClosed", {window});
        it = std::find(m_windows.begin(), m_windows.end(), window);
        if (it != m_windows.end())
        {
            // The veil over the rest of the desktop goes with the modal window.
            if (it + 1 == m_windows.end() && m_modalPinned)
            {
                m_modalPinned = false;
                CDXCore::Instance().Invalidate(nullptr);
            }
            m_windows.erase(it);
        }
    }
    if (NetIsClientRole())
        SendViewerChange(window->Key(), false);
}

void CWindowStack::BringToFront(CWindowInstance* window)
{
    if (!window || window->IsClosing())
        return;
    Register(window);
    window->Invalidate();
    auto it = std::find(m_windows.begin(), m_windows.end(), window);
    // The pinned window is the top one already; it never goes under the next.
    if (it == m_windows.end() || (m_modalPinned && it + 1 == m_windows.end()))
        return;
    m_windows.erase(it);
    if (m_modalPinned && !m_windows.empty())
        m_windows.insert(m_windows.end() - 1, window);
    else
        m_windows.push_back(window);
}

void CWindowStack::SetModalWindow(CWindowInstance* window)
{
    if (!window)
    {
        m_modalPinned = false;
        CDXCore::Instance().Invalidate(nullptr);
        return;
    }
    m_modalPinned = false;
    BringToFront(window);
    m_modalPinned = Contains(window);
    CDXCore::Instance().Invalidate(nullptr);
}

CWindowInstance* CWindowStack::GetTopWindow() const
{
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it)
        if ((*it)->GetClass() && !(*it)->minimized)
            return *it;
    return nullptr;
}

CWindowInstance* CWindowStack::FindWindow(const std::string& className, const std::string& path) const
{
    if (!path.empty())
        return FindWindowByNode(className, CampaignRoot().FindNode(path, false));
    // A window closing (its onClose runs) is on its way out: it is found no more.
    for (CWindowInstance* window : m_windows)
        if (window->GetClass() && window->GetClass()->name == className && window->NodePath().empty() &&
            !window->IsClosing())
            return window;
    return nullptr;
}

CWindowInstance* CWindowStack::FindWindowByNode(const std::string& className, const CDataBaseNode* node) const
{
    for (CWindowInstance* window : m_windows)
        if (window->GetClass() && window->GetClass()->name == className && window->Node() == node &&
            !window->IsClosing())
            return window;
    return nullptr;
}

CWindowInstance* CWindowStack::OpenWindow(const std::string& className, const std::string& path,
                                          CDataBaseNode* base, bool hosted)
{
    const auto* windowClass = TheAssetManager().WindowClasses().FindObject<CWindowClass>(className);
    // While every window closes, an onClose that opens another would keep it going for good.
    if (!windowClass || m_closingAll)
        return nullptr;
    // A record of a module that is not loaded: a script may load the module now.
    std::string file, module;
    if (SplitModuleReference(path, file, module) && !module.empty() &&
        !ModuleManager().IsModuleLoadedOrLoading(module))
        if (!ModuleManager().FireOnUnloadedReference(module) ||
            !ModuleManager().IsModuleLoadedOrLoading(module))
            return nullptr;
    auto* window = new CWindowInstance(windowClass, false);
    window->InitWithPath(path, base, hosted);
    if (window->IsClosing())
        return nullptr; // its onInit closed it; the stack deletes it
    AddWindow(window);
    FireScriptEvent("onWindowOpened", {window});
    return window->IsClosing() ? nullptr : window;
}

CWindowInstance* CWindowStack::OpenWindowForNode(const std::string& className, CDataBaseNode* node,
                                                 bool hosted)
{
    const auto* windowClass = TheAssetManager().WindowClasses().FindObject<CWindowClass>(className);
    if (!windowClass || !node || m_closingAll)
        return nullptr;
    auto* window = new CWindowInstance(windowClass, false);
    window->Init(node, hosted);
    if (window->IsClosing())
        return nullptr;
    AddWindow(window);
    FireScriptEvent("onWindowOpened", {window});
    return window->IsClosing() ? nullptr : window;
}

void CWindowStack::CloseAll()
{
    m_closingAll = true;
    // Bottom up; a window's onClose may close others (and opens none).
    while (!m_windows.empty())
    {
        CWindowInstance* window = m_windows.front();
        window->Close(false, true, false);
        if (!m_windows.empty() && m_windows.front() == window)
            RemoveWindow(window); // refused to leave: it goes anyway
    }
    m_modalPinned = false;
    DeleteClosedWindows();
    m_closingAll = false;
}

void CWindowStack::Draw(CGraphics& graphics)
{
    DeleteClosedWindows();
    const RECT& dirty = graphics.GetDirtyRect();
    std::vector<CWindowInstance*> windows = m_windows;
    for (size_t i = 0; i < windows.size(); ++i)
    {
        CWindowInstance* window = windows[i];
        // A window just stored as a shortcut blinks out until timer 3.
        if (window->IsClosing() || IsShortcutBlinking(window))
            continue;
        if (m_modalPinned && i + 1 == windows.size())
        {
            const RECT& bounds = graphics.GetBounds();
            graphics.DrawRect(bounds.left, bounds.top, bounds.right, bounds.bottom, kVeilColour, true);
        }
        const RECT& r = window->rect;
        if (r.left < dirty.right && r.right > dirty.left && r.top < dirty.bottom && r.bottom > dirty.top)
            window->Draw(graphics, nullptr);
    }
}

void CWindowStack::DeferDeletion(CWindowInstance* window)
{
    if (window)
        m_closed.emplace_back(window);
}

void CWindowStack::DeleteClosedWindows()
{
    // Destructors may close hosted windows; those go in the next round.
    while (!m_closed.empty())
    {
        std::vector<std::unique_ptr<CWindowInstance>> batch;
        batch.swap(m_closed);
    }
}

void CWindowStack::SetViewer(const std::string& key, const std::string& user, bool opened)
{
    auto range = m_viewers.equal_range(key);
    bool present = false;
    size_t count = 0;
    for (auto it = range.first; it != range.second;)
    {
        ++count;
        if (it->second == user)
        {
            present = true;
            if (!opened)
            {
                it = m_viewers.erase(it);
                continue;
            }
        }
        ++it;
    }
    if (opened && !present)
    {
        // The lists are bounded: a player cannot grow them without end, nor for the others.
        const bool keyKnown = range.first != range.second;
        const size_t viewed = static_cast<size_t>(std::count_if(
            m_viewers.begin(), m_viewers.end(), [&](const auto& entry) { return entry.second == user; }));
        if (viewed >= kMaxViewedPerUser || count >= kMaxViewersPerWindow ||
            (!keyKnown && m_viewers.size() >= kMaxViewerKeys))
        {
            LogConsoleFormat(LogNetwork, LogWarning,
                             "'%.20s' is listed as viewing too many windows; \"%.100s\" ignored",
                             user.c_str(), key.c_str());
            return;
        }
        m_viewers.emplace(key, user);
    }
    size_t colon = key.find(':');
    std::string className = colon == std::string::npos ? key : key.substr(0, colon);
    std::string path = colon == std::string::npos ? std::string() : key.substr(colon + 1);
    if (CWindowInstance* window = FindWindow(className, path))
        window->FireScriptEvent("onViewersChanged");
}

void CWindowStack::RemoveViewer(const std::string& user)
{
    std::vector<std::string> keys;
    for (auto it = m_viewers.begin(); it != m_viewers.end();)
    {
        if (it->second == user)
        {
            if (keys.empty() || keys.back() != it->first)
                keys.push_back(it->first);
            it = m_viewers.erase(it);
        }
        else
            ++it;
    }
    std::vector<CWindowInstance*> windows = m_windows;
    for (CWindowInstance* window : windows)
        if (Contains(window) && !window->IsClosing() &&
            std::find(keys.begin(), keys.end(), window->Key()) != keys.end())
            window->FireScriptEvent("onViewersChanged");
}

std::vector<std::string> CWindowStack::GetViewers(const CWindowInstance& window) const
{
    std::vector<std::string> users;
    auto range = m_viewers.equal_range(window.Key());
    for (auto it = range.first; it != range.second; ++it)
        users.push_back(it->second);
    return users;
}

int CWindowStack::FireOnHotkeyActivated(CScriptBase* dragData)
{
    return FireScriptEvent("onHotkeyActivated", {dragData});
}
