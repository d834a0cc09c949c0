// Token picture names: what the scans of the token folders take and leave, and names from the
// host that would leave their folder, which a player's program never looks up or asks for.
#include "tests/table/TableFixture.h"

#include "database/DataNode.h"
#include "database/TokenValue.h"
#include "platform/Files.h"
#include "tests/database/DataBaseTestSupport.h"

#include <algorithm>
#include <unistd.h>

using namespace tabletest;

TEST_F(TableTest, ScansTakeOnlyNamesTheTokenBagCanKeep)
{
    const std::string root = state.data.Path() + "tokens/shared/";
    for (const std::string& name :
         std::vector<std::string>{"a.png", "beasts/wolf.png", ".hidden.png", ".trash/orc.png", "notes.txt",
                                  "odd:name.png", "line\nbreak.png", std::string(250, 'n') + ".png"})
        qvtest::WriteFile(root + name, Png(2, 2));
    // A link back up the tree is not followed.
    ASSERT_EQ(::symlink("..", (root + "beasts/loop").c_str()), 0);
    CAssetMap map;
    // The fixture's orc.png is there too; the one in the dot-folder is not taken.
    EXPECT_EQ(ScanTokenFolder(map, state.data.Path(), "tokens/shared", "tokens/shared", false), 3);
    std::vector<std::string> names;
    ForEachTokenPrototype(map, [&](CTokenPrototype& p) { names.push_back(p.Name()); });
    EXPECT_EQ(names, (std::vector<std::string>{"tokens/shared/a.png", "tokens/shared/beasts/wolf.png",
                                               "tokens/shared/orc.png"}));
    CTokenPrototype* wolf = FindTokenPrototype(map, "tokens/shared/beasts/wolf.png");
    EXPECT_EQ(wolf->SourceBagPath(), "beasts");
    EXPECT_EQ(wolf->SourceFolder(), "tokens/shared");
    EXPECT_EQ(wolf->FilePath(), "tokens/shared/beasts/wolf.png");
    EXPECT_EQ(wolf->SourceKind(), TokenVisibleToUsers);
}

// A file named like a picture that is none (or whose header the program refuses) is left out
// of the scan with one warning: it is never offered, filed in the bag or served.
TEST_F(TableTest, AFileThatIsNoPictureIsLeftOutOfTheScanWithOneWarning)
{
    const std::string root = state.data.Path() + "tokens/shared/";
    qvtest::WriteFile(root + "bad.png", "not a picture");
    qvtest::WriteFile(root + "cut.png", Png(2, 2).substr(0, 20));
    qvtest::WriteFile(root + "good.png", Png(2, 2));
    dbtest::CLogLines log;
    CAssetMap map;
    EXPECT_EQ(ScanTokenFolder(map, state.data.Path(), "tokens/shared", "tokens/shared", false), 2);
    EXPECT_EQ(FindTokenPrototype(map, "tokens/shared/bad.png"), nullptr);
    EXPECT_EQ(FindTokenPrototype(map, "tokens/shared/cut.png"), nullptr);
    EXPECT_NE(FindTokenPrototype(map, "tokens/shared/good.png"), nullptr);
    for (const char* name : {"bad.png", "cut.png"})
        EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                                [&](const std::string& line)
                                { return line.find(name) != std::string::npos; }),
                  1)
            << name;
}

TEST_F(TableTest, NamesFromTheHostThatLeaveTheirFolderAreNeverLookedUpOrFetched)
{
    BecomePlayer("alice");
    std::vector<std::string> asked;
    SetTokenPictureRequester([&](const std::string& name) { return asked.push_back(name), true; });
    for (const std::string& name :
         std::vector<std::string>{"../../.ssh/id_rsa", "/etc/passwd", "tokens/../../db.xml", "C:/x.png",
                                  "tokens/a:b.png", std::string(300, 'x')})
    {
        SCOPED_TRACE(name);
        size_t before = TheAssetManager().TokenPictures().Size();
        Deliver("TLIBR", Bytes().s(name).s(""));
        Deliver("TOKAR", Bytes().s("maps.cave").i(3).s(name).i(0).i(0).i(0));
        EXPECT_EQ(TheAssetManager().TokenPictures().Size(), before);
    }
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(picture->Tokens().empty());
    SetTokenPictureRequester(nullptr);
}

// A token value's name goes into the campaign file escaped and reads back the same.
TEST_F(TableTest, TokenValueNamesAreEscapedInTheCampaignFile)
{
    CDataBaseNode* record = CampaignRoot().FindOrCreateNode("npc.token", false, NodeTypeToken);
    auto* value = record->GetValueAs<CTokenValue>();
    value->SetPrototypeName(" <a>&\"b\" \xE9 ");
    std::string written;
    value->WriteXml(written, "token", 1);
    EXPECT_EQ(written, "\t<token type=\"token\">&#32;&#60;a&#62;&#38;&#34;b&#34; &#233;&#32;</token>\r\n");

    // Read back as the campaign file is read: the same bytes.
    std::unique_ptr<CDataNode> element(ParseXmlText(
        ("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>" + written).c_str(), "db.xml", nullptr));
    ASSERT_TRUE(element);
    CDataBaseNode* copy = CampaignRoot().FindOrCreateNode("npc.copy", false, NodeTypeToken);
    copy->GetValueAs<CTokenValue>()->ReadXml(*element, nullptr, 0);
    EXPECT_EQ(copy->GetValueAs<CTokenValue>()->GetPrototypeName(), " <a>&\"b\" \xE9 ");
}
