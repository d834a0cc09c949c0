// The window list's script methods ("windowlist").
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseNodeScript.h"
#include "database/DataBaseScriptBinding.h"
#include "database/NodeDeletionScope.h"
#include "ruleset/AssetManager.h"
#include "script/ScriptMethod.h"
#include "script/ScriptObject.h"
#include "windows/WindowClass.h"
#include "windows/WindowInstance.h"
#include "windows/WindowListControl.h"

#include <algorithm>
#include <lua.hpp>

namespace
{
// A list window named by a script argument, or null.
CWindowInstance* WindowArgument(lua_State* L, int index)
{
    // Null when the argument is not a script object of this window type; StepWindow turns that
    // null into its own script error.
    return GetScriptArgument<CWindowInstance>(L, index, CWindowInstance::kTypeName);
}

// Pushes exactly one value in every case: the window's script object, or nil for a null window or
// one with no script object yet.
void PushWindow(lua_State* L, CWindowInstance* window)
{
    if (window && window->HasScriptObject())
        window->PushScriptObject();
    else
        lua_pushnil(L);
}
} // namespace

void CWindowListControl::RegisterMethods(lua_State* L)
{
    // The base control's methods are registered first, then the list's own names are mapped to its
    // Script members.
    CWindowControl::RegisterMethods(L);
    static const CScriptMethod methods[] = {
        ScriptMethod<&CWindowListControl::ScriptCreateWindow>("createWindow"),
        ScriptMethod<&CWindowListControl::ScriptCreateWindowWithClass>("createWindowWithClass"),
        ScriptMethod<&CWindowListControl::ScriptCloseAll>("closeAll"),
        ScriptMethod<&CWindowListControl::ScriptApplySort>("applySort"),
        ScriptMethod<&CWindowListControl::ScriptApplyFilter>("applyFilter"),
        ScriptMethod<&CWindowListControl::ScriptGetWindows>("getWindows"),
        ScriptMethod<&CWindowListControl::ScriptGetWindowAt>("getWindowAt"),
        ScriptMethod<&CWindowListControl::ScriptGetNextWindow>("getNextWindow"),
        ScriptMethod<&CWindowListControl::ScriptGetPrevWindow>("getPrevWindow"),
        ScriptMethod<&CWindowListControl::ScriptSetDatabaseNode>("setDatabaseNode"),
        ScriptMethod<&CWindowListControl::ScriptGetDatabaseNode>("getDatabaseNode"),
    };
    RegisterMethodList(L, methods);
}

// The window of one createWindow call. While the call runs, records it makes for itself (the
// new record, or the nodes on the way to a path) get no second window from their child-added
// notice; any other record added meanwhile gets its window when the call ends.
int CWindowListControl::CreateWindowFromScript(lua_State* L, const CWindowClass* windowClass, int argument,
                                               bool makesRecord, const char* error)
{
    CDataBaseNode* node = nullptr;
    std::string path;
    bool byPath = false, newRecord = false;
    // Kinds of datasource: a string or number is a record path (lua_tostring turns 3 into "3"); a
    // userdata must be a database node or the call raises the given error; anything else, nil or
    // no argument included, makes a new record only when makesRecord is set and the list has a
    // source, otherwise the window gets a null node.
    if (lua_type(L, argument) == LUA_TSTRING || lua_type(L, argument) == LUA_TNUMBER)
    {
        path = lua_tostring(L, argument);
        byPath = true;
    }
    else if (lua_isuserdata(L, argument))
    {
        node = CDataBaseNodeScript::NodeArgument(L, argument);
        if (!node)
            return luaL_error(L, "%s", error);
    }
    else
        newRecord = makesRecord && m_source != nullptr;

    CNodeDeletionScope keep;
    CWindowInstance* window = nullptr;
    // The depth lets a window's script call createWindow again while this call runs; only the
    // outermost call, whose decrement reaches 0, takes the collected nodes, and inner calls leave
    // them to it.
    ++m_creationDepth;
    if (byPath)
        window = CreateListWindow(windowClass, nullptr, &path, m_source ? m_source : &CampaignRoot());
    else if (newRecord)
    {
        if (CDataBaseNode* record = CreateRecord())
            window = CreateListWindow(windowClass, record, nullptr, nullptr);
    }
    else
        window = CreateListWindow(windowClass, node, nullptr, nullptr);
    std::vector<CDataBaseNode*> heard;
    if (--m_creationDepth == 0)
        heard.swap(m_heardDuringCreation);
    CDataBaseNode* bound = window ? window->Node() : nullptr;
    for (CDataBaseNode* child : heard)
    {
        // A node deleted or detached since its notice was heard gets no window.
        if (child->IsDeleting() || child->GetParent() == nullptr)
            continue;
        // Skipped: the call's own record and the nodes it made on the way there.
        bool own = false;
        // Walks from the bound node up through its parents: for a window bound to c under b, a
        // heard b (made on the way to the path) is found on the walk and skipped.
        for (const CDataBaseNode* at = bound; at && !own; at = at->GetParent())
            own = at == child;
        // The list may have been closed by a script while the windows were made; then no further
        // windows are added.
        if (!own && !IsClosed())
            CreateListWindow(m_itemClass, child, nullptr, nullptr);
    }
    // Runs once per call, after all windows are made, even when none was.
    AfterWindowsChanged(true);
    // A window that a script already began to close is returned as nil.
    PushWindow(L, window && !window->IsClosing() ? window : nullptr);
    return 1;
}

int CWindowListControl::ScriptCreateWindow(lua_State* L)
{
    return CreateWindowFromScript(L, m_itemClass, 1, true, "Invalid datasource parameter to createWindow");
}

int CWindowListControl::ScriptCreateWindowWithClass(lua_State* L)
{
    // Only a real string names the class (a number is refused); the datasource then comes from
    // argument 2, and a nil one makes no record.
    const char* className = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    const CWindowClass* windowClass =
        className ? TheAssetManager().WindowClasses().FindObject<CWindowClass>(className) : nullptr;
    if (!windowClass)
        return luaL_error(L, "Invalid window class parameter to createWindowWithClass");
    return CreateWindowFromScript(L, windowClass, 2, false,
                                  "Invalid datasource parameter to createWindowWithClass");
}

int CWindowListControl::ScriptCloseAll(lua_State*)
{
    CloseAllWindows(true);
    FireListRearranged(false);
    return 0;
}

// The pass itself is only marked pending; a true first argument lays the window out at once
// instead of waiting for the requested relayout.
void CWindowListControl::ApplyPassRequest(lua_State* L, bool sort)
{
    (sort ? m_sortPending : m_filterPending) = true;
    RequestRelayout();
    if (lua_toboolean(L, 1) && Window())
        Window()->Layout(false, false);
    FireListRearranged(false);
}

int CWindowListControl::ScriptApplySort(lua_State* L)
{
    ApplyPassRequest(L, true);
    return 0;
}

int CWindowListControl::ScriptApplyFilter(lua_State* L)
{
    ApplyPassRequest(L, false);
    return 0;
}

int CWindowListControl::ScriptGetWindows(lua_State* L)
{
    // Pending sort and filter passes are applied first, so the order read here is the one the
    // script will see.
    ApplyPending();
    std::vector<CWindowInstance*> windows = Windows();
    lua_createtable(L, int(windows.size()), 0);
    // Counts only the windows that have script objects, so the table stays a sequence: of three
    // windows where the second has none, the first and third land at 1 and 2.
    int index = 0;
    for (CWindowInstance* window : windows)
        if (window->HasScriptObject())
        {
            window->PushScriptObject();
            lua_rawseti(L, -2, ++index);
        }
    return 1;
}

int CWindowListControl::ScriptGetWindowAt(lua_State* L)
{
    // List coordinates become desktop ones: with the list at top 100 scrolled by 40, y 10 is
    // looked up at 150; fractions are truncated by int.
    const int x = int(luaL_checknumber(L, 1)), y = int(luaL_checknumber(L, 2));
    const RECT area = DesktopRect();
    PushWindow(L, ShownWindowAt(area.left + x, area.top + m_scrollOffset + y));
    return 1;
}

// Backward steps reverse a copy of the list and reuse the forward rule: nil gives the first window
// (the last for prev), the final window or a window not in the list gives nil.
int CWindowListControl::StepWindow(lua_State* L, bool forward, const char* error)
{
    // A call with no argument at all is an error, which is why nil must be passed to start from
    // the first window.
    if (lua_gettop(L) < 1)
        return luaL_error(L, "%s", error);
    CWindowInstance* from = nullptr;
    if (!lua_isnil(L, 1))
    {
        from = WindowArgument(L, 1);
        if (!from)
            return luaL_error(L, "%s", error);
    }
    ApplyPending();
    std::vector<CWindowInstance*> windows = Windows();
    if (!forward)
        std::reverse(windows.begin(), windows.end());
    CWindowInstance* result = nullptr;
    if (!from)
        result = windows.empty() ? nullptr : windows.front();
    else
    {
        auto at = std::find(windows.begin(), windows.end(), from);
        if (at != windows.end() && at + 1 != windows.end())
            result = *(at + 1);
    }
    PushWindow(L, result);
    return 1;
}

int CWindowListControl::ScriptGetNextWindow(lua_State* L)
{
    return StepWindow(L, true, "Invalid parameter to getNextWindow");
}

int CWindowListControl::ScriptGetPrevWindow(lua_State* L)
{
    return StepWindow(L, false, "Invalid parameter to getPrevWindow");
}

int CWindowListControl::ScriptSetDatabaseNode(lua_State* L)
{
    // Clearing the source does not rebuild the list; only setting a node calls Rebuild.
    if (lua_isnoneornil(L, 1))
    {
        SetSource(nullptr);
        return 0;
    }
    CDataBaseNode* node = CDataBaseNodeScript::NodeArgument(L, 1);
    if (!node)
        return luaL_error(L, "invalid parameter to setDatabaseNode");
    SetSource(node);
    Rebuild();
    return 0;
}

int CWindowListControl::ScriptGetDatabaseNode(lua_State* L)
{
    // m_source may be null here, which is handed to PushNode as it is.
    CDataBaseScriptBinding::Instance().PushNode(L, m_source);
    return 1;
}
