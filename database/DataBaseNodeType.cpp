// The type codes of database nodes and their names in files and scripts.
#include "database/DataBaseNodeType.h"

#include <cstring>

bool IsDataBaseNodeType(unsigned code)
{
    // Valid codes are 0 to 8, except 3, which has no enumerator.
    return code <= 8 && code != 3;
}

const char* DataBaseNodeTypeName(unsigned code)
{
    // These are the names TypeFromScriptName accepts, so getType output passed to createChild
    // recreates the type. "node" falls back to plain.
    switch (code)
    {
    case NodeTypeNumber:
        return "number";
    case NodeTypeString:
        return "string";
    case NodeTypeFormattedText:
        return "formattedtext";
    case NodeTypeImage:
        return "image";
    case NodeTypeDice:
        return "dice";
    case NodeTypeToken:
        return "token";
    case NodeTypeWindowReference:
        return "windowreference";
    default:
        return "node";
    }
}

int DataBaseNodeTypeFromFileName(const char* name)
{
    // A null name counts as unknown and gives -1.
    if (!name)
        return -1;
    static const struct
    {
        const char* name;
        int code;
    } kNames[] = {
        {"node", NodeTypePlain},
        {"number", NodeTypeNumber},
        {"intvalue", NodeTypeNumber},
        {"numbervalue", NodeTypeNumber},
        {"string", NodeTypeString},
        {"stringvalue", NodeTypeString},
        {"formattedtext", NodeTypeFormattedText},
        {"token", NodeTypeToken},
        {"dice", NodeTypeDice},
        {"windowreference", NodeTypeWindowReference},
        {"image", NodeTypeImage},
    };
    // The comparison is exact and case-sensitive, unlike TypeFromScriptName, so "Number" gives -1.
    for (const auto& entry : kNames)
        if (std::strcmp(entry.name, name) == 0)
            return entry.code;
    return -1;
}
