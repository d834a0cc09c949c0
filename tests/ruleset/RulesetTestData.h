// Where the ruleset tests find the data the build made, and small helpers they share.
#pragma once

#include "platform/Files.h"
#include "platform/Paths.h"

#include <cstdlib>
#include <string>
#include <tinyxml.h>

namespace qvtest
{
// The build tree: from CTest's environment when it is set, else two folders above this test.
inline std::string BuildTree()
{
    if (const char* dir = std::getenv("QV_BINARY_DIR"))
        return std::string(dir) + "/";
    return qv::InstallFolder() + "../../";
}
inline std::string BuiltData()
{
    return BuildTree() + "data/";
}
// An XML node as text on one line.
inline std::string PrintXml(const TiXmlNode* node)
{
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    node->Accept(&printer);
    return printer.Str();
}
} // namespace qvtest
