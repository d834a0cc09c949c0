// The data folder of this run.
#include "app/DataFolder.h"

#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Settings.h"

const char* const kDataSubFolders[] = {"campaigns", "rulesets", "modules", "extensions", "portraits",
                                       "tokens",    "usersettings", "cache", "characters", nullptr};

std::string InitializeDataFolder()
{
    std::string value = qv::Settings().GetString("Software\\Quorvik\\2.0", "DataDir").value_or("");
    // The registry held at most 260 bytes; a longer value is no folder the program wrote.
    if (value.size() > qv::kMaxPathLength)
        value.clear();
    value = qv::ToForwardSlashes(value);
    // Only an absolute folder: a relative one would depend on where the program started.
    if (!value.empty() && value.front() != '/')
        value.clear();
    qv::SetDataFolderPath(value);
    const std::string& folder = qv::DataFolderPath();
    qv::CreateFolders(folder.substr(0, folder.size() - 1));
    for (const char* const* sub = kDataSubFolders; *sub; ++sub)
        qv::CreateFolders(folder + *sub);
    return folder;
}
