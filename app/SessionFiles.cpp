// The file services of the session record: the one in use, and the plain-file default that
// serves rulesets kept as folders before the pack layer is installed.
#include "app/SessionFiles.h"

#include "app/ProgramState.h"
#include "app/SessionManager.h"
#include "platform/Files.h"
#include "platform/Paths.h"

#include <openssl/sha.h>

namespace
{
class CPlainSessionFiles : public ISessionFiles
{
public:
    std::optional<std::string> ReadPackEntry(const std::string&, const std::string&) override { return std::nullopt; }
    bool RulesetPackageHasEntry(const std::string&) override { return false; }
    Sha1Digest ComputePackDigest(const std::string&) override { return Sha1Digest{}; }
    std::optional<File> OpenRulesetFile(const std::string& name) override
    {
        const std::string& ruleset = SessionManager().GetRulesetName();
        if (!qv::IsSinglePathComponent(ruleset))
            return std::nullopt;
        std::optional<std::string> path = qv::ResolveUnder(qv::DataFolderPath() + "rulesets/" + ruleset, name);
        std::optional<std::string> contents = path ? qv::ReadWholeFile(*path) : std::nullopt;
        if (!contents)
            return std::nullopt;
        File file{std::move(*contents), {}};
        SHA1(reinterpret_cast<const unsigned char*>(file.contents.data()), file.contents.size(), file.digest.data());
        return file;
    }
    void SendExtensionFileList(CNetUser*) override {}
    bool SaveCampaignFile(const std::string& name, const std::string& contents) override
    {
        // Only the host's campaign folder is a plain folder; the client cache is a pack.
        std::string folder = SessionManager().CampaignFolder();
        if (ProgramMode != ModeHost || folder.empty())
            return false;
        std::optional<std::string> path = qv::ResolveUnder(folder, name);
        return path && qv::WriteFileAtomic(*path, contents);
    }
    std::string ExtensionFolderName(const std::string&) override { return std::string(); }
};

CPlainSessionFiles g_plainFiles;
ISessionFiles* g_files = nullptr;
} // namespace

ISessionFiles& SessionFiles() { return g_files ? *g_files : g_plainFiles; }

void SetSessionFiles(ISessionFiles* files) { g_files = files; }
