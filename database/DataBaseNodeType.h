// The type codes of database nodes and their names in files and scripts.
#pragma once

#include <cstdint>

enum DataBaseNodeType : uint8_t
{
    NodeTypePlain = 0,
    NodeTypeNumber = 1,
    NodeTypeString = 2,
    NodeTypeFormattedText = 4,
    NodeTypeImage = 5,
    NodeTypeDice = 6,
    NodeTypeToken = 7,
    NodeTypeWindowReference = 8,
};

// True for the codes of the node type table (0, 1, 2, 4 to 8).
bool IsDataBaseNodeType(unsigned code);
// "node", "number", "string", "formattedtext", "image", "dice", "token", "windowreference";
// "node" for codes outside the table.
const char* DataBaseNodeTypeName(unsigned code);
// The code of a file's `type` text, compared exactly, old names included ("intvalue",
// "numbervalue", "stringvalue"); -1 for any other text.
int DataBaseNodeTypeFromFileName(const char* name);
