// The script package "DB".
#include "database/DataBasePackage.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseNodeScript.h"
#include "database/DataBaseScriptBinding.h"
#include "script/ScriptPackageRegistry.h"

#include <lua.hpp>

// Built on the first call as a function-local static; Register hands this same object to the
// script package registry.
CDataBasePackage& CDataBasePackage::Instance()
{
    static CDataBasePackage package;
    return package;
}

void CDataBasePackage::Register()
{
    // The node binding is plugged into the database's script hook first, then this package object
    // is registered with the script package registry.
    CDataBaseScriptBinding::Instance().Install();
    CScriptPackageRegistry::Instance().RegisterPackageObject(Instance());
}

void CDataBasePackage::RegisterMethods(lua_State* L)
{
    static const CScriptMethod methods[] = {
        ScriptMethod<&CDataBasePackage::FindNode>("findNode"),
        ScriptMethod<&CDataBasePackage::CreateNode>("createNode"),
    };
    RegisterMethodList(L, methods);
}

int CDataBasePackage::FindNode(lua_State* L)
{
    // The path is read from the last argument, so with two arguments only the second one is used
    // as the path.
    const int last = lua_gettop(L);
    if (last == 0)
        return luaL_error(L, "Invalid parameter to findNode");
    // A path that is not a string (lua_isstring also accepts numbers) gives nil, not an error.
    if (!lua_isstring(L, last))
    {
        lua_pushnil(L);
        return 1;
    }
    // The false flag asks FindNode for the node at the path; PushNode pushes nil when none is
    // found.
    CDataBaseScriptBinding::Instance().PushNode(L, CampaignRoot().FindNode(lua_tostring(L, last), false));
    return 1;
}

int CDataBasePackage::CreateNode(lua_State* L)
{
    if (lua_gettop(L) == 0)
        return luaL_error(L, "No database node name specified in a call to createNode");
    if (!lua_isstring(L, 1))
        return luaL_error(L, "Invalid argument to createChild");
    // The second argument, the type name, may be absent or nil, but anything else that is not a
    // string is an error.
    if (!lua_isnoneornil(L, 2) && !lua_isstring(L, 2))
        return luaL_error(L, "Invalid argument to createNode");
    std::string path = lua_tostring(L, 1);
    CDataBaseNode& root = CampaignRoot();
    // An existing node at the path is returned as it is, and then the type argument is ignored.
    CDataBaseNode* node = root.FindNode(path, true);
    if (!node)
    {
        // Without a type argument, nullptr is passed to TypeFromScriptName.
        unsigned type =
            CDataBaseNodeScript::TypeFromScriptName(lua_isstring(L, 2) ? lua_tostring(L, 2) : nullptr);
        node = root.FindOrCreateNode(path, true, type);
        // A result equal to the campaign root itself is treated as a failure and pushes nil.
        if (node == &root)
            node = nullptr;
    }
    CDataBaseScriptBinding::Instance().PushNode(L, node);
    return 1;
}
