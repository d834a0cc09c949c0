// The script type "tokeninstance": the methods and events scripts see on a token.
#include "table/TokenInstance.h"

#include "database/DataBaseScriptBinding.h"
#include "net/IdentityManager.h"
#include "net/NetUser.h"
#include "render/ParseColor.h"
#include "table/TableNetwork.h"
#include "table/TokenContainer.h"
#include "table/TokenEventScope.h"

#include <cmath>
#include <cstring>
#include <lua.hpp>

namespace
{
// The integer part of a script number, or nothing for what cannot be a position.
bool Coordinate(lua_State* L, int index, int& out)
{
    // Numbers and numeric strings pass lua_isnumber; the value is truncated toward zero, so 12.9
    // becomes 12 and -3.5 becomes -3.
    if (!lua_isnumber(L, index))
        return false;
    double value = lua_tonumber(L, index);
    if (!CTokenInstance::IsSaneCoordinate(value))
        return false;
    out = static_cast<int>(value);
    return true;
}

// A method's setter may fire an event whose handler deletes the token or its picture: the
// token is kept until the method has returned, so that what the method does after the setter
// finds it marked, not freed.
template <auto Method> int KeptThunk(lua_State* L)
{
    CTokenEventScope scope;
    return scriptdetail::MethodThunk<Method>(L);
}

// Each method registered through this wrapper runs inside its own event scope.
template <auto Method> constexpr CScriptMethod TokenMethod(const char* name)
{
    return {name, &KeptThunk<Method>};
}
} // namespace

void CTokenInstance::RegisterMethods(lua_State* L)
{
    // Built once; each entry pairs the name scripts call with the member it runs.
    static const CScriptMethod methods[] = {
        TokenMethod<&CTokenInstance::ScriptDelete>("delete"),
        TokenMethod<&CTokenInstance::ScriptGetPosition>("getPosition"),
        TokenMethod<&CTokenInstance::ScriptSetPosition>("setPosition"),
        TokenMethod<&CTokenInstance::ScriptAddUnderlay>("addUnderlay"),
        TokenMethod<&CTokenInstance::ScriptRemoveAllUnderlays>("removeAllUnderlays"),
        TokenMethod<&CTokenInstance::ScriptGetScale>("getScale"),
        TokenMethod<&CTokenInstance::ScriptSetScale>("setScale"),
        TokenMethod<&CTokenInstance::ScriptIsActivable>("isActivable"),
        TokenMethod<&CTokenInstance::ScriptSetActivable>("setActivable"),
        TokenMethod<&CTokenInstance::ScriptIsActive>("isActive"),
        TokenMethod<&CTokenInstance::ScriptSetActive>("setActive"),
        TokenMethod<&CTokenInstance::ScriptSetName>("setName"),
        TokenMethod<&CTokenInstance::ScriptGetName>("getName"),
        TokenMethod<&CTokenInstance::ScriptGetId>("getId"),
        TokenMethod<&CTokenInstance::ScriptGetContainerNode>("getContainerNode"),
        TokenMethod<&CTokenInstance::ScriptIsTargetable>("isTargetable"),
        TokenMethod<&CTokenInstance::ScriptSetTargetable>("setTargetable"),
        TokenMethod<&CTokenInstance::ScriptIsModifiable>("isModifiable"),
        TokenMethod<&CTokenInstance::ScriptSetModifiable>("setModifiable"),
        TokenMethod<&CTokenInstance::ScriptIsTargeted>("isTargeted"),
        TokenMethod<&CTokenInstance::ScriptIsTargetedByIdentity>("isTargetedByIdentity"),
        TokenMethod<&CTokenInstance::ScriptGetTargetingIdentities>("getTargetingIdentities"),
        TokenMethod<&CTokenInstance::ScriptSetTarget>("setTarget"),
        TokenMethod<&CTokenInstance::ScriptIsVisible>("isVisible"),
        TokenMethod<&CTokenInstance::ScriptSetVisible>("setVisible"),
        TokenMethod<&CTokenInstance::ScriptGetOwner>("getOwner"),
        TokenMethod<&CTokenInstance::ScriptSetOwner>("setOwner"),
        TokenMethod<&CTokenInstance::ScriptGetPrototype>("getPrototype"),
    };
    RegisterMethodList(L, methods);
}

void CTokenInstance::DeclareEvents(lua_State* L)
{
    for (const char* name : {"onDelete", "onTargetUpdate", "onActivation", "onMove"})
        DeclareEvent(L, name);
}

int CTokenInstance::ScriptDelete(lua_State*)
{
    if (m_deleted || !m_container)
        return 0;
    // The token is invalidated before the container deletes it; an already deleted token, or one
    // without a container, is left alone.
    Invalidate();
    m_container->DeleteToken(m_id, false);
    return 0;
}

int CTokenInstance::ScriptGetPosition(lua_State* L)
{
    // The token's own position, not the end of a pending move.
    lua_pushinteger(L, m_position.x);
    lua_pushinteger(L, m_position.y);
    return 2;
}

int CTokenInstance::ScriptSetPosition(lua_State* L)
{
    int x = 0, y = 0;
    // A position no picture could hold is refused, not cut.
    if (!Coordinate(L, 1, x) || !Coordinate(L, 2, y))
        return luaL_error(L, "Invalid parameter(s) to setPosition");
    // A script's position replaces any pending move, unless the setter deleted the token.
    SetPosition(x, y, false);
    if (!m_deleted)
        ClearPendingMove();
    return 0;
}

int CTokenInstance::ScriptAddUnderlay(lua_State* L)
{
    if (TableAsksHost())
        return luaL_error(L, "addUnderlay failed: no privileges");
    if (!lua_isnumber(L, 1) || !lua_isstring(L, 2))
        return luaL_error(L, "Invalid parameter(s) to addUnderlay");
    // The script's number is doubled before it is stored, so 1.5 becomes 3; infinite, NaN or too
    // large values are refused.
    double size = lua_tonumber(L, 1) * 2.0;
    if (!std::isfinite(size) || std::fabs(size) > kMaxCoordinate)
        return luaL_error(L, "Invalid parameter(s) to addUnderlay");
    TokenUnderlay underlay;
    underlay.size = static_cast<int32_t>(size);
    underlay.colour = ParseColor(lua_tostring(L, 2));
    // Flags are found as substrings: "hover" sets bit 1 and "gmonly" bit 2, both may be set and
    // other text is ignored; with no string the default flags stay.
    if (const char* flags = lua_isstring(L, 3) ? lua_tostring(L, 3) : nullptr)
        underlay.flags = (std::strstr(flags, "hover") ? 1 : 0) | (std::strstr(flags, "gmonly") ? 2 : 0);
    if (!AddUnderlay(underlay))
        return luaL_error(L, "addUnderlay failed: too many underlays");
    SendUpdate(TokenUpdateUnderlays, nullptr);
    Invalidate();
    return 0;
}

int CTokenInstance::ScriptRemoveAllUnderlays(lua_State*)
{
    // An empty list replaces every underlay, with local clear.
    SetUnderlays({}, false);
    return 0;
}

int CTokenInstance::ScriptGetScale(lua_State* L)
{
    lua_pushnumber(L, m_scale);
    return 1;
}

int CTokenInstance::ScriptSetScale(lua_State* L)
{
    // Only the last argument is read, so extra leading arguments are ignored.
    const int last = lua_gettop(L);
    if (last < 1 || !lua_isnumber(L, last) || !IsSaneScale(lua_tonumber(L, last)))
        return luaL_error(L, "Invalid parameter(s) to setScale");
    SetScale(static_cast<float>(lua_tonumber(L, last)), false);
    return 0;
}

int CTokenInstance::ScriptIsActivable(lua_State* L)
{
    lua_pushboolean(L, m_activable);
    return 1;
}

int CTokenInstance::ScriptSetActivable(lua_State* L)
{
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Invalid argument to setActivable");
    if (TableAsksHost())
        return luaL_error(L, "Could not set token activability flag");
    // The flag is only stored; nothing is sent from here.
    m_activable = lua_toboolean(L, 1) != 0;
    return 0;
}

int CTokenInstance::ScriptIsActive(lua_State* L)
{
    lua_pushboolean(L, m_active);
    return 1;
}

int CTokenInstance::ScriptSetActive(lua_State* L)
{
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Invalid argument to setActive");
    if (TableAsksHost() || !m_activable)
        return luaL_error(L, "Could not set token activation state");
    // Activation is set through SetTarget with the empty id, and only for an activable token on
    // the host.
    SetTarget(std::string(), lua_toboolean(L, 1) != 0, false);
    return 0;
}

int CTokenInstance::ScriptSetName(lua_State* L)
{
    const int last = lua_gettop(L);
    size_t length = 0;
    // lua_tolstring also takes a number, turning it into its text; the length keeps embedded zero
    // bytes in the name.
    const char* text = last >= 1 ? lua_tolstring(L, last, &length) : nullptr;
    if (!text)
        return luaL_error(L, "Invalid parameter(s) to setName");
    SetName(std::string(text, length), false);
    return 0;
}

int CTokenInstance::ScriptGetName(lua_State* L)
{
    lua_pushlstring(L, m_name.data(), m_name.size());
    return 1;
}

int CTokenInstance::ScriptGetId(lua_State* L)
{
    lua_pushinteger(L, m_id);
    return 1;
}

int CTokenInstance::ScriptGetContainerNode(lua_State* L)
{
    CDataBaseScriptBinding::Instance().PushNode(L, m_container ? m_container->GetNode() : nullptr);
    return 1;
}

int CTokenInstance::ScriptIsTargetable(lua_State* L)
{
    lua_pushboolean(L, m_targetable);
    return 1;
}

int CTokenInstance::ScriptSetTargetable(lua_State* L)
{
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Invalid argument to setTargetable");
    if (TableAsksHost())
        return luaL_error(L, "Could not set token targetability flag");
    SetTargetable(lua_toboolean(L, 1) != 0, false);
    return 0;
}

int CTokenInstance::ScriptIsModifiable(lua_State* L)
{
    lua_pushboolean(L, m_modifiable);
    return 1;
}

int CTokenInstance::ScriptSetModifiable(lua_State* L)
{
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Invalid argument to setModifiable");
    if (TableAsksHost())
        return luaL_error(L, "Could not set token modify flag");
    SetModifiable(lua_toboolean(L, 1) != 0, false);
    return 0;
}

int CTokenInstance::ScriptIsTargeted(lua_State* L)
{
    lua_pushboolean(L, !m_targets.empty());
    return 1;
}

int CTokenInstance::ScriptIsTargetedByIdentity(lua_State* L)
{
    CIdentity* current = IdentityManager().CurrentIdentity();
    // Without a current identity the method returns no value; with no string argument it asks
    // about the current identity.
    if (!current)
        return 0;
    std::string id = lua_isstring(L, 1) ? lua_tostring(L, 1) : current->id;
    lua_pushboolean(L, m_targets.count(id) != 0);
    return 1;
}

int CTokenInstance::ScriptGetTargetingIdentities(lua_State* L)
{
    // A 1-based array of the targeting ids in the set's sorted order.
    lua_createtable(L, static_cast<int>(m_targets.size()), 0);
    int index = 1;
    for (const std::string& id : m_targets)
    {
        lua_pushstring(L, id.c_str());
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int CTokenInstance::ScriptSetTarget(lua_State* L)
{
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Invalid argument to setTarget");
    if (!m_targetable)
        return luaL_error(L, "Could not set token activation state");
    // With no string second argument the local user's name is used; ids longer than
    // kMaxIdentityLength are refused.
    std::string id = lua_isstring(L, 2) ? lua_tostring(L, 2) : LocalUserName();
    if (id.size() > kMaxIdentityLength)
        return luaL_error(L, "Invalid argument to setTarget");
    SetTarget(id, lua_toboolean(L, 1) != 0, false);
    return 0;
}

int CTokenInstance::ScriptIsVisible(lua_State* L)
{
    lua_pushboolean(L, m_visible);
    // Two values: the visibility, then the visibility again when it is locked, or nil when the
    // mask decides it.
    if (m_visibilityLocked)
        lua_pushboolean(L, m_visible);
    else
        lua_pushnil(L);
    return 2;
}

int CTokenInstance::ScriptSetVisible(lua_State* L)
{
    // An explicit nil hands the visibility back to the mask; no argument at all locks it
    // invisible.
    if (lua_gettop(L) >= 1 && lua_isnil(L, 1))
        SetVisibility(m_visible, false, false);
    else
        SetVisibility(lua_gettop(L) >= 1 && lua_toboolean(L, 1), true, false);
    return 0;
}

int CTokenInstance::ScriptGetOwner(lua_State* L)
{
    // Only the host knows who owns a token.
    if (TableAsksHost())
        return luaL_error(L, "Could not get token owner");
    // An unowned token reports nil rather than an empty string.
    if (m_ownerIdentity.empty())
        lua_pushnil(L);
    else
        lua_pushlstring(L, m_ownerIdentity.data(), m_ownerIdentity.size());
    return 1;
}

int CTokenInstance::ScriptSetOwner(lua_State* L)
{
    if (TableAsksHost())
        return luaL_error(L, "Could not set token owner");
    // An identity id, or nothing (nil or "") to take the token back.
    std::string id;
    if (lua_gettop(L) >= 1 && !lua_isnil(L, 1))
    {
        // Only real strings are accepted; a number is refused, though lua_tolstring would convert
        // it.
        if (lua_type(L, 1) != LUA_TSTRING)
            return luaL_error(L, "Invalid argument to setOwner");
        size_t length = 0;
        const char* text = lua_tolstring(L, 1, &length);
        id.assign(text, length);
        if (!id.empty() && !CIdentityManager::IsPlainId(id))
            return luaL_error(L, "Invalid argument to setOwner");
    }
    // An empty id gives the token back, clearing the owner.
    SetOwner(id, false);
    return 0;
}

int CTokenInstance::ScriptGetPrototype(lua_State* L)
{
    // The prototype's name as stored on the token.
    lua_pushlstring(L, m_prototypeName.data(), m_prototypeName.size());
    return 1;
}
