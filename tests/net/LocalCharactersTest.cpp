// Local characters: the file of a ruleset's characters as written and read back, the copies
// kept from a table, the file name guard, a file that does not read, and a character brought
// to a table landing only in the node granted to this player.
#include "net/LocalCharacters.h"
#include "database/DataBaseNode.h"
#include "database/DataFileContext.h"
#include "database/StringValue.h"
#include "net/IdentityManager.h"
#include "net/NetUser.h"
#include "platform/Files.h"
#include "tests/database/DataBaseTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// Fixture for the local character tests. Each test gets its own data folder in `data` and a log
// capture in `log`, and the portrait builder is replaced by one that only appends the ids it is
// given to `built`. That lets tests check which identities would have a portrait built, without
// building any.
class LocalCharacterFiles : public dbtest::CDataBaseTest
{
protected:
    void SetUp() override
    {
        dbtest::CDataBaseTest::SetUp();
        // Tests here run as a program with no host. BringingCharacters switches to ModeClient only
        // after calling this SetUp, so its setting is the one that holds.
        ProgramMode = ModeLocal;
        // LocalCharacters() is one shared object across tests, and TearDown clears it too. Records
        // from an earlier test therefore never show up in the counts checked here.
        LocalCharacters().Clear();
        // The lambda captures this, so TearDown must reset the builder to nullptr. Otherwise the
        // shared object would keep calling into a fixture that no longer exists.
        LocalCharacters().SetPortraitBuilder([this](const std::string& id) { built.push_back(id); });
    }
    void TearDown() override
    {
        LocalCharacters().Clear();
        LocalCharacters().SetPortraitBuilder(nullptr);
        IdentityManager().Clear();
        // Puts back a default-constructed data-file context, so the next test does not start with
        // whatever this one's loads and saves left behind.
        SetDataFileContext(CDataFileContext());
        dbtest::CDataBaseTest::TearDown();
    }
    // Stores the name as a string child under the key "name", which is the key Name() reads. On
    // failure, ASSERT_TRUE returns only from this helper, so the calling test keeps running.
    static void SetName(CDataBaseNode* node, const char* name)
    {
        CDataBaseNode* child = node->CreateChild("name", NodeTypeString);
        ASSERT_TRUE(child);
        child->GetValueAs<CStringValue>()->SetText(name);
    }
    static std::string Name(const LocalCharacterRecord& record)
    {
        CDataBaseNode* child = record.node->GetChildByKey("name");
        return child ? child->GetValueAs<CStringValue>()->Text() : "<none>";
    }
    std::string File(const std::string& name) const
    {
        return qvtest::ReadFile(data.Path() + "characters/" + name);
    }

    qvtest::ScopedDataFolder data;
    dbtest::CLogLines log;
    std::vector<std::string> built;
};
} // namespace

TEST_F(LocalCharacterFiles, SavedCharactersReadBackWithTheirPortraitsAndNoIds)
{
    CLocalCharacters& characters = LocalCharacters();
    SetName(characters.Create(), "Ada");
    SetName(characters.Create(), "Bram");
    // Records are kept in creation order, so Records()[0] is Ada. FindByNode gives the record
    // itself, so the portrait is set in place.
    characters.FindByNode(characters.Records()[0].node)->portrait = "ranger.png";
    ASSERT_TRUE(characters.SaveLocal("Starter"));
    // The check compares exact bytes: tab indentation, the iso-8859-1 declaration, root version
    // 2.2, and portrait="" for a record with no portrait. Any change to the writer's layout fails
    // it.
    EXPECT_EQ(File("Starter.xml"), "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n"
                                   "<root version=\"2.2\">\n"
                                   "\t<character portrait=\"ranger.png\">\n"
                                   "\t\t<name type=\"string\">Ada</name>\n"
                                   "\t</character>\n"
                                   "\t<character portrait=\"\">\n"
                                   "\t\t<name type=\"string\">Bram</name>\n"
                                   "\t</character>\n"
                                   "</root>\n");

    // Clearing first means the two records counted below come only from the file, not from what
    // was still in memory.
    characters.Clear();
    characters.Load("Starter", "");
    ASSERT_EQ(characters.Records().size(), 2u);
    const LocalCharacterRecord& ada = characters.Records()[0];
    EXPECT_EQ(Name(ada), "Ada");
    EXPECT_EQ(ada.portrait, "ranger.png");
    // A character read from the local file has no id and no session, is not a cached copy, and its
    // node is not static. The cached copies in the next test differ on each of these points.
    EXPECT_EQ(ada.id, "");
    EXPECT_EQ(ada.session, "");
    EXPECT_FALSE(ada.fromCache);
    EXPECT_FALSE(ada.node->IsStatic());
    EXPECT_EQ(characters.Records()[1].portrait, "");
    // Neither loaded record has an id, so the portrait builder was never called.
    EXPECT_TRUE(built.empty());
}

TEST_F(LocalCharacterFiles, CopiesFromATableCarryTheirSessionAndIdAndAreReadOnly)
{
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<root version=\"2.2\">\n"
        "\t<character id=\"id-00002\">\n\t\t<name type=\"string\">Cora</name>\n\t</character>\n"
        "\t<character label=\"Old\">\n\t\t<name type=\"string\">Dov</name>\n\t</character>\n"
        "</root>\n";
    const std::string session = "Friday";
    // Passing a session marks what is read as copies kept from that table. The first record gets
    // the session, fromCache set, and a static node.
    ASSERT_TRUE(LocalCharacters().ReadCharacterText(text, &session));
    const auto& records = LocalCharacters().Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].id, "id-00002");
    EXPECT_EQ(records[0].session, "Friday");
    EXPECT_TRUE(records[0].fromCache);
    EXPECT_TRUE(records[0].node->IsStatic());
    EXPECT_EQ(Name(records[0]), "Cora");
    // A label attribute is read into the record's label, and that record keeps an empty id.
    EXPECT_EQ(records[1].label, "Old");
    EXPECT_EQ(records[1].id, "");
    // Only a copy with an id builds that identity's cached portrait.
    EXPECT_EQ(built, std::vector<std::string>{"id-00002"});
}

// ClientCharactersXml writes only records whose owner is the given user and whose node is set. The
// first call has records[0] owned by bob but with no node, so only the empty root is written.
TEST_F(LocalCharacterFiles, AClientWithoutCharactersWritesAnEmptyRootAndOwnedNodesOnly)
{
    SetLocalUserName("bob");
    std::vector<IdentityRecord> records(3);
    records[0] = {"hero", "", "bob", 0xFFFFFFFF, false, nullptr, nullptr};
    EXPECT_EQ(CLocalCharacters::ClientCharactersXml(records, "bob"),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<root version=\"2.2\">\n</root>\n");
    CDataBaseNode* sheets = Root().CreateChild("charsheet", NodeTypePlain);
    CDataBaseNode* mine = sheets->CreateChild("id-00001", NodeTypePlain);
    SetName(mine, "Ada");
    mine->CreateChild("notes", NodeTypeString)->GetValueAs<CStringValue>()->SetText("brave");
    CDataBaseNode* theirs = sheets->CreateChild("id-00002", NodeTypePlain);
    records[0].node = mine;
    // Of the three records, records[0] is bob's with a node and is written; records[1] belongs to
    // eve and records[2] is default-constructed, so both are skipped. The written id attribute is
    // the node's key, id-00001, not the record's id, hero. The node's children go out with their
    // types and no portrait attribute.
    records[1] = {"id-00002", "", "eve", 0xFFFFFFFF, false, theirs, nullptr};
    EXPECT_EQ(CLocalCharacters::ClientCharactersXml(records, "bob"),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<root version=\"2.2\">\n"
              "\t<character id=\"id-00001\">\n"
              "\t\t<name type=\"string\">Ada</name>\n"
              "\t\t<notes type=\"string\">brave</notes>\n"
              "\t</character>\n</root>\n");
}

TEST_F(LocalCharacterFiles, ARulesetNameFromOutsideNamesOneFileInCharactersOnly)
{
    SetName(LocalCharacters().Create(), "Ada");
    // The last name is built with length 5 so the embedded NUL stays in the string. A plain C
    // string would stop at "nul".
    for (const std::string& name : {std::string("../escape"), std::string(".."), std::string(),
                                    std::string("a/b"), std::string("nul\0x", 5)})
    {
        EXPECT_FALSE(LocalCharacters().SaveLocal(name)) << name;
        // Loading a refused name must leave the records alone. The single Ada record counted at
        // the end shows nothing was cleared or added.
        LocalCharacters().Load(name, "");
    }
    // Joined unchecked, "../escape" would land at characters/../escape.xml, which is escape.xml
    // directly in the data folder.
    EXPECT_FALSE(qv::FileExists(data.Path() + "escape.xml"));
    // Even the characters folder stays empty, so no refused name was written there in any form.
    EXPECT_TRUE(qv::ListFolder(data.Path() + "characters").empty());
    EXPECT_EQ(LocalCharacters().Records().size(), 1u);
}

TEST_F(LocalCharacterFiles, AFileThatDoesNotReadIsKeptBesideTheNewOne)
{
    // The text stops inside the name element, so the file cannot be parsed.
    const std::string broken = "<root version=\"2.2\"><character portrait=\"x\"><name type=\"string\">Ada";
    qvtest::WriteFile(data.Path() + "characters/Starter.xml", broken);
    // A failed read leaves no records and logs the line checked next.
    LocalCharacters().Load("Starter", "");
    EXPECT_TRUE(LocalCharacters().Records().empty());
    EXPECT_TRUE(log.Contains("Characters not read"));
    SetName(LocalCharacters().Create(), "Bram");
    // Saving over a file that did not read first sets the old bytes aside, unchanged, as
    // Starter.xml.unreadable, then writes the new file.
    ASSERT_TRUE(LocalCharacters().SaveLocal("Starter"));
    EXPECT_EQ(File("Starter.xml.unreadable"), broken);
    EXPECT_NE(File("Starter.xml").find("Bram"), std::string::npos);
}

namespace
{
// A player's program with a host connection: what it shares goes to the host.
class BringingCharacters : public LocalCharacterFiles
{
protected:
    // The base SetUp runs first, so the client mode, the sender and bob's name set here override
    // what it left.
    void SetUp() override
    {
        LocalCharacterFiles::SetUp();
        ProgramMode = ModeClient;
        sender.host = false;
        SetNetSender(&sender);
        SetLocalUserName("bob");
        // The two nodes stand for grants already made: mine is owned by bob, and theirs by eve.
        CDataBaseNode* sheets = Root().CreateChild("charsheet", NodeTypePlain);
        // What the host's grant left here: bob's own node and another player's.
        mine = sheets->CreateChild("id-00003", NodeTypePlain);
        mine->SetOwner(FindOrAddKnownUser("bob"), true);
        theirs = sheets->CreateChild("id-00004", NodeTypePlain);
        theirs->SetOwner(FindOrAddKnownUser("eve"), true);
        character = LocalCharacters().Create();
        SetName(character, "Ada");
        character->CreateChild("might", NodeTypeNumber);
        LocalCharacters().FindByNode(character)->portrait = "ranger.png";
        // The portrait file holds the 10 bytes "a portrait", the size read back from the chunk
        // below.
        qvtest::WriteFile(data.Path() + "portraits/ranger.png", "a portrait");
        // Clearing here leaves only what BringToTable sends for the checks that follow.
        sender.sent.clear();
        sender.messages.clear();
    }
    dbtest::CRecordingSender sender;
    CDataBaseNode* mine = nullptr;
    CDataBaseNode* theirs = nullptr;
    CDataBaseNode* character = nullptr;
};
} // namespace

TEST_F(BringingCharacters, TheCharacterLandsInTheGrantedNodeAndGoesToTheHostWithItsPortrait)
{
    // The character's children are copied into the granted node charsheet.id-00003, not into a new
    // child of it.
    ASSERT_TRUE(LocalCharacters().BringToTable(*character, "charsheet", "id-00003"));
    ASSERT_TRUE(mine->GetChildByKey("name"));
    EXPECT_EQ(mine->GetChildByKey("name")->GetValueAs<CStringValue>()->Text(), "Ada");
    EXPECT_TRUE(mine->GetChildByKey("might"));
    // The node and its content go to the host under the granted path, then the portrait.
    ASSERT_EQ(sender.sent.size(), 4u);
    // The node is sent first, then its children. "might" goes before "name" even though name was
    // created first.
    EXPECT_EQ(sender.sent[0], "host - DATAR charsheet.id-00003");
    EXPECT_EQ(sender.sent[1], "host - DATAR charsheet.id-00003.might");
    EXPECT_EQ(sender.sent[2], "host - DATAR charsheet.id-00003.name");
    // The portrait follows as one CHPDQ message. The read skips two leading bytes and one int that
    // the test does not check, then takes the size and the granted node's id.
    CNetMessage& chunk = sender.messages[3];
    EXPECT_EQ(chunk.CodeString(), "CHPDQ");
    chunk.SetReadPosition(0);
    chunk.ReadBytes(2);
    EXPECT_EQ(chunk.ReadInt(), 10); // "a portrait"
    chunk.ReadInt();
    EXPECT_EQ(std::string(chunk.ReadString()), "id-00003");
}

TEST_F(BringingCharacters, NothingLandsOutsideTheNodeGrantedToThisPlayer)
{
    struct Case
    {
        const char* parent;
        const char* granted;
    };
    // Each case names a parent and a granted id that do not resolve to bob's own node as a plain
    // child id. That includes "../x" under bob's own node.
    const Case cases[] = {
        {"charsheet", "id-00004"},       // another player's character
        {"charsheet", "id-00009"},       // a grant whose node is not here
        {"charsheet", "id-00003.might"}, // a path, not an id
        {"", "charsheet"},               // the campaign root's parts
        {"charsheet.id-00003", "../x"},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(LocalCharacters().BringToTable(*character, c.parent, c.granted)) << c.granted;
    }
    EXPECT_FALSE(theirs->GetChildByKey("name"));
    EXPECT_FALSE(mine->GetChildByKey("name"));
    EXPECT_FALSE(Root().GetChildByKey("name"));
    // Nothing was sent for any refused case, so refusal happens before any copy or message.
    EXPECT_TRUE(sender.sent.empty());
}

TEST_F(LocalCharacterFiles, NamesAndPortraitsWithMarkupCharactersReadBack)
{
    CLocalCharacters& characters = LocalCharacters();
    // The last name holds a byte above 0x7F, which must come back byte for byte under the file's
    // iso-8859-1 declaration.
    const char* names[] = {"Tom & Jerry", "<Ada>", "\"Quote\"", "\xC4rger's"};
    // "a&#38;b.png" must come back as that same literal text, not as "a&b.png". The reader decodes
    // only what the writer encoded.
    const char* portraits[] = {"Tom & Jerry.png", "<a>.png", "\"q\".png", "a&#38;b.png"};
    for (size_t i = 0; i < std::size(names); ++i)
    {
        CDataBaseNode* node = characters.Create();
        SetName(node, names[i]);
        characters.FindByNode(node)->portrait = portraits[i];
    }
    ASSERT_TRUE(characters.SaveLocal("Starter"));
    // An ampersand in an attribute is written as the numeric reference &#38;.
    EXPECT_NE(File("Starter.xml").find("\t<character portrait=\"Tom &#38; Jerry.png\">\n"), std::string::npos)
        << File("Starter.xml");

    characters.Clear();
    characters.Load("Starter", "");
    EXPECT_FALSE(log.Contains("Characters not read"));
    ASSERT_EQ(characters.Records().size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i)
    {
        EXPECT_EQ(Name(characters.Records()[i]), names[i]);
        EXPECT_EQ(characters.Records()[i].portrait, portraits[i]);
    }
    // Written again, nothing is set aside and the file is the same.
    const std::string first = File("Starter.xml");
    // A second save must give identical bytes and set nothing aside. Had the first file failed to
    // read, the save would have moved it to .unreadable.
    ASSERT_TRUE(characters.SaveLocal("Starter"));
    EXPECT_EQ(File("Starter.xml"), first);
    EXPECT_FALSE(qv::FileExists(data.Path() + "characters/Starter.xml.unreadable"));
}

// What an earlier release wrote for such a portrait, its attribute unescaped, reads again.
TEST_F(LocalCharacterFiles, AFileWrittenWithUnescapedPortraitsReadsAgain)
{
    // The file holds a bare & and a quote, < and > inside attribute values, plus an encoded & in
    // element text.
    qvtest::WriteFile(data.Path() + "characters/Starter.xml",
                      "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<root version=\"2.2\">\n"
                      "\t<character portrait=\"Tom & Jerry.png\">\n\t\t<name type=\"string\">Tom</name>\n"
                      "\t</character>\n"
                      "\t<character portrait=\"a\"<b>.png\">\n\t\t<name type=\"string\">Bea</name>\n"
                      "\t</character>\n"
                      "\t<character portrait=\"plain.png\">\n\t\t<name type=\"string\">&#38;</name>\n"
                      "\t</character>\n</root>\n");
    LocalCharacters().Load("Starter", "");
    EXPECT_FALSE(log.Contains("Characters not read"));
    const auto& records = LocalCharacters().Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].portrait, "Tom & Jerry.png");
    EXPECT_EQ(Name(records[0]), "Tom");
    // For `portrait="a"<b>.png"`, the value runs to the last quote before the tag's closing `>`,
    // giving `a"<b>.png`, rather than stopping at the first quote.
    EXPECT_EQ(records[1].portrait, "a\"<b>.png");
    // The element text &#38; is decoded to a single &.
    EXPECT_EQ(Name(records[2]), "&");
    ASSERT_TRUE(LocalCharacters().SaveLocal("Starter"));
    EXPECT_FALSE(qv::FileExists(data.Path() + "characters/Starter.xml.unreadable"));
}
