// The session facts that file lookup needs. The session record, the module manager and the
// extension manager fill them; until then every value is empty and every lookup that needs
// one finds nothing.
#pragma once

#include <functional>
#include <string>

struct CDataFileContext
{
    // The current campaign's folder name below "campaigns/".
    std::string campaignFolder;
    // The ruleset of the session, its folder below "rulesets/".
    std::string rulesetName;
    // The current ruleset's package.
    std::string rulesetPackagePath;
    // The client's cache pack of the session ("+" and a path: created packed).
    std::string sessionCachePath;

    // The client's cache pack of one module ("+" and a path).
    std::function<std::string(const std::string& module)> moduleCachePath;
    // The module's own archive; empty when the module has none.
    std::function<std::string(const std::string& module)> moduleArchivePath;
    // The package of an extension (an archive, or a folder that opens as none).
    std::function<std::string(const std::string& extension)> extensionPackagePath;
    // The extension's folder or archive name below "extensions/".
    std::function<std::string(const std::string& extension)> extensionFolder;
    // Whether the extension is one of the installed extensions.
    std::function<bool(const std::string& extension)> isExtensionInstalled;

    // The hooks, answering empty or false while unset.
    std::string ModuleCachePath(const std::string& module) const;
    std::string ModuleArchivePath(const std::string& module) const;
    std::string ExtensionPackagePath(const std::string& extension) const;
    std::string ExtensionFolder(const std::string& extension) const;
    bool IsExtensionInstalled(const std::string& extension) const;
};

const CDataFileContext& DataFileContext();
void SetDataFileContext(CDataFileContext context);

// The host reads and writes its campaign in its own folders: the network manager's host flag,
// or the host mode before the listener exists.
bool FilesOnHost();
// The host and local mode read ruleset, extension and token files from the data folder;
// a client reads them from its session cache.
bool FilesOnHostOrLocal();
