// Script objects of native objects: creation, method tables, events and release.
#include "script/ScriptBase.h"

#include "platform/ConsoleLog.h"
#include "script/ScriptBudget.h"
#include "script/ScriptEnvironment.h"
#include "script/ScriptEvents.h"
#include "script/ScriptMethodTable.h"
#include "script/ScriptObject.h"
#include "script/ScriptState.h"
#include "script/ScriptValueRef.h"

#include <cassert>
#include <cstring>
#include <lua.hpp>
#include <set>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace
{
struct ReleaseRequest
{
    int objectRef;
};

int ReleaseInState(lua_State* L)
{
    auto* request = static_cast<ReleaseRequest*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    lua_rawgeti(L, LUA_REGISTRYINDEX, request->objectRef);
    if (lua_isnil(L, 1))
        return 0;
    UnlinkHandlersOnObject(L);
    if (lua_getmetatable(L, 1))
    {
        const int meta = lua_gettop(L);
        lua_pushliteral(L, "__index");
        lua_rawget(L, meta);
        if (lua_istable(L, -1))
        {
            // The methods and __newindex need nothing: they reach the object through the
            // userdata, cleared below. The method table is the environment of the object's own
            // scripts, and every nested script table below it is the environment of the
            // functions it defined.
            UnlinkHandlersOfScriptChain(L);
        }
        lua_settop(L, 1);
    }
    ClearScriptUserdataObject(L, 1);
    return 0;
}

struct FireRequest
{
    CScriptBase* part;
    const char* name;
    std::initializer_list<CScriptBase*> args;
    int handled;
};

int FireInState(lua_State* L)
{
    auto* request = static_cast<FireRequest*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    request->part->PushScriptObject();
    luaL_checkstack(L, int(request->args.size()) + 1, "too many event arguments");
    for (CScriptBase* arg : request->args)
    {
        if (arg)
            arg->PushScriptObject();
        else
            lua_pushnil(L);
    }
    request->handled = FireEvent(L, request->name, int(request->args.size()));
    return 0;
}
struct HandlerRequest
{
    CScriptBase* part;
    const char* name;
    int resultCount;
    const std::function<int(lua_State*)>* push;
    const std::function<void(lua_State*)>* read;
    bool answered;
};

int CallHandlerInState(lua_State* L)
{
    auto* request = static_cast<HandlerRequest*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    request->part->PushScriptObject();
    // The control's own script defines its handlers as functions of its table; another script
    // sets one on the object, which keeps it in the event's handler list.
    lua_getfield(L, 1, request->name);
    if (!lua_isfunction(L, -1))
    {
        lua_pop(L, 1);
        if (!PushFirstEventHandler(L, 1, request->name))
            return 0;
    }
    const int count = (*request->push)(L);
    if (ScriptProtectedCall(L, count, request->resultCount) != 0)
        return 0;
    request->answered = true;
    (*request->read)(L);
    return 0;
}
} // namespace

bool ScriptMethodNamesAreUnique(std::span<const CScriptMethod> methods)
{
    std::set<std::string_view> names;
    for (const CScriptMethod& method : methods)
        if (!names.insert(method.name).second)
            return false;
    return true;
}

CScriptBase::CScriptBase(std::string typeName) : m_typeName(std::move(typeName)) {}

CScriptBase::~CScriptBase()
{
    ReleaseScriptObject();
}

void CScriptBase::DeclareEvents(lua_State*) {}

namespace
{
// Registry key (its address) of the event name tables by class.
const char kEventTablesKey = 0;
// The names DeclareEvent collects while a class's event name table is made.
std::vector<const char*>* g_collectedEvents = nullptr;
} // namespace

void CScriptBase::DeclareEvent(lua_State* L, const char* name)
{
    if (g_collectedEvents)
        g_collectedEvents->push_back(name);
    else
        DeclareScriptEvent(L, -1, name);
}

void CScriptBase::DeclareTypeEvents(lua_State* L)
{
    const int object = lua_gettop(L);
    lua_pushlightuserdata(L, const_cast<char*>(&kEventTablesKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlightuserdata(L, const_cast<char*>(&kEventTablesKey));
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    const int tables = lua_gettop(L);
    const void* key = &typeid(*this);
    lua_pushlightuserdata(L, const_cast<void*>(key));
    lua_rawget(L, tables);
    if (!lua_istable(L, -1))
    {
        lua_pop(L, 1);
        std::vector<const char*> names;
        g_collectedEvents = &names;
        DeclareEvents(L);
        g_collectedEvents = nullptr;
        lua_settop(L, tables);
        lua_createtable(L, 0, int(names.size()));
        for (const char* name : names)
        {
            lua_pushstring(L, name);
            lua_pushboolean(L, 1);
            lua_rawset(L, -3);
        }
        lua_pushlightuserdata(L, const_cast<void*>(key));
        lua_pushvalue(L, -2);
        lua_rawset(L, tables);
    }
    DeclareScriptEvents(L, object);
    lua_settop(L, object);
}

void CScriptBase::RegisterMethodList(lua_State* L, std::span<const CScriptMethod> methods)
{
    AddScriptMethods(L, methods);
}

CScriptBase* scriptdetail::MethodObject(lua_State* L)
{
    // Upvalue 1 is always a script object block made by NewScriptUserdata.
    CScriptBase* object = ScriptObjectOfBlock(lua_touserdata(L, lua_upvalueindex(1)));
    if (!object)
        LogConsoleFormat(LogScript, LogError, "%s: the object of this method no longer exists",
                         lua_tostring(L, lua_upvalueindex(2)));
    return object;
}

void CScriptBase::AttachMethods(lua_State* L, int table, int object)
{
    table = table > 0 ? table : lua_gettop(L) + table + 1;
    object = object > 0 ? object : lua_gettop(L) + object + 1;
    // The class decides the methods: the table is made for the first object of its class.
    PushSharedMethodTable(L, &typeid(*this), [this](lua_State* state) { RegisterMethods(state); });
    PushSharedScriptEnvironment(L);
    AttachMethodLookup(L, table, object);
}

bool CScriptBase::HoldsScriptObject() const
{
    return m_objectRef > 0 && m_objectGeneration == ScriptStateGeneration();
}

void CScriptBase::KeepScriptObject(lua_State* L, int index)
{
    index = AbsoluteIndex(L, index);
    if (HoldsScriptObject())
        luaL_unref(L, LUA_REGISTRYINDEX, m_objectRef);
    m_objectRef = 0;
    lua_pushvalue(L, index);
    m_objectRef = luaL_ref(L, LUA_REGISTRYINDEX);
    m_objectGeneration = ScriptStateGeneration();
}

void CScriptBase::CreateScriptObject(lua_State* L)
{
    if (HoldsScriptObject())
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_objectRef);
        return;
    }

    NewScriptUserdata(L, m_typeName.c_str(), this);
    const int object = lua_gettop(L);
    // Sized for what they receive below (and the first methods read), sparing rehashes.
    lua_createtable(L, 0, 3); // metatable: __index, __newindex, the declared events
    lua_createtable(L, 0, 4); // script table: the object, self, methods once read
    const int methods = lua_gettop(L);
    AttachMethods(L, methods, object);
    lua_settop(L, methods);
    lua_pushliteral(L, "self");
    lua_pushvalue(L, object);
    lua_rawset(L, methods);

    lua_setfield(L, object + 1, "__index");
    PushScriptObjectNewIndex(L);
    lua_setfield(L, object + 1, "__newindex");
    lua_setmetatable(L, object);

    DeclareTypeEvents(L);
    lua_settop(L, object);
    // Recorded last: a creation cut short (by the memory cap inside a script) leaves nothing
    // half-made behind for the next push to find.
    KeepScriptObject(L, object);
}

void CScriptBase::PushScriptObject()
{
    lua_State* L = ScriptState();
    if (!L)
        return;
    CreateScriptObject(L);
}

void CScriptBase::CreateFreshScriptObject()
{
    lua_State* L = ScriptState();
    if (!L)
        return;
    CreateScriptObject(L);
    lua_pop(L, 1);
}

void CScriptBase::PushMethodTable()
{
    lua_State* L = ScriptState();
    if (!L)
        return;
    CreateScriptObject(L);
    if (lua_getmetatable(L, -1))
    {
        lua_pushliteral(L, "__index");
        lua_rawget(L, -2);
        lua_replace(L, -3);
        lua_pop(L, 1);
    }
    else
    {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

bool CScriptBase::HasScriptObject() const
{
    return ScriptState() && HoldsScriptObject();
}

void CScriptBase::ReleaseScriptObject()
{
    lua_State* L = ScriptState();
    if (!L || !HasScriptObject())
        return;
    // Release runs from destructors, possibly in the middle of a script: it must neither raise
    // nor be refused memory by the cap.
    CScriptBudget::CUncapped uncapped;
    ReleaseRequest request{m_objectRef};
    if (lua_cpcall(L, &ReleaseInState, &request) != 0)
    {
        LogConsoleMessage(lua_isstring(L, -1) ? lua_tostring(L, -1) : "release of a script object failed",
                          LogScript, LogError);
        lua_pop(L, 1);
        // At the very least neither the userdata nor a method may point at a dead object.
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_objectRef);
        ClearScriptUserdataObject(L, -1);
        lua_pop(L, 1);
    }
    // A release inside the release may have let go already.
    if (m_objectRef == request.objectRef && HoldsScriptObject())
    {
        luaL_unref(L, LUA_REGISTRYINDEX, m_objectRef);
        m_objectRef = 0;
    }
}

bool CScriptBase::CallScriptHandler(const char* name, int resultCount, const std::function<int(lua_State*)>& push,
                                    const std::function<void(lua_State*)>& read)
{
    lua_State* L = ScriptState();
    if (!L || !HasScriptObject() || CScriptBudget::Instance().Exhausted())
        return false;
    HandlerRequest request{this, name, resultCount, &push, &read, false};
    if (lua_cpcall(L, &CallHandlerInState, &request) != 0)
    {
        LogConsoleMessage(lua_isstring(L, -1) ? lua_tostring(L, -1) : "calling a handler failed", LogScript,
                          LogError);
        lua_pop(L, 1);
        return false;
    }
    return request.answered;
}

int CScriptBase::FireScriptEvent(const char* name, std::initializer_list<CScriptBase*> args)
{
    lua_State* L = ScriptState();
    if (!L || !HasScriptObject())
        return 0;
    FireRequest request{this, name, args, 0};
    if (lua_cpcall(L, &FireInState, &request) != 0)
    {
        LogConsoleMessage(lua_isstring(L, -1) ? lua_tostring(L, -1) : "firing an event failed", LogScript,
                          LogError);
        lua_pop(L, 1);
    }
    return request.handled;
}
