// The files of image values in the host's campaign folder.
#include "table/ImageLayerFiles.h"

#include "database/DataFileContext.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/KeptAsideFile.h"
#include "platform/Paths.h"

#include <cstdio>
#include <ctime>

namespace
{
std::string Numbered(const char* stem, const char* extension, unsigned number)
{
    // Numbers 0 and 1 both give the bare stem, so only the second and later names carry a suffix:
    // ("drawings/drawing_7", ".png", 3) gives "drawings/drawing_7-3.png".
    if (number <= 1)
        return std::string(stem) + extension;
    return std::string(stem) + "-" + std::to_string(number) + extension;
}
} // namespace

std::string HostCampaignFolder()
{
    const std::string& campaign = DataFileContext().campaignFolder;
    // Callers take "" to mean there is no folder. A campaign name that is not a single path
    // component also gives "", so it can never reach outside "campaigns/".
    if (!FilesOnHost() || !qv::IsSinglePathComponent(campaign))
        return std::string();
    return qv::DataFolderPath() + "campaigns/" + campaign + "/";
}

std::string CleanImageFileName(std::string_view name, const char* what)
{
    if (name.empty())
        return std::string();
    // One guard for every name: a colon inside a name is an ordinary character of a file name.
    std::optional<std::string> clean = qv::ResolveUnder(std::string(), name);
    if (!clean)
    {
        // The logged copy is cut to 200 characters, and control characters become '?', so a long
        // or binary name still gives one readable warning line.
        std::string shown(name.substr(0, 200));
        for (char& c : shown)
            if (static_cast<unsigned char>(c) < 32)
                c = '?';
        LogConsoleFormat(LogDatabase, LogWarning, "The %s file name \"%s\" does not name a file of the campaign",
                         what, shown.c_str());
        return std::string();
    }
    return *clean;
}

bool IsOwnLayerFileName(std::string_view name)
{
    // The rest after the folder must be non-empty and a single component: "drawings/a.png" passes,
    // while "drawings/" and "drawings/sub/a.png" fail.
    for (std::string_view folder : {kMaskFolder, kDrawingFolder, kSnapshotFolder})
        if (name.size() > folder.size() && name.starts_with(folder) &&
            qv::IsSinglePathComponent(name.substr(folder.size())))
            return true;
    return false;
}

void DeleteLayerFile(const std::string& name)
{
    std::string folder = HostCampaignFolder();
    // Both checks come before any disk access. Without a host folder, or for a name outside the
    // layer folders, nothing is deleted.
    if (folder.empty() || !IsOwnLayerFileName(name))
        return;
    // The path guard may still refuse the name, and then nothing is removed.
    if (std::optional<std::string> path = qv::ResolveUnder(folder, name))
        qv::RemoveFile(*path);
}

void KeepFailedLayerAside(const std::string& name, const char* what, const char* why)
{
    std::string folder = HostCampaignFolder();
    std::optional<std::string> path = folder.empty() ? std::nullopt : qv::ResolveUnder(folder, name);
    // With no folder, a refused name or a missing file, nothing is moved and nothing is logged.
    if (!path || !qv::FileExists(*path))
        return;
    // A name outside the layer folders may be any file of the campaign (its database, say):
    // it is never moved.
    if (!IsOwnLayerFileName(name))
    {
        LogConsoleFormat(LogDatabase, LogWarning, "The %s \"%s\" %s; the file was left alone", what, name.c_str(),
                         why);
        return;
    }
    std::optional<std::string> kept = qv::KeepFileAside(*path);
    // The original is removed only after KeepFileAside has returned a name. If either step fails,
    // the warning says the file stayed in place.
    if (kept && qv::RemoveFile(*path))
        LogConsoleFormat(LogDatabase, LogWarning, "The %s \"%s\" %s; it was kept as \"%s\"", what, name.c_str(),
                         why, kept->c_str());
    else
        LogConsoleFormat(LogDatabase, LogWarning, "The %s \"%s\" %s; it was left where it is", what,
                         name.c_str(), why);
}

std::string InventFreeLayerName(const std::function<std::string(unsigned)>& nameOf,
                                const std::function<bool(const std::string&)>& taken)
{
    std::string folder = HostCampaignFolder();
    // At most 1000 candidates are tried, starting with nameOf(1), which has no suffix.
    for (unsigned number = 1; number <= 1000; ++number)
    {
        std::string name = nameOf(number);
        // A null taken skips the claim check, leaving only the disk check.
        if (taken && taken(name))
            continue;
        // With no host folder, no file is checked on disk, so only taken() can reject a name.
        if (!folder.empty())
            if (std::optional<std::string> path = qv::ResolveUnder(folder, name); path && qv::FileExists(*path))
                continue;
        return name;
    }
    return std::string();
}

std::string MaskFileName(long seconds, unsigned number)
{
    char stem[32];
    // Seconds are cut to 32 bits and written as eight hex digits: 255 gives
    // "maskedimages/000000ff.png". The 32-byte buffer holds the 21 characters.
    std::snprintf(stem, sizeof stem, "maskedimages/%08x", static_cast<unsigned>(static_cast<unsigned long>(seconds)));
    return Numbered(stem, ".png", number);
}

std::string DrawingFileName(long seconds, unsigned number)
{
    char stem[48];
    // The full long is written in decimal: 1234 gives "drawings/drawing_1234.png". Even a 20-digit
    // value fits in the 48 bytes.
    std::snprintf(stem, sizeof stem, "drawings/drawing_%ld", seconds);
    return Numbered(stem, ".png", number);
}

long FileNameSeconds()
{
    // time_t is narrowed to long. MaskFileName keeps only its low 32 bits.
    return static_cast<long>(std::time(nullptr));
}
