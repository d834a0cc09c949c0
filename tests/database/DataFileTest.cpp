// Data files: contents and digest, where each kind of file is found on the host, a client
// and in local mode, saving, and names that try to leave their folder.
#include "database/DataFile.h"
#include "database/DataFileLookup.h"
#include "database/DataNode.h"
#include "database/RulesetDocuments.h"
#include "tests/database/PackTestSupport.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <set>

using packtest::ScopedSession;

namespace
{
std::string Text(const std::unique_ptr<CDataFile>& file)
{
    return file ? std::string(file->View()) : "<none>";
}

// Reads one entry straight from the named pack, apart from any mode-dependent lookup, so a test
// can see exactly what a save put into a pack.
std::string PackEntry(const std::string& pack, const std::string& entry)
{
    return Text(OpenPackEntry(entry, pack));
}

// Writes data as one entry of the pack. Because this helper returns void, a failed ASSERT_EQ ends
// only the helper; gtest records the failure, but the calling test goes on.
void PutEntry(const std::string& pack, const std::string& entry, const std::string& data)
{
    CDataFile file;
    file.SetContents(data.data(), uint32_t(data.size()));
    ASSERT_EQ(file.WriteIntoPack(entry, pack), 1) << pack << " " << entry;
}

// Every file the program could reach, spread over the data folder and the packs, each
// saying where it lies. A "secret.txt" sits just outside the data folder.
class DataFiles : public ::testing::Test
{
protected:
    // The data folder is set first because every lookup resolves names under it. Each file's text
    // names the place it lies, so an opened file's contents tell which source answered.
    void SetUp() override
    {
        qv::SetDataFolderPath(data);
        // This file lies in the temporary folder one level above the data folder; the refusal test
        // checks that it is never opened or changed.
        qvtest::WriteFile(root / "secret.txt", "secret");
        qvtest::WriteFile(data + "campaigns/Camp/notes.txt", "host campaign");
        qvtest::WriteFile(data + "campaigns/Camp/portraits/face.png", "host campaign portrait");
        qvtest::WriteFile(data + "portraits/face.png", "shared portrait");
        qvtest::WriteFile(data + "tokens/goblin.png", "host token");
        qvtest::WriteFile(data + "rulesets/Rules/base.xml", "ruleset folder");
        qvtest::WriteFile(data + "rulesets/Rules/Graphics/Frame.PNG", "frame");
        qvtest::WriteFile(data + "extensions/ExtFolder/ext.xml", "extension folder");
        qvtest::WriteFile(data + "extensions/Other/other.xml", "other extension");
        // Cache entries are grouped under campaign/, ruleset/ and extension/<name>/, while the
        // token lies at the top level of the cache. The client-mode expectations depend on this
        // layout.
        PutEntry(cache, "campaign/notes.txt", "cache campaign");
        PutEntry(cache, "campaign/portraits/face.png", "cache portrait");
        PutEntry(cache, "ruleset/base.xml", "cache ruleset");
        PutEntry(cache, "extension/Ext/ext.xml", "cache extension");
        PutEntry(cache, "goblin.png", "cache token");
        // The module cache and the module archive both hold story.xml with different text, so the
        // result shows which of the two each mode reads first.
        PutEntry("+" + data + "cache/sess/Mod.dat", "story.xml", "module cache");
        PutEntry(data + "modules/Mod.mod", "story.xml", "module archive");
        PutEntry(data + "modules/Mod.mod", "only-archive.xml", "archive only");
        PutEntry(data + "rulesets/Rules.pak", "pack.xml", "ruleset package");
        PutEntry(data + "rulesets/Rules.pak", "shared.xml", "ruleset shared");
        PutEntry(data + "extensions/Ext.ext", "ext-pack.xml", "extension package");
    }

    // Clears the data folder so that later tests do not keep resolving names under this fixture's
    // temporary folder.
    void TearDown() override { qv::SetDataFolderPath(""); }

    // Builds a fresh session description. The lambdas capture a copy of the data path, not the
    // fixture, so they do not depend on the fixture object while the session uses them.
    CDataFileContext Context()
    {
        CDataFileContext context;
        context.campaignFolder = "Camp";
        context.rulesetName = "Rules";
        context.rulesetPackagePath = data + "rulesets/Rules.pak";
        context.sessionCachePath = cache;
        std::string folder = data;
        context.moduleCachePath = [folder](const std::string& m)
        { return "+" + folder + "cache/sess/" + m + ".dat"; };
        // Only "Mod" has an archive; every other module gets an empty path, which the "module
        // without archive" case relies on.
        context.moduleArchivePath = [folder](const std::string& m)
        { return m == "Mod" ? folder + "modules/Mod.mod" : std::string(); };
        context.extensionPackagePath = [folder](const std::string& e)
        { return folder + "extensions/" + e + ".ext"; };
        // "Ext" maps to the folder ExtFolder and any other name maps to itself, so "Other"
        // resolves to extensions/Other.
        context.extensionFolder = [](const std::string& e)
        { return e == "Ext" ? std::string("ExtFolder") : e; };
        // Only "Ext" counts as installed; this decides which extension's files are recorded in
        // ServedExtensionFiles.
        context.isExtensionInstalled = [](const std::string& e) { return e == "Ext"; };
        return context;
    }

    // The files of the temporary folder outside the data folder.
    std::vector<std::string> Outside() { return qv::ListFolder(root.Path()); }

    // Declared before data and cache because members are initialized in declaration order, and
    // both of those strings are built from root.
    qvtest::TempDir root;
    const std::string data = root / "data/";
    // The leading "+" is not part of the file's path on disk: tests that read the file directly
    // strip it with substr(1).
    const std::string cache = "+" + root / "data/cache/sess/campaign.dat";
};
} // namespace

// An empty file still has a readable zero at index 0. SetContents(nullptr, 4) gives four zero
// bytes followed by a terminator at index 4. The digest is 20 bytes and changes with the contents,
// from "abc" to four zeros to cleared.
TEST(DataFile, ContentsAreZeroTerminatedAndTheDigestFollowsThem)
{
    CDataFile file;
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.GetContents()[0], '\0');
    unsigned char digest[20];
    file.SetContents("abc", 3);
    file.GetDigest(digest);
    EXPECT_EQ(packtest::Hex(digest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
    file.SetContents(nullptr, 4);
    EXPECT_EQ(std::string(file.View()), std::string(4, '\0'));
    EXPECT_EQ(file.GetContents()[4], '\0');
    file.GetDigest(digest);
    EXPECT_EQ(packtest::Hex(digest, 20), "9069ca78e7450a285173431b3e52c5c25299e473");
    file.Clear();
    file.GetDigest(digest);
    EXPECT_EQ(packtest::Hex(digest, 20), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

// Bytes including an embedded zero and 0xff are read unchanged, and a terminator follows at index
// 5. A missing path and a folder both return 0, and a failed load leaves both the earlier contents
// and the entry name in place.
TEST(DataFile, LoadPlainFileReadsBinaryAndRefusesWhatIsNoFile)
{
    qvtest::TempDir dir;
    const std::string binary("a\0b\xff\n", 5);
    qvtest::WriteFile(dir / "bin", binary);
    CDataFile file;
    file.SetEntryName("kept");
    ASSERT_EQ(file.LoadPlainFile(dir / "bin"), 1);
    EXPECT_EQ(std::string(file.View()), binary);
    EXPECT_EQ(file.GetContents()[5], '\0');
    EXPECT_EQ(file.GetEntryName(), "kept");
    EXPECT_EQ(file.LoadPlainFile(dir / "missing"), 0);
    EXPECT_EQ(file.LoadPlainFile(dir.Path()), 0);
    EXPECT_EQ(std::string(file.View()), binary);
}

// Each case lists the text expected in host, client and local mode. For example, the token comes
// from tokens/ in the data folder on the host and in local mode, but from the cache's top-level
// entry on a client. The backslash, lower-case name finds Graphics/Frame.PNG in the ruleset
// folder, yet finds nothing on a client, whose cache has no such entry.
TEST_F(DataFiles, EachKindIsFoundWhereItsSideKeepsIt)
{
    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<CDataFile>()> open;
        const char* host;
        const char* client;
        const char* local;
    };
    const Case cases[] = {
        {"campaign", [] { return OpenCampaignFile("notes.txt"); }, "host campaign", "cache campaign",
         "cache campaign"},
        {"campaign portrait", [] { return OpenPortraitFile("face.png", true); }, "host campaign portrait",
         "cache portrait", "cache portrait"},
        {"shared portrait", [] { return OpenPortraitFile("face.png", false); }, "shared portrait",
         "shared portrait", "shared portrait"},
        {"token", [] { return OpenTokenFile("goblin.png"); }, "host token", "cache token", "host token"},
        {"ruleset folder", [] { return OpenRulesetFile("base.xml"); }, "ruleset folder", "cache ruleset",
         "ruleset folder"},
        {"ruleset package first", [] { return OpenRulesetFile("PACK.xml"); }, "ruleset package",
         "ruleset package", "ruleset package"},
        {"letter case made on Windows", [] { return OpenRulesetFile("graphics\\frame.png"); }, "frame",
         "<none>", "frame"},
        {"module cache first", [] { return OpenModuleFile("story.xml", "Mod"); }, "module archive",
         "module cache", "module archive"},
        {"module archive", [] { return OpenModuleFile("only-archive.xml", "Mod"); }, "archive only",
         "archive only", "archive only"},
        {"module without archive", [] { return OpenModuleFile("story.xml", "None"); }, "<none>", "<none>",
         "<none>"},
        {"plain", [] { return OpenPlainFile("campaigns/Camp/notes.txt", false); }, "host campaign",
         "host campaign", "host campaign"},
        {"missing", [] { return OpenCampaignFile("missing.txt"); }, "<none>", "<none>", "<none>"},
    };
    // The session is scoped to the loop body, so each mode's session ends before the next one
    // begins.
    for (int mode : {ModeHost, ModeClient, ModeLocal})
    {
        ScopedSession session(mode, Context());
        for (const Case& c : cases)
            EXPECT_EQ(Text(c.open()), mode == ModeHost     ? c.host
                                      : mode == ModeClient ? c.client
                                                           : c.local)
                << c.what << " in mode " << mode;
    }
    // With the second argument true, a full path inside the data folder opens. The table's "plain"
    // case instead passes a path relative to the data folder with false.
    auto file = OpenPlainFile(data + "tokens/goblin.png", true);
    EXPECT_EQ(Text(file), "host token");
}

// With the context set to "Ext", lookups try the extension package first, then the extension
// folder (ExtFolder through the mapping), then the ruleset pack, which supplies shared.xml. Only
// the two names found in the extension's own places are recorded.
TEST_F(DataFiles, ExtensionFilesFallBackToTheRulesetAndAreRecordedForClients)
{
    {
        ScopedSession session(ModeHost, Context());
        SetCurrentExtensionContext("Ext");
        EXPECT_EQ(Text(OpenRulesetFile("ext-pack.xml")), "extension package");
        EXPECT_EQ(Text(OpenRulesetFile("ext.xml")), "extension folder");
        EXPECT_EQ(Text(OpenRulesetFile("shared.xml")), "ruleset shared");
        EXPECT_EQ(Text(OpenRulesetFile("ext.xml", true)), "<none>");
        EXPECT_EQ(ServedExtensionFiles()["Ext"], (std::set<std::string>{"ext-pack.xml", "ext.xml"}));
        // Found, but not one of the installed extensions: nothing is recorded.
        SetCurrentExtensionContext("Other");
        EXPECT_EQ(Text(OpenRulesetFile("other.xml")), "other extension");
        EXPECT_EQ(ServedExtensionFiles().count("Other"), 0u);
    }
    {
        // On a client, ext.xml comes from the cache's extension/Ext/ entry, the package is still
        // read from its path, and base.xml comes from the ruleset part of the cache.
        ScopedSession session(ModeClient, Context());
        SetCurrentExtensionContext("Ext");
        EXPECT_EQ(Text(OpenRulesetFile("ext.xml")), "cache extension");
        EXPECT_EQ(Text(OpenRulesetFile("ext-pack.xml")), "extension package");
        EXPECT_EQ(Text(OpenRulesetFile("base.xml")), "cache ruleset");
    }
    {
        // With no extension being read, the extension hooks are never asked.
        CDataFileContext context = Context();
        // Counts calls to the two extension hooks. The expectation of zero calls shows that
        // neither hook is consulted for plain ruleset reads in this session.
        int asked = 0;
        context.extensionPackagePath = [&asked](const std::string&) { return ++asked, std::string(); };
        context.extensionFolder = [&asked](const std::string&) { return ++asked, std::string(); };
        ScopedSession session(ModeHost, context);
        EXPECT_EQ(Text(OpenRulesetFile("ext.xml")), "<none>");
        EXPECT_EQ(Text(OpenRulesetFile("base.xml")), "ruleset folder");
        EXPECT_EQ(asked, 0);
    }
}

// Local mode on a host session cached here (the session record makes the cache the ruleset's
// package): the host's ruleset files come from the cache, the rest from the installed ruleset.
TEST_F(DataFiles, LocalModeOnACachedSessionReadsTheHostsRulesetFiles)
{
    // The ruleset package path points at the session cache. The installed pack and folder are
    // still found through the ruleset name, as pack.xml and Graphics/Frame.PNG show.
    CDataFileContext context = Context();
    context.rulesetPackagePath = cache;
    ScopedSession session(ModeLocal, context);
    const std::pair<const char*, const char*> cases[] = {
        {"base.xml", "cache ruleset"},       // downloaded from the host
        {"pack.xml", "ruleset package"},     // in the installed pack only
        {"Graphics/Frame.PNG", "frame"},     // in the installed folder only
        {"goblin.png", "<none>"},            // the cache's other entries are no ruleset files
        {"notes.txt", "<none>"},
    };
    for (const auto& [name, found] : cases)
        EXPECT_EQ(Text(OpenRulesetFile(name)), found) << name;
    // Without the installed ruleset the cache alone opens the session.
    context.rulesetName = "NotInstalled";
    // After the ruleset name changes in the same session, base.xml still comes from the cache, but
    // pack.xml, which lay only in Rules.pak, is no longer found.
    SetDataFileContext(context);
    EXPECT_EQ(Text(OpenRulesetFile("base.xml")), "cache ruleset");
    EXPECT_EQ(Text(OpenRulesetFile("pack.xml")), "<none>");
}

// A file is hashed once while it stays the same on disk (same size and modification time): the
// host answers every joining player's list from the kept digests.
TEST_F(DataFiles, DigestsAreKeptWhileTheFileStaysTheSame)
{
    // Copies the kDigestSize raw bytes into a string, so two digests can be compared with
    // EXPECT_EQ.
    auto digestOf = [](CDataFile& file) {
        unsigned char digest[CDataFile::kDigestSize];
        file.GetDigest(digest);
        return std::string(reinterpret_cast<char*>(digest), sizeof digest);
    };
    // Computes the digest of in-memory contents, which gives the reference value for a given text.
    auto fresh = [&](const std::string& text) {
        CDataFile file;
        file.SetContents(text.data(), uint32_t(text.size()));
        return digestOf(file);
    };
    const std::string path = data + "rulesets/Rules/kept.xml";
    qvtest::WriteFile(path, "one");
    // The modification time is saved here so that later steps can give the rewritten file the same
    // time again.
    const auto time = std::filesystem::last_write_time(path);
    CDataFile first;
    ASSERT_EQ(first.LoadPlainFile(path), 1);
    EXPECT_EQ(digestOf(first), fresh("one"));

    // Written again with the same size and given back its time: the kept digest is the answer,
    // which shows that nothing was hashed.
    qvtest::WriteFile(path, "two");
    // "two" has the same three bytes of length as "one", and the old time is restored, so the load
    // returns the kept digest of "one".
    std::filesystem::last_write_time(path, time);
    CDataFile again;
    ASSERT_EQ(again.LoadPlainFile(path), 1);
    EXPECT_EQ(digestOf(again), fresh("one"));
    // Any other time, or size, and the file is hashed again.
    std::filesystem::last_write_time(path, time + std::chrono::seconds(1));
    CDataFile changed;
    ASSERT_EQ(changed.LoadPlainFile(path), 1);
    EXPECT_EQ(digestOf(changed), fresh("two"));
    // "three" is five bytes long, so the size differs even with the old time, and the file is
    // hashed again.
    qvtest::WriteFile(path, "three");
    std::filesystem::last_write_time(path, time);
    CDataFile longer;
    ASSERT_EQ(longer.LoadPlainFile(path), 1);
    EXPECT_EQ(digestOf(longer), fresh("three"));
    // Contents the program writes into are its own: never the file's digest.
    longer.GetContents()[0] = 'T';
    EXPECT_EQ(digestOf(longer), fresh("Three"));

    // A pack's entry is kept while the pack stays the same.
    const std::string pack = data + "rulesets/Kept.pak";
    PutEntry(pack, "a.xml", "aaa");
    EXPECT_EQ(PackEntry(pack, "a.xml"), "aaa");
    // Loads the entry through SetPackName and LoadFromPack. Rewriting the entry changes the pack,
    // so the second call yields the digest of "bbb".
    auto entryDigest = [&] {
        CDataFile file;
        file.SetPackName(pack);
        EXPECT_EQ(file.LoadFromPack("a.xml"), 1);
        return digestOf(file);
    };
    EXPECT_EQ(entryDigest(), fresh("aaa"));
    PutEntry(pack, "a.xml", "bbb");
    EXPECT_EQ(entryDigest(), fresh("bbb"));
}

// The host tells every joining player each ruleset file's length and digest: they are those of
// the file OpenRulesetFile opens, and a file that has not changed is not read for them again.
TEST_F(DataFiles, RulesetFilesAreSummarizedWithoutReadingThemAgain)
{
    // Big enough that a read of it stands out, and of bytes that do not compress.
    std::string big(1 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char((i * 2654435761u) >> 13);
    qvtest::WriteFile(data + "rulesets/Rules/big.xml", big);
    PutEntry(data + "rulesets/Rules.pak", "bigpack.xml", big);
    PutEntry(cache, "ruleset/bigcache.xml", big);
    const struct
    {
        int mode;
        const char* name;
    } cases[] = {
        {ModeHost, "big.xml"},            {ModeHost, "BIG.xml"},   {ModeHost, "bigpack.xml"},
        {ModeHost, "graphics\\frame.png"}, {ModeHost, "base.xml"},  {ModeHost, "missing.xml"},
        {ModeClient, "bigcache.xml"},     {ModeClient, "base.xml"}, {ModeLocal, "pack.xml"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ScopedSession session(c.mode, Context());
        std::unique_ptr<CDataFile> opened = OpenRulesetFile(c.name);
        std::optional<SFileSummary> summary = SummarizeRulesetFile(c.name);
        // A summary exists exactly when OpenRulesetFile opens something, and it must equal the
        // opened file's own summary.
        ASSERT_EQ(summary.has_value(), opened != nullptr);
        if (!opened)
            continue;
        EXPECT_EQ(summary, opened->GetSummary());
        const uint64_t before = qvtest::BytesReadSoFar();
        EXPECT_EQ(SummarizeRulesetFile(c.name), summary);
        // The repeated summary must read less than 1/16 of the file, that is, less than 65536 of
        // its 1048576 bytes.
        EXPECT_LT(qvtest::BytesReadSoFar() - before, big.size() / 16);
    }

    // A file or pack written since is read again.
    ScopedSession session(ModeHost, Context());
    auto digestOf = [](const std::string& text) {
        CDataFile file;
        file.SetContents(text.data(), uint32_t(text.size()));
        return file.GetSummary();
    };
    // The rewrite changes the size, so the next summary describes the new text instead of the kept
    // one.
    qvtest::WriteFile(data + "rulesets/Rules/big.xml", "small now");
    EXPECT_EQ(SummarizeRulesetFile("big.xml"), digestOf("small now"));
    PutEntry(data + "rulesets/Rules.pak", "bigpack.xml", "changed");
    EXPECT_EQ(SummarizeRulesetFile("bigpack.xml"), digestOf("changed"));
}

TEST_F(DataFiles, NamesThatLeaveTheirFolderOpenAndWriteNothing)
{
    // Names that step out through parent folders with either separator, an absolute path to the
    // outside file, a drive-letter path, a 260-character name, and a name with an embedded zero.
    // Passing the length 3 keeps that zero in the string.
    const std::string hostile[] = {"../secret.txt",       "..\\secret.txt",      "a/../../secret.txt",
                                   root / "secret.txt",   "C:/secret.txt",       "ok/../../../x",
                                   std::string(260, 'a'), std::string("a\0b", 3)};
    // Snapshots of the outside folder and of the cache file on disk (the "+" is dropped), which
    // are compared after every mode has run.
    const auto outsideBefore = Outside();
    const std::string cacheBefore = qvtest::ReadFile(cache.substr(1));
    for (int mode : {ModeHost, ModeClient, ModeLocal})
    {
        ScopedSession session(mode, Context());
        for (const std::string& name : hostile)
        {
            SCOPED_TRACE(name);
            EXPECT_FALSE(OpenRulesetFile(name));
            EXPECT_FALSE(OpenCampaignFile(name));
            EXPECT_FALSE(OpenPortraitFile(name, true));
            EXPECT_FALSE(OpenPortraitFile(name, false));
            EXPECT_FALSE(OpenTokenFile(name));
            EXPECT_FALSE(OpenModuleFile(name, "Mod"));
            EXPECT_FALSE(OpenPlainFile(name, false));
            EXPECT_FALSE(OpenPackEntry(name, data + "rulesets/Rules.pak"));
            CDataFile file;
            file.SetContents("overwritten", 11);
            // Every combination of Save's flags must return 0 for these names, as must saving to
            // the module cache.
            EXPECT_EQ(file.Save(name, false, false), 0);
            EXPECT_EQ(file.Save(name, true, false), 0);
            EXPECT_EQ(file.Save(name, true, true), 0);
            EXPECT_EQ(file.SaveToModuleCache(name, "Mod"), 0);
        }
        // Names of campaigns, rulesets, modules and extensions are single names too.
        EXPECT_FALSE(OpenModuleFile("story.xml", "../modules/Mod"));
        CDataFile file;
        EXPECT_EQ(file.SaveToModuleCache("story.xml", "../x"), 0);
        CDataFileContext context = Context();
        // Folder names taken from the context are checked as well: ".." as the campaign and
        // "../.." as the ruleset must not reach the outside file.
        context.campaignFolder = "..";
        context.rulesetName = "../..";
        SetDataFileContext(context);
        EXPECT_FALSE(OpenCampaignFile("secret.txt"));
        EXPECT_FALSE(OpenRulesetFile("secret.txt"));
    }
    // Afterwards nothing new lies outside the data folder, both files are unchanged, and the
    // console log holds the refusal of the first name.
    EXPECT_EQ(Outside(), outsideBefore);
    EXPECT_EQ(qvtest::ReadFile(root / "secret.txt"), "secret");
    EXPECT_EQ(qvtest::ReadFile(cache.substr(1)), cacheBefore);
    EXPECT_NE(packtest::ConsoleLog().find("Runtime Error: Refused file name '../secret.txt'"),
              std::string::npos);
}

TEST_F(DataFiles, SavingWritesWholeFilesOrCacheEntries)
{
    CDataFile file;
    file.SetContents("<hotkeys/>", 10);
    {
        ScopedSession session(ModeClient, Context());
        // With both flags false, a whole file is written under the data folder. The backslash form
        // of the name replaces the same file, and the folder listing shows that no other file is
        // left behind.
        ASSERT_EQ(file.Save("usersettings/hotkeys_Ann.xml", false, false), 1);
        EXPECT_EQ(qvtest::ReadFile(data + "usersettings/hotkeys_Ann.xml"), "<hotkeys/>");
        file.SetContents("<v2/>", 5);
        ASSERT_EQ(file.Save("usersettings\\hotkeys_Ann.xml", false, false), 1);
        EXPECT_EQ(qvtest::ReadFile(data + "usersettings/hotkeys_Ann.xml"), "<v2/>");
        // Written through a temporary file: nothing else is left in the folder.
        EXPECT_EQ(qv::ListFolder(data + "usersettings"), std::vector<std::string>{"hotkeys_Ann.xml"});

        // On a client, (true, true) writes the campaign/ entry of the cache and (true, false)
        // writes a top-level entry. The cache's other entries are kept, as the unchanged
        // ruleset/base.xml shows.
        ASSERT_EQ(file.Save("notes.txt", true, true), 1);
        EXPECT_EQ(PackEntry(cache, "campaign/notes.txt"), "<v2/>");
        ASSERT_EQ(file.Save("top.xml", true, false), 1);
        EXPECT_EQ(PackEntry(cache, "top.xml"), "<v2/>");
        EXPECT_EQ(PackEntry(cache, "ruleset/base.xml"), "cache ruleset");
        // The module cache entry written here is the one a client reads first, so OpenModuleFile
        // returns the new text.
        ASSERT_EQ(file.SaveToModuleCache("story.xml", "Mod"), 1);
        EXPECT_EQ(Text(OpenModuleFile("story.xml", "Mod")), "<v2/>");
    }
    {
        ScopedSession session(ModeHost, Context());
        // On the host, the campaign flag places the file in campaigns/Camp. Once the context is
        // empty, there is no campaign folder and the save returns 0.
        ASSERT_EQ(file.Save("db.xml", true, false), 1);
        EXPECT_EQ(qvtest::ReadFile(data + "campaigns/Camp/db.xml"), "<v2/>");
        SetDataFileContext({});
        EXPECT_EQ(file.Save("db.xml", true, false), 0); // no campaign chosen
    }
    {
        ScopedSession session(ModeLocal, {});
        EXPECT_EQ(file.Save("db.xml", true, true), 0); // local mode without a session cache
    }
}

// Splits at the first "@" and returns 1 whenever one is present, even at either end. Without one,
// it returns 0, the whole text becomes the file and the module is empty.
TEST(DataFileNames, SplitModuleReferenceAtTheFirstAt)
{
    struct Case
    {
        std::string reference, file, module;
        int result;
    };
    const Case cases[] = {
        {"images/map.png@Adventure", "images/map.png", "Adventure", 1},
        {"a@b@c", "a", "b@c", 1},
        {"plain.png", "plain.png", "", 0},
        {"@Module", "", "Module", 1},
        {"file@", "file", "", 1},
        {"", "", "", 0},
    };
    for (const Case& c : cases)
    {
        // Starting from "x" and "y" shows that both outputs are overwritten in every case,
        // including the empty reference.
        std::string file = "x", module = "y";
        EXPECT_EQ(SplitModuleReference(c.reference, file, module), c.result) << c.reference;
        EXPECT_EQ(file, c.file) << c.reference;
        EXPECT_EQ(module, c.module) << c.reference;
    }
}

// Adding the same document twice and adding a null both leave the count at 2. The test never
// deletes the two parsed documents itself and leaves that to DeleteRulesetDocuments.
TEST(RulesetDocuments, KeptUntilDeletedTogether)
{
    CDataNode* first = ParseXmlText("<root/>", "base.xml", nullptr);
    CDataNode* second = ParseXmlText("<root><a/></root>", "more.xml", nullptr);
    ASSERT_TRUE(first && second);
    AddRulesetDocument(first);
    AddRulesetDocument(second);
    AddRulesetDocument(first);
    AddRulesetDocument(nullptr);
    EXPECT_EQ(RulesetDocumentCount(), 2u);
    DeleteRulesetDocuments();
    EXPECT_EQ(RulesetDocumentCount(), 0u);
}
