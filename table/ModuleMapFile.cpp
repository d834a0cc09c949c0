// The host's file of what the table changed on the maps of modules.
#include "table/ModuleMapFile.h"

#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/KeptAsideFile.h"
#include "table/ModuleMapChanges.h"

#include <set>

namespace
{
// The files that failed to load: never saved over.
std::set<std::string>& Broken()
{
    // Paths whose load was refused, kept for the whole run: SaveModuleMapFile refuses them, a new
    // LoadModuleMapFile of the same folder erases the path first, and ResetModuleMapFile empties
    // the set.
    static std::set<std::string> paths;
    return paths;
}

// Marks the path as refused and drops everything kept, so no half-read changes are put back on the
// maps; LoadModuleMapFile returns the -1 as its own result.
int Refuse(const std::string& path, const std::string& reason)
{
    Broken().insert(path);
    ModuleMapChanges().Clear();
    LogConsoleFormat(LogDatabase, LogError,
                     "\"%s\" could not be loaded (%s): what the table left on the maps of modules is not put back, "
                     "and nothing will be saved over the file",
                     path.c_str(), reason.c_str());
    return -1;
}
} // namespace

std::string ModuleMapFilePath(const std::string& campaignFolder)
{
    return qv::JoinPath(campaignFolder, kModuleMapFileName);
}

int LoadModuleMapFile(const std::string& campaignFolder)
{
    const std::string path = ModuleMapFilePath(campaignFolder);
    // A new load gives a refused file another chance: only a failure of this load marks it again.
    Broken().erase(path);
    // Cleared before anything is read, so a missing file, or any refusal below, leaves nothing of
    // an earlier campaign kept.
    ModuleMapChanges().Clear();
    if (path.size() > qv::kMaxPathLength)
        return Refuse(path, "the path is too long");
    // A save killed midway left its temporary file; the file itself is whole.
    qv::RemoveLeftoverTemporaries(path);
    std::optional<std::string> text = qv::ReadWholeFile(path);
    if (!text)
        return qv::FileExists(path) ? Refuse(path, "it cannot be read") : 0;
    size_t dropped = 0;
    if (!ModuleMapChanges().ReadText(*text, dropped))
    {
        // A truncated or foreign file holds nothing the table can use: it goes aside, and the
        // next save writes what the table's module maps hold then.
        std::optional<std::string> kept = qv::KeepFileAside(path, *text);
        if (!kept)
            return Refuse(path, "it is no file of maps of modules, and no copy of it could be kept aside");
        LogConsoleFormat(LogDatabase, LogWarning,
                         "\"%s\" is no file of maps of modules and is kept as \"%s\": the maps of modules are "
                         "saved afresh",
                         path.c_str(), kept->c_str());
        return 0;
    }
    // Every element was read, so the file needs no copy aside.
    if (dropped == 0)
        return 0;
    // Some elements were read and are kept; the copy saves the elements that were left out, since
    // the next save writes only what was read.
    std::optional<std::string> kept = qv::KeepFileAside(path, *text);
    if (!kept)
        return Refuse(path, "parts of it are not of its form, and no copy of it could be kept aside");
    LogConsoleFormat(LogDatabase, LogWarning,
                     "%zu part(s) of \"%s\" could not be read and will be missing from the next save; the file as it "
                     "was is kept as \"%s\"",
                     dropped, path.c_str(), kept->c_str());
    return 0;
}

int SaveModuleMapFile(const std::string& campaignFolder)
{
    const std::string path = ModuleMapFilePath(campaignFolder);
    if (Broken().count(path))
    {
        LogConsoleFormat(LogDatabase, LogError, "\"%s\" was not saved: it failed to load and is kept as it is",
                         path.c_str());
        return -2;
    }
    // Captured first, so the loaded modules' current changes are written and IsEmpty sees them.
    ModuleMapChanges().CaptureLoadedModules();
    // With nothing kept but a file already there, the file is still written, so changes it held
    // that are now gone are not put back next time.
    if (ModuleMapChanges().IsEmpty() && !qv::FileExists(path))
        return 0;
    if (path.size() > qv::kMaxPathLength || !qv::WriteFileAtomic(path, ModuleMapChanges().BuildText()))
    {
        LogConsoleFormat(LogDatabase, LogError, "\"%s\" could not be written", path.c_str());
        return -1;
    }
    return 0;
}

void ResetModuleMapFile()
{
    Broken().clear();
    ModuleMapChanges().Clear();
}
