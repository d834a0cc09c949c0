// Where each kind of file is looked up.
#include "database/DataFileLookup.h"

#include "database/DataFileContext.h"
#include "database/ExtensionFiles.h"
#include "database/NameGuard.h"
#include "database/PackReader.h"
#include "database/PackReaderCache.h"
#include "net/ProgramMode.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace
{
// What a lookup takes where it finds a file: the file read whole.
struct SOpen
{
    using Found = std::unique_ptr<CDataFile>;

    // An empty pack reaches this only through OpenPackEntry. SetPackName then clears the name, so
    // LoadFromPack reads resource.pak.
    static Found Entry(const std::string& pack, const std::string& entry, uint64_t maxLength)
    {
        auto file = std::make_unique<CDataFile>();
        file->SetPackName(pack);
        // On any failure the file is dropped whole, so a caller gets either a full file or
        // nullptr.
        return file->LoadFromPack(entry, maxLength) ? std::move(file) : nullptr;
    }
    static Found Plain(const std::string& path)
    {
        auto file = std::make_unique<CDataFile>();
        return file->LoadPlainFile(path) ? std::move(file) : nullptr;
    }
};

// Or only its length and digest: kept ones while the file (or its pack) stays the same on
// disk, so that nothing is read; else it is read once to learn them.
struct SSummarize
{
    using Found = std::optional<SFileSummary>;

    static Found Entry(const std::string& pack, const std::string& entry, uint64_t maxLength)
    {
        // The key is the pack's stamp with the entry's name added. Any change to the pack on disk
        // misses every kept summary of its entries.
        if (Found kept = FindKeptSummary(StampOfPackEntry(pack, entry)))
            return kept;
        // GetSummary keeps the summary under the stamp LoadFromPack took, so the next lookup of
        // the same unchanged entry reads nothing.
        std::unique_ptr<CDataFile> file = SOpen::Entry(pack, entry, maxLength);
        return file ? Found(file->GetSummary()) : std::nullopt;
    }
    static Found Plain(const std::string& path)
    {
        if (Found kept = FindKeptSummary(StampOfFile(path)))
            return kept;
        std::unique_ptr<CDataFile> file = SOpen::Plain(path);
        return file ? Found(file->GetSummary()) : std::nullopt;
    }
};

// Or only where it lies: a regular file, or an entry of a pack.
struct SPlace
{
    using Found = std::optional<SFilePlace>;

    // maxLength is ignored: nothing is read, only the directory is searched. The name limit
    // matches the one LoadFromPack applies.
    static Found Entry(const std::string& pack, const std::string& entry, uint64_t)
    {
        if (entry.empty() || entry.size() > qv::kMaxPathLength)
            return std::nullopt;
        std::shared_ptr<CPackReader> reader = OpenCachedPackReader(pack);
        if (!reader || !reader->IsOpen() || !reader->Locate(qv::ToForwardSlashes(entry)))
            return std::nullopt;
        // The entry is returned as given, not with '/' in place of '\'.
        return SFilePlace{pack, entry};
    }
    static Found Plain(const std::string& path)
    {
        // Only existence is checked; nothing is opened or read.
        return qv::FileExists(path) ? Found(SFilePlace{path, std::string()}) : std::nullopt;
    }
};

template <class Take = SOpen>
typename Take::Found FromPack(const std::string& pack, const std::string& entry, uint64_t maxLength = UINT64_MAX)
{
    // An empty pack means the context has none (an unset field or hook answers empty). The
    // value-initialized Found is nullptr or nullopt.
    if (pack.empty())
        return {};
    return Take::Entry(pack, entry, maxLength);
}

// A name below a folder; data made on Windows may spell it with other letter case.
template <class Take = SOpen>
typename Take::Found FromFolder(const std::string& root, const std::string& name)
{
    // A name that ResolveUnder cannot place below an empty base is refused before the disk is
    // touched.
    std::optional<std::string> relative = qv::ResolveUnder(std::string(), name);
    if (!relative)
        return {};
    // The exact spelling is tried first, and the slower case-blind search runs only when it fails.
    // For example, a request for "Maps/Town.PNG" finds "maps/town.png" on the second try.
    if (auto found = Take::Plain(qv::JoinPath(root, *relative)))
        return found;
    std::optional<std::string> found = qv::FindFileCaseInsensitive(root, *relative);
    if (found)
        return Take::Plain(*found);
    return {};
}

// A folder of the data folder named by one outside name (campaign, ruleset, extension).
std::optional<std::string> DataSubfolder(const char* parent, const std::string& name, const char* what)
{
    // The parent ends with '/', so "rulesets/" with "Core" gives the data folder +
    // "rulesets/Core".
    if (!GuardSingleName(name, what))
        return std::nullopt;
    return qv::DataFolderPath() + parent + name;
}

template <class Take>
typename Take::Found RulesetFile(const std::string& name)
{
    const CDataFileContext& context = DataFileContext();
    // Local work on a cached host session: its package is the session cache, which holds the
    // host's ruleset files below "ruleset/" (those that differed from the installed ruleset).
    const bool cachedSession = ProgramMode == ModeLocal && !context.sessionCachePath.empty();
    // The order is the ruleset package, then a client's session cache, then the installed ruleset.
    // For example, a local, cached session looking up "a.xml" tries the package's "ruleset/a.xml",
    // then Core.pak's "a.xml", then the folder's Core/a.xml.
    if (auto file = FromPack<Take>(context.rulesetPackagePath, cachedSession ? "ruleset/" + name : name))
        return file;
    // A client never looks in the data folder: only the session cache's "ruleset/" entries remain.
    if (!FilesOnHostOrLocal())
        return FromPack<Take>(context.sessionCachePath, "ruleset/" + name);
    if (auto folder = DataSubfolder("rulesets/", context.rulesetName, "ruleset"))
    {
        // The rest lies in the installed ruleset, packed or a folder.
        if (cachedSession)
            if (auto file = FromPack<Take>(*folder + ".pak", name))
                return file;
        return FromFolder<Take>(*folder, name);
    }
    return {};
}

template <class Take>
typename Take::Found ExtensionFile(const std::string& name, const std::string& extension)
{
    const CDataFileContext& context = DataFileContext();
    if (FilesOnHostOrLocal())
    {
        // On the host or in local mode, the extension's package is tried first, then its folder
        // below "extensions/". Failing both gives nothing here; the caller then falls back to the
        // ruleset.
        if (auto file = FromPack<Take>(context.ExtensionPackagePath(extension), name))
            return file;
        if (auto folder = DataSubfolder("extensions/", context.ExtensionFolder(extension), "extension"))
            return FromFolder<Take>(*folder, name);
        return {};
    }
    // A client prefers the copy cached under "extension/<name>/", then the extension's own
    // package.
    if (GuardSingleName(extension, "extension"))
        if (auto file = FromPack<Take>(context.sessionCachePath, "extension/" + extension + "/" + name))
            return file;
    return FromPack<Take>(context.ExtensionPackagePath(extension), name);
}

template <class Take>
typename Take::Found LookUpRulesetFile(const std::string& name, bool rulesetOnly)
{
    // The name is checked once, so the extension and ruleset branches both get a checked name.
    if (!GuardName(std::string(), name))
        return {};
    const std::string extension = CurrentExtensionContext();
    // With rulesetOnly, or with no extension in context, only the ruleset is searched.
    if (!rulesetOnly && !extension.empty())
    {
        if (auto file = ExtensionFile<Take>(name, extension))
        {
            // Only files of installed extensions are recorded; operator[] creates the extension's
            // record on its first file.
            if (DataFileContext().IsExtensionInstalled(extension))
                ServedExtensionFiles()[extension].insert(name);
            return file;
        }
        // An extension may use every file of its ruleset.
    }
    return RulesetFile<Take>(name);
}

// The host's campaign folder; elsewhere the entry "campaign/" + name of the session cache.
template <class Take>
typename Take::Found CampaignFile(const std::string& name)
{
    if (!GuardName(std::string(), name))
        return {};
    // A client reads campaign files only from its session cache, entry "campaign/" + name. Local
    // mode counts as a client here.
    if (!FilesOnHost())
        return FromPack<Take>(DataFileContext().sessionCachePath, "campaign/" + name);
    if (auto folder = DataSubfolder("campaigns/", DataFileContext().campaignFolder, "campaign"))
        return FromFolder<Take>(*folder, name);
    return {};
}

template <class Take>
typename Take::Found PortraitFile(const std::string& name, bool campaign)
{
    if (!GuardName(std::string(), name))
        return {};
    // Without the campaign flag, portraits come from the data folder in every mode, a client's
    // included.
    if (!campaign)
        return FromFolder<Take>(qv::DataFolderPath() + "portraits", name);
    if (!FilesOnHost())
        return FromPack<Take>(DataFileContext().sessionCachePath, "campaign/portraits/" + name);
    if (auto folder = DataSubfolder("campaigns/", DataFileContext().campaignFolder, "campaign"))
        return FromFolder<Take>(*folder + "/portraits", name);
    return {};
}

template <class Take>
typename Take::Found TokenFile(const std::string& name)
{
    if (!GuardName(std::string(), name))
        return {};
    if (FilesOnHostOrLocal())
        return FromFolder<Take>(qv::DataFolderPath() + "tokens", name);
    // A client's tokens are entries of the session cache named without any prefix, unlike campaign
    // and ruleset entries.
    return FromPack<Take>(DataFileContext().sessionCachePath, name);
}

template <class Take>
typename Take::Found ModuleFile(const std::string& name, const std::string& module, uint64_t maxLength)
{
    if (!GuardName(std::string(), name) || !GuardSingleName(module, "module"))
        return {};
    const CDataFileContext& context = DataFileContext();
    // A client tries its module cache pack first, then the module's archive. The host and local
    // mode use the archive only. maxLength limits both reads.
    if (!FilesOnHostOrLocal())
        if (auto file = FromPack<Take>(context.ModuleCachePath(module), name, maxLength))
            return file;
    return FromPack<Take>(context.ModuleArchivePath(module), name, maxLength);
}
} // namespace

std::unique_ptr<CDataFile> OpenRulesetFile(const std::string& name, bool rulesetOnly)
{
    return LookUpRulesetFile<SOpen>(name, rulesetOnly);
}

std::optional<SFileSummary> SummarizeRulesetFile(const std::string& name, bool rulesetOnly)
{
    return LookUpRulesetFile<SSummarize>(name, rulesetOnly);
}

std::optional<SFilePlace> PlaceOfRulesetFile(const std::string& name, bool rulesetOnly)
{
    return LookUpRulesetFile<SPlace>(name, rulesetOnly);
}

std::unique_ptr<CDataFile> OpenCampaignFile(const std::string& name)
{
    return CampaignFile<SOpen>(name);
}

std::optional<SFilePlace> PlaceOfCampaignFile(const std::string& name)
{
    return CampaignFile<SPlace>(name);
}

std::optional<std::string> CampaignFilePath(const std::string& name)
{
    // On the host a campaign file is found in a folder, so its place is a plain path.
    if (!FilesOnHost())
        return std::nullopt;
    std::optional<SFilePlace> place = PlaceOfCampaignFile(name);
    // A place with an entry lies inside a pack and has no path of its own.
    if (!place || !place->entry.empty())
        return std::nullopt;
    return place->path;
}

std::unique_ptr<CDataFile> OpenPortraitFile(const std::string& name, bool campaign)
{
    return PortraitFile<SOpen>(name, campaign);
}

std::optional<SFilePlace> PlaceOfPortraitFile(const std::string& name, bool campaign)
{
    return PortraitFile<SPlace>(name, campaign);
}

std::unique_ptr<CDataFile> OpenTokenFile(const std::string& name)
{
    return TokenFile<SOpen>(name);
}

std::optional<SFilePlace> PlaceOfTokenFile(const std::string& name)
{
    return TokenFile<SPlace>(name);
}

std::unique_ptr<CDataFile> OpenModuleFile(const std::string& name, const std::string& module,
                                          uint64_t maxLength)
{
    return ModuleFile<SOpen>(name, module, maxLength);
}

std::optional<SFilePlace> PlaceOfModuleFile(const std::string& name, const std::string& module)
{
    // SPlace ignores the length, so any value would do.
    return ModuleFile<SPlace>(name, module, UINT64_MAX);
}

std::unique_ptr<CDataFile> OpenPlainFile(const std::string& path, bool absolute)
{
    // An absolute path is taken as given, with no check. A relative one must stay below the data
    // folder.
    std::optional<std::string> target =
        absolute ? std::optional<std::string>(path) : GuardName(qv::DataFolderPath(), path);
    if (!target || target->empty())
        return nullptr;
    return SOpen::Plain(*target);
}

std::unique_ptr<CDataFile> OpenPackEntry(const std::string& entry, const std::string& pack)
{
    // Only the entry's name is checked. The pack is used as given, and an empty one means
    // resource.pak.
    if (!GuardName(std::string(), entry))
        return nullptr;
    return SOpen::Entry(pack, entry, UINT64_MAX);
}

int SplitModuleReference(const std::string& reference, std::string& file, std::string& module)
{
    // The split is at the first '@'. For example, "maps/a.xml@Bestiary" gives file "maps/a.xml",
    // module "Bestiary" and 1, while "a@b@c" gives "a" and "b@c".
    size_t at = reference.find('@');
    if (at == std::string::npos)
    {
        // Without '@' the whole reference is the file, the module is cleared, and 0 is returned.
        file = reference;
        module.clear();
        return 0;
    }
    file = reference.substr(0, at);
    module = reference.substr(at + 1);
    return 1;
}
