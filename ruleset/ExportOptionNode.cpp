// Building the option tree of a module export from a script's option table.
#include "ruleset/ExportOptionNode.h"

#include <lua.hpp>
#include <tuple>

namespace
{
int Absolute(lua_State* L, int index)
{
    // A negative index is made absolute so that later pushes do not shift it; for example, with 3
    // values on the stack, -1 becomes 3. Pseudo-indexes at or below LUA_REGISTRYINDEX stay as they
    // are.
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}
} // namespace

bool SExportCategory::operator<(const SExportCategory& other) const
{
    return std::tie(baseIcon, decalIcon, name, mergeId) <
           std::tie(other.baseIcon, other.decalIcon, other.name, other.mergeId);
}

void CExportOptionNode::AddTable(lua_State* L, int index)
{
    index = Absolute(L, index);
    lua_pushnil(L);
    while (lua_next(L, index))
    {
        // Non-string keys are ignored, and the value at the top of the stack is passed by its
        // absolute index.
        if (lua_type(L, -2) == LUA_TSTRING)
            AddEntry(lua_tostring(L, -2), L, lua_gettop(L));
        // Popping only the value leaves the key in place for lua_next's next step.
        lua_pop(L, 1);
    }
}

void CExportOptionNode::AddEntry(const std::string& path, lua_State* L, int index)
{
    if (path.empty())
    {
        ApplyOptions(L, index);
        return;
    }
    size_t dot = path.find('.');
    std::string first = path.substr(0, dot);
    // Empty segments end the walk; "a..b" reaches child "a" and then stops, so no options are
    // applied at all.
    if (first.empty())
        return;
    // Segments are cut at 255 bytes, so two names that share their first 255 bytes land in the
    // same child.
    if (first.size() > 255)
        first.resize(255);
    std::string rest = dot == std::string::npos ? std::string() : path.substr(dot + 1);
    children[first].AddEntry(rest, L, index);
}

namespace
{
bool FieldString(lua_State* L, int table, const char* key, std::string& out)
{
    lua_getfield(L, table, key);
    bool isString = lua_type(L, -1) == LUA_TSTRING;
    if (isString)
        out = lua_tostring(L, -1);
    lua_pop(L, 1);
    return isString;
}

void FieldInt(lua_State* L, int table, const char* key, int& out)
{
    lua_getfield(L, table, key);
    if (lua_type(L, -1) == LUA_TNUMBER)
        out = int(lua_tonumber(L, -1));
    lua_pop(L, 1);
}
} // namespace

void CExportOptionNode::ApplyOptions(lua_State* L, int index)
{
    index = Absolute(L, index);
    int type = lua_type(L, index);
    // A string or number is itself the source path; lua_tostring gives a number's text.
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
    {
        sourcePath = lua_tostring(L, index);
        return;
    }
    if (type != LUA_TTABLE)
        return;
    FieldString(L, index, "import", sourcePath);

    lua_getfield(L, index, "createlink");
    if (lua_istable(L, -1))
    {
        int links = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, links))
        {
            if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1))
            {
                SExportLink link;
                int entry = lua_gettop(L);
                if (FieldString(L, entry, "class", link.className) &&
                    FieldString(L, entry, "recordname", link.recordName))
                {
                    FieldString(L, entry, "module", link.module);
                    this->links[lua_tostring(L, -2)] = link;
                }
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);

    lua_getfield(L, index, "createstring");
    if (lua_istable(L, -1))
    {
        int table = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, table))
        {
            if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING)
                strings[lua_tostring(L, -2)] = lua_tostring(L, -1);
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);

    lua_getfield(L, index, "category");
    if (lua_istable(L, -1))
    {
        int table = lua_gettop(L);
        // Any category table marks the node as categorised, even an empty one, which keeps the
        // default fields.
        categorised = true;
        FieldString(L, table, "name", category.name);
        FieldString(L, table, "mergeid", category.mergeId);
        FieldInt(L, table, "base", category.baseIcon);
        FieldInt(L, table, "decal", category.decalIcon);
    }
    lua_pop(L, 1);

    lua_getfield(L, index, "static");
    // Any truthy value, not only true, makes the place static.
    if (lua_toboolean(L, -1))
        isStatic = true;
    lua_pop(L, 1);
}
