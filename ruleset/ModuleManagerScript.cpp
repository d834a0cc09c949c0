// The script methods and events of the package "Module", and the module export.
#include "ruleset/ModuleManager.h"

#include "database/DataBaseImportInfo.h"
#include "database/DataFileContext.h"
#include "database/NameGuard.h"
#include "net/ProgramMode.h"
#include "platform/ConsoleLog.h"
#include "ruleset/DataBaseExportInfo.h"
#include "ruleset/ExportOptionNode.h"
#include "script/ScriptMethod.h"

#include <lua.hpp>
#include <memory>

namespace
{
// The module name is the last argument.
bool LastName(lua_State* L, std::string& name)
{
    // The name is read from the top of the stack, so any arguments before it are ignored;
    // lua_isstring also accepts a number, which lua_tostring turns into its text.
    int top = lua_gettop(L);
    if (top < 1 || !lua_isstring(L, top))
        return false;
    name = lua_tostring(L, top);
    return true;
}

// True for an absent or nil argument as well as for one of the given type, so trailing optional
// arguments may be left out.
bool IsOptional(lua_State* L, int index, int type)
{
    return lua_isnoneornil(L, index) || lua_type(L, index) == type;
}
} // namespace

void CModuleManager::RegisterMethods(lua_State* L)
{
    static const CScriptMethod methods[] = {
        ScriptMethod<&CModuleManager::ScriptActivate>("activate"),
        ScriptMethod<&CModuleManager::ScriptDeactivate>("deactivate"),
        ScriptMethod<&CModuleManager::ScriptGetModules>("getModules"),
        ScriptMethod<&CModuleManager::ScriptGetModuleInfo>("getModuleInfo"),
        ScriptMethod<&CModuleManager::ScriptSetModulePermissions>("setModulePermissions"),
        ScriptMethod<&CModuleManager::ScriptExport>("export"),
    };
    RegisterMethodList(L, methods);
}

void CModuleManager::DeclareEvents(lua_State* L)
{
    for (const char* event :
         {"onModuleAdded", "onModuleRemoved", "onModuleUpdated", "onActivationRequested", "onUnloadedReference"})
        DeclareEvent(L, event);
}

int CModuleManager::ScriptActivate(lua_State* L)
{
    std::string name;
    if (!LastName(L, name))
        return 0;
    // On the host the module is activated at once; elsewhere the call only requests activation,
    // and the script gets no result either way.
    if (ActsAsHost())
        Activate(name);
    else
        RequestActivation(name);
    return 0;
}

int CModuleManager::ScriptDeactivate(lua_State* L)
{
    std::string name;
    // A missing or non-string name does nothing; byScript is passed as true for every script call.
    if (LastName(L, name))
        Deactivate(name, true);
    return 0;
}

int CModuleManager::ScriptGetModules(lua_State* L)
{
    lua_newtable(L);
    int index = 1;
    const bool host = FilesOnHost();
    for (const auto& [name, module] : m_modules)
    {
        // The host lists every record; elsewhere a module is listed when it is installed with part
        // flag 2 set, or when its permission is allow or autoload. Names come as a 1-based array
        // in the map's sorted order.
        bool listed = host || (module.installed && (module.partFlags & 2)) || module.permission == ModuleAllow ||
                      module.permission == ModuleAutoload;
        if (!listed)
            continue;
        lua_pushstring(L, name.c_str());
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int CModuleManager::ScriptGetModuleInfo(lua_State* L)
{
    std::string name;
    // Nil for a missing name argument as well as for a name Find does not return.
    CModuleInfo* module = LastName(L, name) ? Find(name) : nullptr;
    if (!module)
    {
        lua_pushnil(L);
        return 1;
    }
    lua_newtable(L);
    lua_pushstring(L, module->name.c_str());
    lua_setfield(L, -2, "name");
    lua_pushstring(L, module->author.c_str());
    lua_setfield(L, -2, "author");
    lua_pushboolean(L, module->installed);
    lua_setfield(L, -2, "installed");
    lua_pushboolean(L, module->loading);
    lua_setfield(L, -2, "loading");
    lua_pushboolean(L, module->pending);
    lua_setfield(L, -2, "loadpending");
    // The loaded field reflects only the client-loaded bit of loadState, while loading and
    // loadpending come from their own flags.
    lua_pushboolean(L, (module->loadState & kModuleClientLoaded) != 0);
    lua_setfield(L, -2, "loaded");
    // Any other permission value, including no permission, is reported as none.
    const char* permission = module->permission == ModuleDisallow  ? "disallow"
                             : module->permission == ModuleAllow    ? "allow"
                             : module->permission == ModuleAutoload ? "autoload"
                                                                    : "none";
    lua_pushstring(L, permission);
    lua_setfield(L, -2, "permission");
    return 1;
}

int CModuleManager::ScriptSetModulePermissions(lua_State* L)
{
    // luaL_error raises a script error and does not return, so permissions change only where
    // FilesOnHost holds.
    if (!FilesOnHost())
        return luaL_error(L, "no permission to call setModulePermissions");
    int top = lua_gettop(L);
    // The last three arguments are name, allow and autoload; with fewer than three or no name
    // string the call does nothing. lua_toboolean reads nil and false as false and anything else
    // as true.
    if (top < 3 || !lua_isstring(L, top - 2))
        return 0;
    SetPermissions(lua_tostring(L, top - 2), lua_toboolean(L, top - 1), lua_toboolean(L, top));
    return 0;
}

int CModuleManager::ScriptExport(lua_State* L)
{
    // The arguments are name, file and a third string, three optional part tables, an optional
    // table of token names and an optional thumbnail path; the name may also be a number, the
    // others must be real strings.
    if (!lua_isstring(L, 1) || lua_type(L, 2) != LUA_TSTRING || lua_type(L, 3) != LUA_TSTRING ||
        !IsOptional(L, 4, LUA_TTABLE) || !IsOptional(L, 5, LUA_TTABLE) || !IsOptional(L, 6, LUA_TTABLE) ||
        !IsOptional(L, 7, LUA_TTABLE) || !IsOptional(L, 8, LUA_TSTRING))
        return luaL_error(L, "Invalid parameter(s) to export");
    size_t nameLength = 0, fileLength = 0;
    // Taking the length keeps any zero byte inside the strings, so the guard below sees the whole
    // text rather than a prefix.
    const char* nameText = lua_tolstring(L, 1, &nameLength);
    const char* fileText = lua_tolstring(L, 2, &fileLength);
    std::string name(nameText, nameLength);
    std::string file(fileText, fileLength);
    // Both become file names on every side that reads the archive, and the name travels in
    // the module messages: a short single name each, whole (a zero byte would cut it).
    if (!GuardSingleName(file, "module file") || !GuardSingleName(name, "module") ||
        name.size() > CDataBaseImportInfo::kMaxNameLength)
    {
        // Only the length refusal is logged here, with the name cut to 40 characters in the
        // message.
        if (name.size() > CDataBaseImportInfo::kMaxNameLength)
            LogConsoleFormat(LogRuntime, LogError,
                             "Refused module name '%.40s...': longer than %zu characters", name.c_str(),
                             CDataBaseImportInfo::kMaxNameLength);
        lua_pushboolean(L, 0);
        return 1;
    }
    // Each of arguments 4 to 6 that is a table becomes one option tree; an absent one stays null
    // and reaches WriteParts as null.
    std::unique_ptr<CExportOptionNode> trees[3];
    for (int part = 0; part < 3; ++part)
        if (lua_istable(L, 4 + part))
        {
            trees[part] = std::make_unique<CExportOptionNode>();
            trees[part]->AddTable(L, 4 + part);
        }
    std::set<std::string> tokenNames;
    if (lua_istable(L, 7))
    {
        // Pushing nil starts lua_next at the first key; values that are not strings are skipped
        // and the set drops duplicate names.
        lua_pushnil(L);
        while (lua_next(L, 7))
        {
            if (lua_type(L, -1) == LUA_TSTRING)
                tokenNames.insert(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }
    CDataBaseExportInfo exporter;
    exporter.SetTarget(file, name, lua_tostring(L, 3));
    exporter.SetTokenNames(tokenNames);
    bool failed = exporter.WriteDefinition() != 0;
    if (!failed)
    {
        // When the definition was written, parts, token images and thumbnail are each attempted
        // even after an earlier one failed, and any failure is kept; a failed definition skips all
        // of them.
        failed = exporter.WriteParts(trees[0].get(), trees[1].get(), trees[2].get()) != 0;
        failed = exporter.AddTokenImages() != 0 || failed;
        if (lua_type(L, 8) == LUA_TSTRING)
            failed = exporter.AddPicture(lua_tostring(L, 8), "thumbnail.png") != 0 || failed;
    }
    // Commit runs only when nothing failed, so the script gets true only when every step, Commit
    // included, returned 0.
    failed = failed || exporter.Commit() != 0;
    lua_pushboolean(L, !failed);
    return 1;
}
