// The session facts that file lookup reads.
#include "database/DataFileContext.h"

#include "net/NetSender.h"
#include "net/ProgramMode.h"

namespace
{
// One context for the whole program, built on first use. DataFileContext and SetDataFileContext
// both reach it here, so a reference taken earlier sees a later replacement.
CDataFileContext& Storage()
{
    static CDataFileContext context;
    return context;
}

// An unset hook answers a value-initialized Result: an empty string, or false.
template <typename Result, typename Hook> Result Ask(const Hook& hook, const std::string& name)
{
    return hook ? hook(name) : Result();
}
} // namespace

std::string CDataFileContext::ModuleCachePath(const std::string& module) const
{
    return Ask<std::string>(moduleCachePath, module);
}

std::string CDataFileContext::ModuleArchivePath(const std::string& module) const
{
    return Ask<std::string>(moduleArchivePath, module);
}

std::string CDataFileContext::ExtensionPackagePath(const std::string& extension) const
{
    return Ask<std::string>(extensionPackagePath, extension);
}

std::string CDataFileContext::ExtensionFolder(const std::string& extension) const
{
    return Ask<std::string>(extensionFolder, extension);
}

bool CDataFileContext::IsExtensionInstalled(const std::string& extension) const
{
    return Ask<bool>(isExtensionInstalled, extension);
}

const CDataFileContext& DataFileContext()
{
    return Storage();
}

void SetDataFileContext(CDataFileContext context)
{
    // Replaces every field and hook at once; a hook left unset in the new context answers empty
    // again.
    Storage() = std::move(context);
}

bool FilesOnHost()
{
    return NetIsHost() || ProgramMode == ModeHost;
}

// Local mode counts here but not in FilesOnHost.
bool FilesOnHostOrLocal()
{
    return FilesOnHost() || ProgramMode == ModeLocal;
}
