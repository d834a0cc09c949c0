// The file services of the session record on the data-file layer: packs, the package
// digest, ruleset files and the client cache; and the services in use.
#include "app/SessionFiles.h"

#include "database/DataFile.h"
#include "database/DataFileLookup.h"
#include "database/PackEditing.h"

namespace
{
class CPackSessionFiles : public ISessionFiles
{
public:
    std::optional<std::string> ReadPackEntry(const std::string& pack, const std::string& entry) override
    {
        // An empty pack name would mean the program's own "resource.pak".
        if (pack.empty())
            return std::nullopt;
        std::unique_ptr<CDataFile> file = OpenPackEntry(entry, pack);
        if (!file)
            return std::nullopt;
        return std::string(file->View());
    }
    bool RulesetPackageHasEntry(const std::string& entry) override { return PackHasEntry(entry) == 1; }
    Sha1Digest ComputePackDigest(const std::string& pack) override
    {
        Sha1Digest digest{};
        ::ComputePackDigest(pack, digest.data());
        return digest;
    }
    std::optional<FileSummary> SummarizeRulesetFile(const std::string& name) override
    {
        std::optional<SFileSummary> file = ::SummarizeRulesetFile(name, true);
        if (!file)
            return std::nullopt;
        return FileSummary{file->length, file->digest};
    }
    void SendExtensionFileList(CNetUser*) override {}
    bool SaveCampaignFile(const std::string& name, const std::string& contents) override
    {
        CDataFile file;
        file.SetContents(contents.data(), static_cast<uint32_t>(contents.size()));
        return file.Save(name, true, false) == 1;
    }
    std::string ExtensionFolderName(const std::string&) override { return std::string(); }
};

CPackSessionFiles g_packFiles;
ISessionFiles* g_files = nullptr;
} // namespace

ISessionFiles& SessionFiles()
{
    return g_files ? *g_files : g_packFiles;
}

void SetSessionFiles(ISessionFiles* files)
{
    g_files = files;
}
