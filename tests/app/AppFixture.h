// The shared set-up of the application tests: a temporary data folder, settings in memory,
// answered message boxes, and the program-wide records back to their start values.
#pragma once

#include "app/LauncherState.h"
#include "app/ProgramState.h"
#include "app/SessionFiles.h"
#include "app/SessionManager.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/Settings.h"
#include "platform/TraceLog.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace qvtest
{
// Constructs the settings store before the reset and, in the destructor, clears it only after the
// reset, so the reset always runs with this test's in-memory settings in place. Resetting on both
// ends means a test starts from the start values whatever an earlier test left, and leaves nothing
// for the next one.
class AppTest : public ::testing::Test
{
protected:
    AppTest()
    {
        qv::SetSettingsStore(&settings);
        ResetProgramRecords();
    }
    ~AppTest() override
    {
        ResetProgramRecords();
        SetSessionFiles(nullptr);
        qv::SetSettingsStore(nullptr);
    }
    // Static so tests can also call it mid-test. A fresh CSessionManager is assigned and then
    // publishes its file context, so the published context is the new manager's and not the
    // previous test's.
    static void ResetProgramRecords()
    {
        ProgramMode = ModeNone;
        TraceLevel = 0;
        LauncherState() = CLauncherState();
        SessionHistory().clear();
        CampaignRulesets().clear();
        SessionManager() = CSessionManager();
        SessionManager().PublishFileContext();
        SetLocalUserName("");
    }
    // Plain concatenation: no separator is added between the folder's path and the relative part.
    std::string Data(const std::string& relative) const { return data.Path() + relative; }
    // Installs a ruleset folder as the program finds them at start.
    void Install(const std::string& ruleset)
    {
        // The file is written first, because DiscoverRulesets looks at the folders as they are
        // when it runs; a ruleset written after it stays unknown.
        WriteFile(Data("rulesets/" + ruleset + "/base.xml"), "<root release=\"1.0\" />");
        SessionManager().DiscoverRulesets();
    }

    // Built in this order before the constructor's body and destroyed only after the destructor's
    // body, so the folder, the answered boxes and the settings outlive both resets.
    ScopedDataFolder data;
    ScopedMessageBoxes boxes;
    qv::CMemorySettings settings;
};

// Packs as the session record reads them, kept in memory by path and entry.
class FakeSessionFiles : public ISessionFiles
{
public:
    std::optional<std::string> ReadPackEntry(const std::string& pack, const std::string& entry) override
    {
        auto it = packs.find(pack);
        // The count check comes before at(), which would throw for a missing entry.
        if (it == packs.end() || !it->second.count(entry))
            return std::nullopt;
        return it->second.at(entry);
    }
    bool RulesetPackageHasEntry(const std::string& entry) override { return packaged.count(entry) != 0; }
    // The digest depends only on whether the pack is known, never on its entries.
    Sha1Digest ComputePackDigest(const std::string& pack) override
    {
        Sha1Digest digest{};
        if (packs.count(pack))
            digest.fill(0xAB);
        return digest;
    }
    // The digest repeats the contents' length in every byte: contents "abc" give size 3 and a
    // digest of all 3s.
    std::optional<FileSummary> SummarizeRulesetFile(const std::string& name) override
    {
        auto it = rulesetFiles.find(name);
        if (it == rulesetFiles.end())
            return std::nullopt;
        FileSummary file{it->second.size(), {}};
        file.digest.fill(static_cast<uint8_t>(it->second.size()));
        return file;
    }
    // Without an installed sender nothing is sent.
    void SendExtensionFileList(CNetUser* user) override
    {
        if (NetSender())
            NetSender()->Send(CNetMessage("CNDCR"), user);
    }
    bool SaveCampaignFile(const std::string& name, const std::string& contents) override
    {
        saved[name] = contents;
        return true;
    }
    // Only "Maps" has a folder name; any other extension gets an empty string.
    std::string ExtensionFolderName(const std::string& extension) override
    {
        return extension == "Maps" ? "maps.ext" : "";
    }

    std::map<std::string, std::map<std::string, std::string>> packs;
    std::set<std::string> packaged;
    std::map<std::string, std::string> rulesetFiles;
    std::map<std::string, std::string> saved;
};

// Records every message sent, with its receiver.
class RecordingSender : public INetSender
{
public:
    struct Sent
    {
        CNetMessage message;
        CNetUser* user;
    };
    // Acts as the host: sending to the host fails with -1, and no user is logged in or found by
    // name.
    bool IsHost() const override { return true; }
    int Send(const CNetMessage& message, CNetUser* user) override
    {
        sent.push_back({message, user});
        return 0;
    }
    int SendToHost(const CNetMessage&) override { return -1; }
    // Recorded with a null receiver, just as Send with a null user would be.
    int SendToAll(const CNetMessage& message) override
    {
        sent.push_back({message, nullptr});
        return 0;
    }
    std::vector<CNetUser*> LoggedInUsers() const override { return {}; }
    CNetUser* FindUser(const char*) const override { return nullptr; }

    std::vector<Sent> sent;
};
} // namespace qvtest
