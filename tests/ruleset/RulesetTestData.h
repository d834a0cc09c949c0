// Where the ruleset tests find the data the build made, and small helpers they share.
#pragma once

#include "platform/Files.h"
#include "platform/Paths.h"

#include <cstdlib>
#include <string>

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

// Copies a folder tree (files and folders) to a new place.
inline void CopyTree(const std::string& from, const std::string& to)
{
    qv::CreateFolders(to);
    for (const std::string& name : qv::ListFolder(from, qv::ListKind::Folders))
        CopyTree(qv::JoinPath(from, name), qv::JoinPath(to, name));
    for (const std::string& name : qv::ListFolder(from, qv::ListKind::Files))
        qv::WriteFileAtomic(qv::JoinPath(to, name), qv::ReadWholeFile(qv::JoinPath(from, name)).value_or(""));
}
} // namespace qvtest
