// The script type "dragdata": the methods scripts call on a drag payload.
#include "desktop/DragDropToken.h"

#include "database/DataBaseNode.h"
#include "database/DataBaseNodeScript.h"
#include "database/DataBaseScriptBinding.h"
#include "ruleset/TokenPrototype.h"
#include "script/ScriptObject.h"

#include <cmath>
#include <lua.hpp>

namespace
{
// Checks the Lua type exactly instead of using lua_isstring, so a number argument does not count
// as text here.
bool IsText(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TSTRING;
}
} // namespace

void CDragDropToken::RegisterMethods(lua_State* L)
{
    // The table is a function-local static, so it is built on the first registration and reused by
    // every later one.
    static const CScriptMethod methods[] = {
        ScriptMethod<&CDragDropToken::ScriptGetType>("getType"),
        ScriptMethod<&CDragDropToken::ScriptSetType>("setType"),
        ScriptMethod<&CDragDropToken::ScriptIsType>("isType"),
        ScriptMethod<&CDragDropToken::ScriptResetType>("resetType"),
        ScriptMethod<&CDragDropToken::ScriptCreateBaseData>("createBaseData"),
        ScriptMethod<&CDragDropToken::ScriptReset>("reset"),
        ScriptMethod<&CDragDropToken::ScriptSetNumberData>("setNumberData"),
        ScriptMethod<&CDragDropToken::ScriptGetNumberData>("getNumberData"),
        ScriptMethod<&CDragDropToken::ScriptSetStringData>("setStringData"),
        ScriptMethod<&CDragDropToken::ScriptGetStringData>("getStringData"),
        ScriptMethod<&CDragDropToken::ScriptSetShortcutData>("setShortcutData"),
        ScriptMethod<&CDragDropToken::ScriptGetShortcutData>("getShortcutData"),
        ScriptMethod<&CDragDropToken::ScriptSetCustomData>("setCustomData"),
        ScriptMethod<&CDragDropToken::ScriptGetCustomData>("getCustomData"),
        ScriptMethod<&CDragDropToken::ScriptSetDescription>("setDescription"),
        ScriptMethod<&CDragDropToken::ScriptGetDescription>("getDescription"),
        ScriptMethod<&CDragDropToken::ScriptGetDatabaseNode>("getDatabaseNode"),
        ScriptMethod<&CDragDropToken::ScriptSetDatabaseNode>("setDatabaseNode"),
        ScriptMethod<&CDragDropToken::ScriptAddDie>("addDie"),
        ScriptMethod<&CDragDropToken::ScriptGetDieList>("getDieList"),
        ScriptMethod<&CDragDropToken::ScriptSetDieList>("setDieList"),
        ScriptMethod<&CDragDropToken::ScriptSetIcon>("setIcon"),
        ScriptMethod<&CDragDropToken::ScriptGetSlot>("getSlot"),
        ScriptMethod<&CDragDropToken::ScriptSetSlot>("setSlot"),
        ScriptMethod<&CDragDropToken::ScriptNextSlot>("nextSlot"),
        ScriptMethod<&CDragDropToken::ScriptGetSlotCount>("getSlotCount"),
        ScriptMethod<&CDragDropToken::ScriptGetTokenData>("getTokenData"),
        ScriptMethod<&CDragDropToken::ScriptSetTokenData>("setTokenData"),
        ScriptMethod<&CDragDropToken::ScriptDisableHotkeying>("disableHotkeying"),
        ScriptMethod<&CDragDropToken::ScriptRevealDice>("revealDice"),
    };
    RegisterMethodList(L, methods);
}

int CDragDropToken::ScriptGetType(lua_State* L)
{
    // Reads the type of the current layer, not this object's own type, so after isType has moved
    // to a base-data layer, getType reports that layer's type.
    lua_pushstring(L, Current()->m_type.c_str());
    return 1;
}

int CDragDropToken::ScriptSetType(lua_State* L)
{
    if (!IsText(L, 1))
        return luaL_error(L, "Invalid argument to setType");
    SetType(lua_tostring(L, 1));
    return 0;
}

int CDragDropToken::ScriptIsType(lua_State* L)
{
    // A non-text argument pushes false without reaching SelectType, because the && stops at the
    // first test.
    lua_pushboolean(L, IsText(L, 1) && SelectType(lua_tostring(L, 1)));
    return 1;
}

int CDragDropToken::ScriptResetType(lua_State*)
{
    ResetType();
    return 0;
}

int CDragDropToken::ScriptCreateBaseData(lua_State* L)
{
    // The argument may be absent, nil or text; anything else raises an error.
    if (!lua_isnoneornil(L, 1) && !IsText(L, 1))
        return luaL_error(L, "Invalid argument to createBaseData");
    // The new layer follows the current layer, not necessarily this object, and its script object
    // is what the script gets back.
    CDragDropToken* layer = Current()->CreateBaseData();
    if (IsText(L, 1))
        layer->SetType(lua_tostring(L, 1));
    layer->PushScriptObject();
    return 1;
}

int CDragDropToken::ScriptReset(lua_State*)
{
    Reset();
    return 0;
}

int CDragDropToken::ScriptSetNumberData(lua_State* L)
{
    // The count is checked first so that a call with no arguments gets its own message;
    // luaL_checknumber still rejects a value that is neither a number nor numeric text.
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Argument missing for setNumberData");
    // Narrowed to float, so a large or very precise value changes: 16777217 is stored as 16777216.
    SetNumberData(static_cast<float>(luaL_checknumber(L, 1)));
    return 0;
}

int CDragDropToken::ScriptGetNumberData(lua_State* L)
{
    // Scripts always get the non-raw reading; the hot key bar's roll asks for the raw one.
    lua_pushnumber(L, GetNumberData(false));
    return 1;
}

int CDragDropToken::ScriptSetStringData(lua_State* L)
{
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Argument missing for setStringData");
    // nil is passed on as a null pointer; a number is accepted by luaL_checkstring and stored as
    // its text.
    SetStringData(lua_isnil(L, 1) ? nullptr : luaL_checkstring(L, 1));
    return 0;
}

int CDragDropToken::ScriptGetStringData(lua_State* L)
{
    const std::string* text = GetStringData();
    if (text)
        lua_pushlstring(L, text->data(), text->size());
    else
        lua_pushnil(L);
    return 1;
}

int CDragDropToken::ScriptSetShortcutData(lua_State* L)
{
    if (lua_gettop(L) < 2)
        return luaL_error(L, "Argument(s) missing for setShortcutData");
    SetShortcutData(luaL_checkstring(L, 1), luaL_checkstring(L, 2));
    return 0;
}

int CDragDropToken::ScriptGetShortcutData(lua_State* L)
{
    const auto* shortcut = GetShortcutData();
    // With no shortcut in the slot the call returns no values at all, not nil; otherwise it
    // returns the window class and the record path as two results.
    if (!shortcut)
        return 0;
    lua_pushstring(L, shortcut->first.c_str());
    lua_pushstring(L, shortcut->second.c_str());
    return 2;
}

int CDragDropToken::ScriptSetCustomData(lua_State* L)
{
    // Exactly one argument, so the value SetCustomData takes from the top of the stack is the one
    // the script passed.
    if (lua_gettop(L) != 1)
        return luaL_error(L, "Invalid argument to setCustomData");
    SetCustomData(L);
    return 0;
}

int CDragDropToken::ScriptGetCustomData(lua_State* L)
{
    PushCustomData(L);
    return 1;
}

int CDragDropToken::ScriptSetDescription(lua_State* L)
{
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Argument missing for setDescription");
    SetDescription(lua_isnil(L, 1) ? nullptr : luaL_checkstring(L, 1));
    return 0;
}

int CDragDropToken::ScriptGetDescription(lua_State* L)
{
    lua_pushstring(L, GetDescription().c_str());
    return 1;
}

int CDragDropToken::ScriptGetDatabaseNode(lua_State* L)
{
    CDataBaseScriptBinding::Instance().PushNode(L, GetDatabaseNode());
    return 1;
}

int CDragDropToken::ScriptSetDatabaseNode(lua_State* L)
{
    // With no argument at all the nil test does not match, so the call falls through to the text
    // and object tests.
    if (lua_gettop(L) >= 1 && lua_isnil(L, 1))
        SetDatabaseNodePath(nullptr);
    else if (IsText(L, 1))
        SetDatabaseNodePath(lua_tostring(L, 1));
    else if (auto* node = GetScriptArgument<CDataBaseNodeScript>(L, 1, "databasenode"))
        SetDatabaseNode(node->GetNode());
    else
        return luaL_error(L, "Invalid argument to setDatabaseNode");
    return 0;
}

int CDragDropToken::ScriptAddDie(lua_State* L)
{
    if (!IsText(L, 1))
        return luaL_error(L, "Invalid argument to addDie");
    AddDie(lua_tostring(L, 1));
    return 0;
}

int CDragDropToken::ScriptGetDieList(lua_State* L)
{
    const std::vector<std::string>& dice = GetDieList();
    // An empty slot returns nothing; otherwise a 1-based array of tables with a "type" field and,
    // where the slot has a result at that position, a "result" field, so three dice with two
    // results give a third entry without a result.
    if (dice.empty())
        return 0;
    const std::vector<int>& results = GetDiceResults();
    lua_createtable(L, static_cast<int>(dice.size()), 0);
    for (size_t i = 0; i < dice.size(); ++i)
    {
        lua_createtable(L, 0, 2);
        lua_pushstring(L, dice[i].c_str());
        lua_setfield(L, -2, "type");
        if (i < results.size())
        {
            lua_pushinteger(L, results[i]);
            lua_setfield(L, -2, "result");
        }
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int CDragDropToken::ScriptSetDieList(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    CDragDropToken& layer = Layer();
    // The slot's results are dropped together with its dice so that old results are not paired
    // with the new list.
    layer.m_dice.erase(layer.m_slot);
    layer.m_results.erase(layer.m_slot);
    // lua_objlen gives the array border, so entries after a hole in the table may not be read;
    // non-text entries are skipped, and AddDie keeps to its per-slot cap.
    const int count = static_cast<int>(lua_objlen(L, 1));
    for (int i = 1; i <= count; ++i)
    {
        lua_rawgeti(L, 1, i);
        if (IsText(L, -1))
            AddDie(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    return 0;
}

int CDragDropToken::ScriptSetIcon(lua_State* L)
{
    if (lua_gettop(L) < 1)
        return luaL_error(L, "Argument missing for setIcon");
    SetIcon(lua_isnil(L, 1) ? nullptr : luaL_checkstring(L, 1));
    return 0;
}

int CDragDropToken::ScriptGetSlot(lua_State* L)
{
    // Scripts count slots from 1: index 0 is reported as 1.
    lua_pushinteger(L, m_slot + 1);
    return 1;
}

int CDragDropToken::ScriptSetSlot(lua_State* L)
{
    // Truncated, then shifted to a 0-based index: 3.7 gives 3 and index 2; 0.5 gives -1 and 1025
    // gives 1024, and both return false.
    double number = std::trunc(luaL_checknumber(L, 1)) - 1;
    // Compared as a double: a huge or non-finite number never reaches an integer.
    bool ok = std::isfinite(number) && number >= 0 && number < kMaxSlots && SetSlot(static_cast<int>(number));
    lua_pushboolean(L, ok);
    return 1;
}

int CDragDropToken::ScriptNextSlot(lua_State* L)
{
    // Moves only onto a slot that already exists: with three slots, slot index 1 moves to 2, while
    // index 2 returns false and stays put.
    bool ok = m_slot + 1 < GetSlotCount() && SetSlot(m_slot + 1);
    lua_pushboolean(L, ok);
    return 1;
}

int CDragDropToken::ScriptGetSlotCount(lua_State* L)
{
    lua_pushinteger(L, GetSlotCount());
    return 1;
}

int CDragDropToken::ScriptGetTokenData(lua_State* L)
{
    const std::string* name = GetTokenPrototypeName();
    // A name kept without a prototype (its module not loaded) reads as nil.
    if (name && GetTokenPrototype())
        lua_pushstring(L, name->c_str());
    else
        lua_pushnil(L);
    // Token instances get their script objects with the maps.
    lua_pushnil(L);
    return 2;
}

int CDragDropToken::ScriptSetTokenData(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    // A module's picture that is not registered yet is read from its archive.
    if (CTokenPrototypeRef prototype = AcquireTokenPrototype(name))
        SetTokenPrototype(prototype);
    return 0;
}

int CDragDropToken::ScriptDisableHotkeying(lua_State* L)
{
    // lua_toboolean treats an absent or nil argument as false and any other value, 0 included, as
    // true.
    SetRefuseHotKeys(lua_toboolean(L, 1) != 0);
    return 0;
}

int CDragDropToken::ScriptRevealDice(lua_State* L)
{
    // Same truth rule as disableHotkeying: only nil, false or no argument turns the flag off.
    m_revealDice = lua_toboolean(L, 1) != 0;
    return 0;
}
