// One place of a module export's option tree, built from a script's option table:
// the node exported there, the links and strings added, the static flag and the category.
#pragma once

#include <map>
#include <string>

struct lua_State;

struct SExportLink
{
    std::string className;
    std::string recordName;
    std::string module; // empty: the exported module
};

struct SExportCategory
{
    std::string name;
    std::string mergeId;
    int baseIcon = 0;
    int decalIcon = 0;
    bool operator<(const SExportCategory& other) const;
    bool operator==(const SExportCategory& other) const = default;
};

class CExportOptionNode
{
public:
    std::map<std::string, CExportOptionNode> children;
    std::string sourcePath;
    std::map<std::string, SExportLink> links;
    std::map<std::string, std::string> strings;
    bool isStatic = false;
    bool categorised = false;
    SExportCategory category;

    // Places one option: the dotted path names the place, the value at index gives its options.
    void AddEntry(const std::string& path, lua_State* L, int index);
    // Places every key and value of the table at index.
    void AddTable(lua_State* L, int index);

private:
    void ApplyOptions(lua_State* L, int index);
};
