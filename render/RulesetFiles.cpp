// The ruleset file access of the drawing readers.
#include "render/RulesetFiles.h"

#include "database/DataFileLookup.h"

RulesetFiles RulesetFiles::Default()
{
    RulesetFiles files;
    files.open = [](const std::string& name) -> std::optional<std::string>
    {
        std::unique_ptr<CDataFile> file = OpenRulesetFile(name);
        if (!file)
            return std::nullopt;
        return std::string(file->View());
    };
    return files;
}
