// The file services the session record needs from the data-file layer (pack entries,
// package digests, ruleset files, the client cache), behind one small interface so that
// the record can be used and tested on its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class CNetUser;

using Sha1Digest = std::array<uint8_t, 20>;

class ISessionFiles
{
public:
    // What a player is told of a file: its length and SHA-1.
    struct FileSummary
    {
        uint64_t length = 0;
        Sha1Digest digest{};
    };

    virtual ~ISessionFiles() = default;
    // The whole entry of a pack (plain or packed); nothing when the pack or entry is missing.
    virtual std::optional<std::string> ReadPackEntry(const std::string& pack, const std::string& entry) = 0;
    // True when the current ruleset's package holds the entry ('\' read as '/').
    virtual bool RulesetPackageHasEntry(const std::string& entry) = 0;
    // The package digest; 20 zero bytes when the pack cannot be opened.
    virtual Sha1Digest ComputePackDigest(const std::string& pack) = 0;
    // The length and SHA-1 of a file of the current ruleset (package, folder or client cache);
    // the file is not read while they are known for it as it is.
    virtual std::optional<FileSummary> SummarizeRulesetFile(const std::string& name) = 0;
    // One CNDCR per file served from each enabled extension, to that user.
    virtual void SendExtensionFileList(CNetUser* user) = 0;
    // Saves a campaign file: on the host below the campaign folder, elsewhere as an entry
    // of the session's client cache pack. False on failure.
    virtual bool SaveCampaignFile(const std::string& name, const std::string& contents) = 0;
    // The folder or archive name of an installed extension; "" when unknown.
    virtual std::string ExtensionFolderName(const std::string& extension) = 0;
};

// The services in use; never null (the data-file layer's unless a test installed others).
ISessionFiles& SessionFiles();
// Installs services (nullptr: back to the default). The caller keeps them alive.
void SetSessionFiles(ISessionFiles* files);
