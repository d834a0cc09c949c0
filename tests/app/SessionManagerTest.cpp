// The session record: campaigns, ruleset discovery, caches, used files.
#include "AppFixture.h"

#include "database/DataFile.h"
#include "database/DataFileContext.h"
#include "database/DataFileLookup.h"
#include "database/DataNode.h"
#include "platform/Files.h"

#include <algorithm>
#include <memory>

using namespace qvtest;

namespace
{
class SessionManagerTest : public AppTest
{
protected:
    // Each test gets a fresh, separate record, not the program's SessionManager(). Changes to it
    // do not reach DataFileContext, as the file-lookup test below shows with another such record.
    CSessionManager record;
};

// Each name goes through create, open and set-name. Valid names give 0, 0 and true; invalid ones
// give -1, 1 and false. Names of 255 characters are accepted and names of 260 are refused.
TEST_F(SessionManagerTest, CampaignNamesMustBeOneFolderName)
{
    struct Case
    {
        std::string name;
        bool valid;
    } cases[] = {
        {"My Campaign", true},
        {"Curse of the Crypt (2)", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../outside", false},
        {"a/b", false},
        {"a\\b", false},
        {"C:evil", false},
        {std::string("tab\there"), false},
        {std::string(260, 'x'), false},
        {std::string(255, 'x'), true}, // the longest file name the system takes
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(record.CreateCampaignWithRuleset(c.name, "Starter"), c.valid ? 0 : -1);
        EXPECT_EQ(record.OpenCampaign(c.name), c.valid ? 0 : 1);
        // SetCampaignName also accepts the empty name, which create and open reject, so the
        // expectation is valid or empty.
        EXPECT_EQ(record.SetCampaignName(c.name), c.valid || c.name.empty());
    }
    // Nothing was written outside the campaigns folder.
    EXPECT_FALSE(qv::FolderExists(Data("outside")));
    // After all cases, "campaigns" is the only folder under the data root. No rejected name, such
    // as "../outside", made a folder beside it.
    EXPECT_EQ(qv::ListFolder(data.Path(), qv::ListKind::Folders), std::vector<std::string>{"campaigns"});
}

TEST_F(SessionManagerTest, CreatedCampaignOpensWithItsRuleset)
{
    // Creating writes campaign.xml and the images folder but does not make the campaign current:
    // GetCampaignName stays "" until OpenCampaign. The chat log path already points into the new
    // folder.
    ASSERT_EQ(record.CreateCampaignWithRuleset("Night Watch", "Starter"), 0);
    EXPECT_TRUE(qv::FolderExists(Data("campaigns/Night Watch/images")));
    EXPECT_EQ(ReadFile(Data("campaigns/Night Watch/campaign.xml")),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<root version=\"2.02\">\n\t<ruleset "
              "name=\"Starter\" "
              "/>\n</root>\n");
    EXPECT_EQ(record.GetCampaignName(), "");
    EXPECT_EQ(record.GetChatLogPath(), Data("campaigns/Night Watch/chatlog.html"));

    ASSERT_EQ(record.OpenCampaign("Night Watch"), 0);
    EXPECT_EQ(record.GetCampaignName(), "Night Watch");
    EXPECT_EQ(record.GetRulesetName(), "Starter");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(SessionManagerTest, RulesetNamesWithMarkupReadBackUnchanged)
{
    // Names with &, quotes and <, with runs of spaces, and with a byte above 0x7F in the
    // iso-8859-1 file must read back exactly. The campaign names "c" plus length give c21, c15 and
    // c4, one per case. A fresh reader ensures the name comes from the file.
    for (std::string ruleset : {"Dragons & \"Dice\" <3e>", "  spaced  out  ", "Caf\xe9"})
    {
        SCOPED_TRACE(ruleset);
        std::string campaign = "c" + std::to_string(ruleset.size());
        ASSERT_EQ(record.CreateCampaignWithRuleset(campaign, ruleset), 0);
        CSessionManager reader;
        ASSERT_EQ(reader.OpenCampaign(campaign), 0);
        EXPECT_EQ(reader.GetRulesetName(), ruleset);
    }
}

TEST_F(SessionManagerTest, CreatingAnExistingCampaignLeavesIt)
{
    ASSERT_EQ(record.CreateCampaignWithRuleset("Keep", "Starter"), 0);
    std::string before = ReadFile(Data("campaigns/Keep/campaign.xml"));
    // Creating over an existing campaign fails with -1 even with another ruleset, and campaign.xml
    // keeps its bytes.
    EXPECT_EQ(record.CreateCampaignWithRuleset("Keep", "Other"), -1);
    EXPECT_EQ(ReadFile(Data("campaigns/Keep/campaign.xml")), before);
}

TEST_F(SessionManagerTest, MissingOrBrokenCampaignFileIsShownAndFails)
{
    struct Case
    {
        const char* contents; // nullptr: no file
        const char* boxText;
    } cases[] = {
        {nullptr, "Error on line 0: Failed to open file"},
        {"<root version=\"2.02\"><ruleset name=\"x\"></root>", "Error on line 1:"},
    };
    for (const Case& c : cases)
    {
        CSessionManager fresh;
        // Each case starts from an empty campaigns folder, so in the first case Broken has no
        // campaign.xml at all.
        qv::RemoveTree(Data("campaigns"));
        qv::CreateFolders(Data("campaigns/Broken"));
        if (c.contents)
            WriteFile(Data("campaigns/Broken/campaign.xml"), c.contents);
        size_t before = boxes.Boxes().size();
        EXPECT_EQ(fresh.OpenCampaign("Broken"), 1);
        ASSERT_EQ(boxes.Boxes().size(), before + 1);
        EXPECT_EQ(boxes.Boxes().back().caption, Data("campaigns/Broken/campaign.xml"));
        EXPECT_EQ(boxes.Boxes().back().text.rfind(c.boxText, 0), 0u) << boxes.Boxes().back().text;
        EXPECT_EQ(fresh.GetRulesetName(), "");
    }
}

TEST_F(SessionManagerTest, CampaignNamingAnUnsafeRulesetGetsNoRuleset)
{
    // A ruleset name that is a path does not fail the open (result 0), but the name is not taken.
    WriteFile(Data("campaigns/Odd/campaign.xml"),
              "<root version=\"2.02\"><ruleset name=\"../../etc\" /></root>");
    EXPECT_EQ(record.OpenCampaign("Odd"), 0);
    EXPECT_EQ(record.GetRulesetName(), "");
}

TEST_F(SessionManagerTest, RestoreCopyAfterACrashIsBackedUpWithAWarning)
{
    // A db.restore.xml found at open is copied over db.backup.xml and kept in place. One box names
    // both the backup and the database path, each after a blank line and a tab; the database path
    // is followed by a space.
    ASSERT_EQ(record.CreateCampaignWithRuleset("Crashy", "Starter"), 0);
    WriteFile(Data("campaigns/Crashy/db.restore.xml"), "<root>restore</root>");
    WriteFile(Data("campaigns/Crashy/db.backup.xml"), "older backup");
    ASSERT_EQ(record.OpenCampaign("Crashy"), 0);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Possible campaign database corruption");
    EXPECT_NE(boxes.Boxes()[0].text.find("\n\n\t" + Data("campaigns/Crashy/db.backup.xml") + "\n\n"),
              std::string::npos);
    EXPECT_NE(boxes.Boxes()[0].text.find("\n\n\t" + Data("campaigns/Crashy/db.xml") + " \n\n"),
              std::string::npos);
    EXPECT_EQ(ReadFile(Data("campaigns/Crashy/db.backup.xml")), "<root>restore</root>");
    EXPECT_TRUE(qv::FileExists(Data("campaigns/Crashy/db.restore.xml")));

    // Once the restore copy is gone, opening again adds no second box.
    qv::RemoveFile(Data("campaigns/Crashy/db.restore.xml")); // a clean shutdown
    ASSERT_EQ(record.OpenCampaign("Crashy"), 0);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

TEST_F(SessionManagerTest, CampaignRulesetNameReading)
{
    // Only the name attribute of a ruleset element counts. Element text, another element or no
    // element all give "". A null root also gives "", and ReadCampaignRuleset(nullptr) returns 1.
    struct Case
    {
        const char* xml;
        const char* name;
    } cases[] = {
        {"<root><ruleset name=\"Starter\" /></root>", "Starter"},
        {"<root><ruleset>Starter</ruleset></root>", ""},
        {"<root><other name=\"x\" /></root>", ""},
        {"<root />", ""},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CDataNode> root(ParseXmlText(c.xml, "campaign.xml", nullptr));
        ASSERT_TRUE(root);
        EXPECT_EQ(CSessionManager::GetCampaignRulesetName(root.get()), c.name) << c.xml;
    }
    EXPECT_EQ(CSessionManager::GetCampaignRulesetName(nullptr), "");
    EXPECT_EQ(record.ReadCampaignRuleset(nullptr), 1);
}

class RulesetDiscoveryTest : public SessionManagerTest
{
protected:
    // The record's file access is switched to files. Tests in this fixture describe packs, saved
    // files and ruleset files through its members instead of real archives.
    RulesetDiscoveryTest() { SetSessionFiles(&files); }
    FakeSessionFiles files;
};

// Writes a real pack, plain or packed, with the given entries.
void MakePack(const std::string& path, const std::map<std::string, std::string>& entries, bool packed)
{
    // The old pack is removed first so entries from an earlier call cannot survive. Each
    // WriteIntoPack then adds one entry. A leading "+" on the path selects the packed form;
    // without it the plain form is written.
    qv::RemoveFile(path);
    for (const auto& [entry, contents] : entries)
    {
        CDataFile file;
        file.SetContents(contents.data(), static_cast<uint32_t>(contents.size()));
        ASSERT_EQ(file.WriteIntoPack(entry, packed ? "+" + path : path), 1) << path;
    }
}

TEST_F(SessionManagerTest, FindsRegisteredPacksPacksAndFolders)
{
    const std::string key = "Software\\Quorvik\\Rulesets\\";
    // The registry entries cover a package, a shadowing name, an empty name, a name without a
    // package and a missing package. The empty name is skipped, while the name without a package
    // and the missing package are still listed, with release 0.
    settings.SetString(key + "r1", "Name", "Registered");
    settings.SetString(key + "r1", "Package", Data("elsewhere/registered.pak"));
    MakePack(Data("elsewhere/registered.pak"), {{"base.xml", "<root release=\"3.1\" />"}}, false);
    settings.SetString(key + "r2", "Name", "Shadowed");
    settings.SetString(key + "r2", "Package", Data("elsewhere/shadowed.pak"));
    MakePack(Data("elsewhere/shadowed.pak"), {{"base.xml", "<root release=\"1.2\" />"}}, true);
    settings.SetString(key + "r3", "Name", "");           // skipped
    settings.SetString(key + "r4", "Name", "Unpackaged"); // registered without a package
    settings.SetString(key + "r5", "Name", "Gone");
    settings.SetString(key + "r5", "Package", Data("elsewhere/gone.pak"));

    WriteFile(Data("rulesets/Folder/base.xml"), "<root release=\"2.5\" />");
    WriteFile(Data("rulesets/NoRelease/base.xml"), "<root />");
    WriteFile(Data("rulesets/WrongRoot/base.xml"), "<ruleset release=\"2.5\" />");
    WriteFile(Data("rulesets/Broken/base.xml"), "<root release=\"2.5\"");
    qv::CreateFolders(Data("rulesets/NoBase"));
    qv::CreateFolders(Data("rulesets/.hidden"));
    // This folder has the same name as a registered ruleset. The registered package wins, so
    // Shadowed reads release 1.2 (1002), not the folder's 9.9.
    WriteFile(Data("rulesets/Shadowed/base.xml"), "<root release=\"9.9\" />");
    MakePack(Data("rulesets/Plain.pak"), {{"base.xml", "<root release=\"4.0\" />"}, {"x.lua", "x = 1"}},
             false);
    MakePack(Data("rulesets/Packed.PAK"), {{"base.xml", "<root release=\"4.2\" />"}}, true);
    MakePack(Data("rulesets/Empty.pak"), {{"other.xml", "<root />"}}, false);
    // A folder and a pack both named Folder: the pack's path and its release 7.0 (7000) are kept,
    // not the folder's 2.5.
    MakePack(Data("rulesets/Folder.pak"), {{"base.xml", "<root release=\"7.0\" />"}}, false);
    WriteFile(Data("rulesets/NotZip.pak"), "this is not an archive");
    WriteFile(Data("rulesets/readme.txt"), "not a ruleset");

    record.DiscoverRulesets();
    // Releases are major times 1000 plus minor, so "3.1" gives 3001. Packs match .pak in any case
    // and are listed even with no base.xml or when they are not archives. Folders are listed with
    // an empty package path. .hidden and readme.txt are not listed.
    struct Expect
    {
        std::string name, package;
        int32_t release;
    } expected[] = {
        {"Registered", Data("elsewhere/registered.pak"), 3001},
        {"Shadowed", Data("elsewhere/shadowed.pak"), 1002},
        {"Unpackaged", "", 0},
        {"Gone", Data("elsewhere/gone.pak"), 0},
        {"Folder", Data("rulesets/Folder.pak"), 7000},
        {"Plain", Data("rulesets/Plain.pak"), 4000},
        {"Packed", Data("rulesets/Packed.PAK"), 4002},
        {"Empty", Data("rulesets/Empty.pak"), 0},
        {"NotZip", Data("rulesets/NotZip.pak"), 0},
        {"NoRelease", "", 0},
        {"WrongRoot", "", 0},
        {"Broken", "", 0},
        {"NoBase", "", 0},
    };
    EXPECT_EQ(record.RulesetPackages().size(), std::size(expected));
    for (const Expect& e : expected)
    {
        SCOPED_TRACE(e.name);
        ASSERT_TRUE(record.RulesetPackages().count(e.name));
        EXPECT_EQ(record.RulesetPackages().at(e.name), e.package);
        EXPECT_EQ(record.GetInstalledRulesetRelease(e.name), e.release);
    }
    EXPECT_EQ(record.GetInstalledRulesetRelease("Unknown"), 0);

    // A second discovery starts over.
    qv::RemoveTree(Data("rulesets"));
    // With the folder and the registry key gone, a second discovery gives an empty map, so
    // discovery rebuilds the list rather than merging.
    settings.DeleteKey("Software\\Quorvik\\Rulesets");
    record.DiscoverRulesets();
    EXPECT_TRUE(record.RulesetPackages().empty());
}

TEST_F(SessionManagerTest, DigestOfThePackedAndPlainFormIsTheSame)
{
    // The same two entries in opposite order and in opposite forms must give one nonzero digest.
    // The folder ruleset C has no package, and its digest stays empty.
    MakePack(Data("rulesets/A.pak"), {{"base.xml", "<root />"}, {"s.lua", "x = 1"}}, false);
    MakePack(Data("rulesets/B.pak"), {{"s.lua", "x = 1"}, {"base.xml", "<root />"}}, true);
    WriteFile(Data("rulesets/C/base.xml"), "<root />");
    record.DiscoverRulesets();
    Sha1Digest digests[3];
    const char* names[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(record.SetRulesetName(names[i]));
        record.ComputeRulesetDigest();
        // The package digest is 20 bytes long, the size of a SHA-1 digest.
        std::copy(record.GetPackageDigest(), record.GetPackageDigest() + 20, digests[i].begin());
    }
    EXPECT_NE(digests[0], Sha1Digest{});
    EXPECT_EQ(digests[0], digests[1]);
    EXPECT_EQ(digests[2], Sha1Digest{});
}

TEST_F(SessionManagerTest, TheProgramsRecordTellsFileLookupWhereFilesLie)
{
    WriteFile(Data("rulesets/Starter/base.xml"), "<root release=\"1.0\" />");
    WriteFile(Data("rulesets/Starter/notes.txt"), "from the folder");
    MakePack(Data("rulesets/Boxed.pak"), {{"base.xml", "<root />"}, {"notes.txt", "from the pack"}}, true);
    // This test uses the program's own record, because only it publishes to DataFileContext, the
    // facts that file lookup reads.
    CSessionManager& program = SessionManager();
    program.DiscoverRulesets();
    ProgramMode = ModeHost;
    ASSERT_TRUE(program.SetCampaignName("Night Watch"));
    ASSERT_TRUE(program.SetRulesetName("Starter"));
    const CDataFileContext& context = DataFileContext();
    EXPECT_EQ(context.campaignFolder, "Night Watch");
    EXPECT_EQ(context.rulesetName, "Starter");
    EXPECT_EQ(context.sessionCachePath, "+" + Data("cache/Night Watch/campaign.dat"));
    // A module cache lies next to campaign.dat in the campaign's cache folder. A module name that
    // is a path gets "" instead of a path.
    EXPECT_EQ(context.ModuleCachePath("Bestiary"), "+" + Data("cache/Night Watch/Bestiary.dat"));
    EXPECT_EQ(context.ModuleCachePath("../x"), "");
    // Starter is a folder ruleset, so lookup reads the loose notes.txt. After switching to Boxed,
    // the published package path makes the same lookup read the pack's copy.
    std::unique_ptr<CDataFile> file = OpenRulesetFile("notes.txt", true);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->View(), "from the folder");

    ASSERT_TRUE(program.SetRulesetName("Boxed"));
    EXPECT_EQ(DataFileContext().rulesetPackagePath, Data("rulesets/Boxed.pak"));
    file = OpenRulesetFile("notes.txt", true);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->View(), "from the pack");

    // Another record (a test's, a launcher's scratch) leaves the program's facts alone.
    CSessionManager other;
    other.SetCampaignName("Elsewhere");
    EXPECT_EQ(DataFileContext().campaignFolder, "Night Watch");
    SessionManager() = CSessionManager();
    SessionManager().PublishFileContext();
    EXPECT_EQ(DataFileContext().campaignFolder, "");
    EXPECT_EQ(DataFileContext().sessionCachePath, "");
}

TEST_F(RulesetDiscoveryTest, PackagePathsAndDigest)
{
    WriteFile(Data("rulesets/Boxed.pak"), "zip");
    files.packs[Data("rulesets/Boxed.pak")]["base.xml"] = "<root release=\"1.0\" />";
    WriteFile(Data("rulesets/Loose/base.xml"), "<root release=\"1.0\" />");
    record.DiscoverRulesets();

    struct Case
    {
        int mode;
        std::string campaign, ruleset, package;
        bool zeroDigest;
    } cases[] = {
        {ModeHost, "", "Boxed", Data("rulesets/Boxed.pak"), false},
        {ModeHost, "", "Loose", Data("rulesets/Loose.pak"), true},
        {ModeHost, "", "Unknown", Data("rulesets/Unknown.pak"), true},
        {ModeClient, "HostGame", "Boxed", Data("rulesets/Boxed.pak"), false},
        {ModeLocal, "", "Boxed", Data("rulesets/Boxed.pak"), false},
        {ModeLocal, "HostGame", "Boxed", "+" + Data("cache/HostGame/campaign.dat"), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.package);
        ProgramMode = c.mode;
        ASSERT_TRUE(record.SetCampaignName(c.campaign));
        ASSERT_TRUE(record.SetRulesetName(c.ruleset));
        EXPECT_EQ(record.GetRulesetPackagePath(), c.package);
        record.ComputeRulesetDigest();
        EXPECT_EQ(record.GetPackageDigest()[0], c.zeroDigest ? 0 : 0xAB);
    }
}

TEST_F(RulesetDiscoveryTest, CachePathsOnlyTakePlainNames)
{
    // The session cache path is the campaign's cache folder plus campaign.dat, with the "+"
    // prefix. Module caches take the module's name plus .dat, and extensions lie under the
    // extensions folder.
    ASSERT_TRUE(record.SetCampaignName("Friday Game"));
    EXPECT_EQ(record.GetSessionCachePath(), "+" + Data("cache/Friday Game/campaign.dat"));
    EXPECT_EQ(record.GetSessionCacheFilePath("Bestiary"), "+" + Data("cache/Friday Game/Bestiary.dat"));
    EXPECT_EQ(record.GetExtensionPath("Maps"), Data("extensions/maps.ext"));
    EXPECT_EQ(record.GetExtensionPath("Unknown"), Data("extensions/"));
    // Path-like, parent and empty module names give "" instead of a path outside the cache folder.
    for (const char* unsafe : {"../../.bashrc", "a/b", "..", ""})
        EXPECT_EQ(record.GetSessionCacheFilePath(unsafe), "") << unsafe;
    // A host's campaign name becomes a folder on the player's machine.
    for (const char* unsafe : {"../../evil", "/abs", "a\\b", "."})
    {
        // Unsafe campaign and ruleset names are refused and change nothing, so the campaign name
        // set earlier stays.
        EXPECT_FALSE(record.SetCampaignName(unsafe)) << unsafe;
        EXPECT_FALSE(record.SetRulesetName(unsafe)) << unsafe;
    }
    EXPECT_EQ(record.GetCampaignName(), "Friday Game");
}

TEST_F(RulesetDiscoveryTest, SessionCachesAreFoundByTheirSessionFile)
{
    auto session = [](const char* ruleset)
    {
        return std::string("<?xml version=\"1.0\"?><root version=\"2.02\"><ruleset name=\"") + ruleset +
               "\" /></root>";
    };
    // Only Alpha counts. Beta names an empty ruleset, Gamma's session file does not parse, .hidden
    // is skipped, and NoPack has no campaign.dat.
    for (const char* folder : {"Alpha", "Beta", "Gamma", ".hidden", "NoPack"})
        qv::CreateFolders(Data("cache/") + folder);
    files.packs[Data("cache/Alpha/campaign.dat")]["clientsession.xml"] = session("Starter");
    files.packs[Data("cache/Beta/campaign.dat")]["clientsession.xml"] = session("");
    files.packs[Data("cache/Gamma/campaign.dat")]["clientsession.xml"] = "<broken";
    files.packs[Data("cache/.hidden/campaign.dat")]["clientsession.xml"] = session("Secret");
    record.ScanSessionCache();
    EXPECT_EQ(record.CachedSessions(), (std::map<std::string, std::string>{{"Alpha", "Starter"}}));

    // Later scans add and replace, never forget.
    qv::RemoveTree(Data("cache/Alpha"));
    files.packs[Data("cache/Beta/campaign.dat")]["clientsession.xml"] = session("Other");
    record.ScanSessionCache();
    EXPECT_EQ(record.CachedSessions(),
              (std::map<std::string, std::string>{{"Alpha", "Starter"}, {"Beta", "Other"}}));
}

TEST_F(RulesetDiscoveryTest, SessionFileRoundTripsThroughTheScan)
{
    ProgramMode = ModeClient;
    ASSERT_TRUE(record.SetCampaignName("Tuesday"));
    ASSERT_TRUE(record.SetRulesetName("Dragons & Dice"));
    // In client mode the session file goes into the cache through the session files. The & is
    // written as &#38;, and a later scan of that text gives back "Dragons & Dice".
    ASSERT_TRUE(record.WriteSessionFile());
    ASSERT_TRUE(files.saved.count("clientsession.xml"));
    EXPECT_EQ(files.saved["clientsession.xml"],
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<root version=\"2.02\">\n\t<ruleset "
              "name=\"Dragons &#38; Dice\" />\n</root>\n");

    qv::CreateFolders(Data("cache/Tuesday"));
    files.packs[Data("cache/Tuesday/campaign.dat")]["clientsession.xml"] = files.saved["clientsession.xml"];
    CSessionManager later;
    later.ScanSessionCache();
    EXPECT_EQ(later.CachedSessions().at("Tuesday"), "Dragons & Dice");
}

TEST_F(RulesetDiscoveryTest, UsedFilesAreListedToAJoiningPlayer)
{
    files.packaged = {"graphics/frame.png"};
    files.rulesetFiles = {{"scripts/a.lua", "abc"}, {"graphics/b.png", "12345"}};
    // Backslashes become slashes, so the first two calls record one name. A file inside the
    // package is dropped. gone.xml stays in the set even though it cannot be opened.
    record.AddUsedFile("scripts\\a.lua");
    record.AddUsedFile("scripts/a.lua");
    record.AddUsedFile("graphics\\b.png");
    record.AddUsedFile("graphics/frame.png"); // inside the package: players have it
    record.AddUsedFile("gone.xml");           // cannot be opened any more: left out
    EXPECT_EQ(record.UsedFiles(), (std::set<std::string>{"gone.xml", "graphics/b.png", "scripts/a.lua"}));

    RecordingSender sender;
    SetNetSender(&sender);
    CNetUser player("Jane");
    record.SendUsedFileList(&player);
    SetNetSender(nullptr);

    // Four messages: one CNDBR per file that can be read, in name order, then CNDCR, then an empty
    // CNDER. gone.xml gets no CNDBR.
    ASSERT_EQ(sender.sent.size(), 4u);
    struct Expect
    {
        const char* code;
        const char* name;
        int size;
    } expected[] = {
        {"CNDBR", "graphics/b.png", 5}, {"CNDBR", "scripts/a.lua", 3}, {"CNDCR", "", 0}, {"CNDER", "", 0}};
    for (size_t i = 0; i < sender.sent.size(); ++i)
    {
        CNetMessage& message = sender.sent[i].message;
        SCOPED_TRACE(i);
        EXPECT_EQ(sender.sent[i].user, &player);
        EXPECT_EQ(message.CodeString(), expected[i].code);
        if (message.CodeString() != "CNDBR")
        {
            if (message.CodeString() == "CNDER")
            {
                EXPECT_EQ(message.GetLength(), 0);
            }
            continue;
        }
        EXPECT_STREQ(message.ReadString(), expected[i].name);
        const uint8_t* digest = message.ReadBytes(20);
        ASSERT_NE(digest, nullptr);
        // In these test files each digest's first byte equals the file's length, which ties each
        // digest to its file: 5 for b.png and 3 for a.lua.
        EXPECT_EQ(digest[0], expected[i].size);
        EXPECT_EQ(message.ReadInt(), expected[i].size);
        EXPECT_EQ(message.Remaining(), 0);
        EXPECT_FALSE(message.IsBad());
    }

    record.ClearUsedFiles();
    EXPECT_TRUE(record.UsedFiles().empty());
}

// The host learns a used file's length and digest as the file is recorded, and answers every
// player's list from them: no list reads the file.
TEST_F(SessionManagerTest, TheHostListsItsUsedFilesWithoutReadingThem)
{
    Install("Big");
    // A file of 1 MiB makes reading visible: sending the list may read under 64 KiB, a sixteenth.
    // The length and digest must therefore come from when the file was recorded.
    const std::string big(1 << 20, 'b');
    WriteFile(Data("rulesets/Big/pad/big.xml"), big);
    ProgramMode = ModeHost;
    CSessionManager& program = SessionManager();
    ASSERT_TRUE(program.SetRulesetName("Big"));
    program.AddUsedFile("pad\\big.xml");

    RecordingSender sender;
    SetNetSender(&sender);
    CNetUser player("Jane");
    const uint64_t before = BytesReadSoFar();
    program.SendUsedFileList(&player);
    const uint64_t read = BytesReadSoFar() - before;
    SetNetSender(nullptr);
    EXPECT_LT(read, big.size() / 16);

    CDataFile file;
    file.SetContents(big.data(), uint32_t(big.size()));
    // The expected digest is computed from the same bytes in memory. On the wire it is followed by
    // the length, 1048576.
    const SFileSummary expected = file.GetSummary();
    ASSERT_EQ(sender.sent.size(), 2u);
    CNetMessage& message = sender.sent[0].message;
    ASSERT_EQ(message.CodeString(), "CNDBR");
    EXPECT_STREQ(message.ReadString(), "pad/big.xml");
    const uint8_t* digest = message.ReadBytes(20);
    ASSERT_NE(digest, nullptr);
    EXPECT_TRUE(std::equal(expected.digest.begin(), expected.digest.end(), digest));
    EXPECT_EQ(message.ReadInt(), int32_t(big.size()));
    EXPECT_EQ(sender.sent[1].message.CodeString(), "CNDER");
}

TEST(ReleaseNumberTest, ReadsMajorAndMinor)
{
    struct Case
    {
        const char* text;
        int32_t value;
    } cases[] = {{"2.2", 2002}, {"2.02", 2002}, {"3.15", 3015}, {"1", 0},
                 {"", 0},       {nullptr, 0},   {"x.1", 0},     {"1.1000", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ReadReleaseNumber(c.text), c.value) << (c.text ? c.text : "null");
}
} // namespace

#include "app/SessionLifecycle.h"
#include "app/SessionRecordSteps.h"
#include "app/ShellSteps.h"

namespace
{
TEST_F(RulesetDiscoveryTest, UnloadingTheUserInterfaceForgetsTheUsedFiles)
{
    // The shell steps are saved and the record steps installed, so that UnloadUserInterface clears
    // the program record's used files. The restore afterwards gives later tests their own steps
    // back.
    CShellSteps saved = ShellSteps();
    InstallSessionRecordSteps(ShellSteps());
    SessionManager().AddUsedFile("scripts/a.lua");
    UnloadUserInterface();
    EXPECT_TRUE(SessionManager().UsedFiles().empty());
    ShellSteps() = saved;
}
} // namespace
