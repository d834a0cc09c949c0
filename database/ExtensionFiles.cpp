// The current extension context and the served extension files.
#include "database/ExtensionFiles.h"

namespace
{
std::string& ContextStorage()
{
    static std::string extension;
    return extension;
}
} // namespace

const std::string& CurrentExtensionContext()
{
    return ContextStorage();
}

void SetCurrentExtensionContext(const std::string& extension)
{
    ContextStorage() = extension;
}

std::map<std::string, std::set<std::string>>& ServedExtensionFiles()
{
    static std::map<std::string, std::set<std::string>> files;
    return files;
}
