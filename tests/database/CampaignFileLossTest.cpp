// What the campaign file loader does with data it cannot take: a file that loads to nothing
// is a load failure, a file it takes only part of is kept aside before anything is saved
// over it, and the names and categories the writer writes read back the same.
#include "DataBaseTestSupport.h"

#include "database/DataBaseXmlReader.h"
#include "database/DataNode.h"
#include "database/NumberValue.h"
#include "database/StringValue.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

#include <memory>

using namespace dbtest;

namespace
{
// Every loss case uses this single-byte declaration except the one about characters such text
// cannot hold, which gives its own.
const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";

// A chain of plain nodes `levels` deep with a number at the bottom.
std::string DeepChain(int levels)
{
    // Opens `levels` plain elements, puts a number leaf inside, then closes the same count.
    // DeepChain(2) gives <d><d><leaf type="number">7</leaf></d></d>, so the leaf sits levels + 1
    // elements below wherever the text is placed.
    std::string text;
    for (int i = 0; i < levels; ++i)
        text += "<d>";
    text += "<leaf type=\"number\">7</leaf>";
    for (int i = 0; i < levels; ++i)
        text += "</d>";
    return text;
}

// Each test gets a fresh temporary folder for db.xml and its companions, plus a scoped data
// folder; the helpers below only name and read files in that folder.
class CampaignFileLoss : public CDataBaseTest
{
protected:
    // The campaign file that LoadCampaignDatabase and CloseCampaignDatabase read and write in
    // m_dir.
    std::string Db() const { return m_dir / "db.xml"; }
    // The restore copy kept beside db.xml; the failure cases seed it to show it is never replaced.
    std::string Restore() const { return m_dir / "db.restore.xml"; }
    // Counts only files whose names begin with db.kept-, the copies set aside for a file taken in
    // part. Any stale copy from an earlier case would raise the count, which is why the
    // partial-load loop deletes them first.
    std::vector<std::string> KeptFiles() const
    {
        std::vector<std::string> kept;
        for (const std::string& name : qv::ListFolder(m_dir.Path(), qv::ListKind::Files))
            if (name.rfind("db.kept-", 0) == 0)
                kept.push_back(name);
        return kept;
    }
    static std::string Console()
    {
        // A missing console log reads as an empty string, so a search in it finds nothing rather
        // than failing.
        std::optional<std::string> text = qv::ReadWholeFile(ConsoleLogPath());
        return text ? *text : std::string();
    }
    static int LoadText(const std::string& text)
    {
        // Parses the text as if it were db.xml and loads it under the campaign root with no file
        // on disk, so no restore or kept copy can appear. A text that does not parse gives -1, the
        // same code a failed load gives.
        std::unique_ptr<CDataNode> document(ParseXmlText(text.c_str(), "db.xml", nullptr));
        return document ? LoadDataBaseXml(document.get(), &CampaignRoot(), false, nullptr, -1, -1, nullptr)
                        : -1;
    }

    qvtest::TempDir m_dir;
    qvtest::ScopedDataFolder m_data;
};
} // namespace

TEST_F(CampaignFileLoss, AFileThatLoadsToNothingFailsLikeABrokenOne)
{
    const std::string body = "\t<notes>\r\n\t\t<text type=\"string\">hello</text>\r\n\t</notes>\r\n";
    // Each text parses but yields no node: a root with no version, the new-form body under a 1.9
    // root, a root element named campaign, and a file whose only value has an unknown type.
    const std::string cases[] = {
        std::string(kDeclaration) + "<root>\r\n" + body + "</root>\r\n",
        std::string(kDeclaration) + "<root version=\"1.9\">\r\n" + body + "</root>\r\n",
        std::string(kDeclaration) + "<campaign version=\"2.2\">\r\n" + body + "</campaign>\r\n",
        std::string(kDeclaration) + "<root version=\"2.2\">\r\n\t<x type=\"nosuchtype\">1</x>\r\n</root>\r\n",
    };
    for (const std::string& text : cases)
    {
        // Clears the tree and whatever state the previous case's failed load left, so each case
        // starts as a first load.
        CDataBaseTest::Reset();
        qvtest::WriteFile(Db(), text);
        qvtest::WriteFile(Restore(), "previous restore copy");
        qvtest::ScopedMessageBoxes boxes;
        // Loading nothing is treated like an unreadable file: one error box, and the save that
        // follows is refused.
        EXPECT_EQ(LoadCampaignDatabase(m_dir.Path()), -1) << text;
        ASSERT_EQ(boxes.Boxes().size(), 1u) << text;
        EXPECT_EQ(boxes.Boxes()[0].caption, "Error loading data");
        // The exit save leaves both files as they were.
        EXPECT_EQ(CloseCampaignDatabase(m_dir.Path(), CampaignRoot()), -2);
        // With the close returning -2 (refused), both files must still hold exactly the bytes
        // written before the load.
        EXPECT_EQ(qvtest::ReadFile(Db()), text);
        EXPECT_EQ(qvtest::ReadFile(Restore()), "previous restore copy");
    }
    // Files with nothing to load, and old-form files, still open.
    const std::string fine[] = {
        std::string(kDeclaration) + "<root version=\"2.2\">\r\n</root>\r\n",
        std::string(kDeclaration) + "<root version=\"1.9\">\r\n\t<node name=\"notes\" />\r\n</root>\r\n",
        std::string(kDeclaration) + "<root version=\"2.2\">\r\n\t<notes>\r\n\t</notes>\r\n</root>\r\n",
    };
    // An empty new-form root, an old-form node with no value, and an empty notes element load
    // cleanly. Empty content is not content the loader failed to take, so there is no box and no
    // kept copy.
    for (const std::string& text : fine)
    {
        CDataBaseTest::Reset();
        qvtest::WriteFile(Db(), text);
        qvtest::ScopedMessageBoxes boxes;
        EXPECT_EQ(LoadCampaignDatabase(m_dir.Path()), 0) << text;
        EXPECT_TRUE(boxes.Boxes().empty());
        EXPECT_TRUE(KeptFiles().empty()) << text;
    }
}

TEST_F(CampaignFileLoss, AFileTakenInPartIsKeptAsideBeforeItIsSavedOver)
{
    // Root and declaration default to the new form, so most cases give only a label and a body;
    // the old-form and multi-byte cases override them.
    struct Case
    {
        const char* what;
        std::string body;
        const char* root = "<root version=\"2.2\">";
        const char* declaration = kDeclaration;
    } cases[] = {
        {"nodes deeper than the tree holds", "\t" + DeepChain(CDataBaseNode::kMaxDepth + 20) + "\r\n"},
        {"a type the program does not know", "\t<f type=\"nosuchtype\">1</f>\r\n"},
        {"a value read twice with two types",
         "\t<hp type=\"number\">1</hp>\r\n\t<hp type=\"string\">x</hp>\r\n"},
        {"a path too long to be found", "\t<" + std::string(200, 'a') + ">\r\n\t\t<" + std::string(100, 'b') +
                                            " type=\"number\">1</" + std::string(100, 'b') + ">\r\n\t</" +
                                            std::string(200, 'a') + ">\r\n"},
        {"a holder name too long",
         "\t<g>\r\n\t\t<holder name=\"averyveryverylongusername\" />\r\n\t</g>\r\n"},
        {"module data",
         "\t<borrowed module=\"Bestiary\">\r\n\t\t<x type=\"number\">1</x>\r\n\t</borrowed>\r\n"},
        {"static data", "\t<rules static=\"true\">\r\n\t\t<x type=\"number\">1</x>\r\n\t</rules>\r\n"},
        {"text outside any value", "\t<e>stray text</e>\r\n"},
        {"names written alike", "\t<node name=\"a b\" />\r\n\t<node name=\"a_b\" />\r\n",
         "<root version=\"1.9\">"},
        {"an old-form element without a name", "\t<node name=\"x\" />\r\n\t<number>3</number>\r\n",
         "<root version=\"1.9\">"},
        {"characters single-byte text cannot hold", "\t<snow type=\"string\">\xE2\x98\x83</snow>\r\n",
         "<root version=\"2.2\">", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"},
    };
    for (const Case& c : cases)
    {
        CDataBaseTest::Reset();
        // Removes kept copies and the console log from the previous case, so the one copy and the
        // warning checked below belong to this case alone.
        for (const std::string& name : KeptFiles())
            qv::RemoveFile(m_dir / name);
        qv::RemoveFile(ConsoleLogPath());
        // Old-form cases are recognised by the 1.9 in their root, and need a keep value written in
        // the old form to be read at all.
        bool oldForm = std::string(c.root).find("1.9") != std::string::npos;
        // The keep value gives each load at least one node it does take. That makes the load
        // partial rather than empty, unlike the first test, where loading nothing counts as a
        // failure.
        std::string keep =
            oldForm ? "\t<string name=\"keep\">kept</string>\r\n" : "\t<keep type=\"string\">kept</keep>\r\n";
        std::string text = std::string(c.declaration) + c.root + "\r\n" + keep + c.body + "</root>\r\n";
        qvtest::WriteFile(Db(), text);
        qvtest::ScopedMessageBoxes boxes;
        // A partial load succeeds with no box; the loss is reported only through the kept copy and
        // the console.
        ASSERT_EQ(LoadCampaignDatabase(m_dir.Path()), 0) << c.what;
        EXPECT_TRUE(boxes.Boxes().empty()) << c.what;
        EXPECT_NE(Root().GetChild("keep"), nullptr) << c.what;
        std::vector<std::string> kept = KeptFiles();
        ASSERT_EQ(kept.size(), 1u) << c.what;
        // The copy holds the file's exact bytes, taken before anything can be saved over db.xml.
        EXPECT_EQ(qvtest::ReadFile(m_dir / kept[0]), text) << c.what;
        // A Database warning names the copy.
        std::string console = Console();
        EXPECT_NE(console.find("Database Warning"), std::string::npos) << c.what;
        // The warning must name the copy's actual file name, so the printed console is attached to
        // the failure message.
        EXPECT_NE(console.find(kept[0]), std::string::npos) << c.what << "\n" << console;
        // A data reload reads the same file again: no second copy.
        DeleteAllTopLevelNodes();
        // Reloading reads the same db.xml, which is still unchanged at this point, and must not
        // add a second copy.
        ASSERT_EQ(LoadCampaignDatabase(m_dir.Path()), 0) << c.what;
        EXPECT_EQ(KeptFiles().size(), 1u) << c.what;
        // The exit save replaces db.xml; the copy stays beside it.
        EXPECT_EQ(CloseCampaignDatabase(m_dir.Path(), CampaignRoot()), 0) << c.what;
        // The rewritten db.xml no longer matches the input while the copy still does, so what the
        // load did not take survives only in the copy.
        EXPECT_NE(qvtest::ReadFile(Db()), text) << c.what;
        EXPECT_EQ(qvtest::ReadFile(m_dir / kept[0]), text) << c.what;
    }
}

TEST_F(CampaignFileLoss, TheDeepestTreeIsWrittenAsAFileTheReaderTakesWhole)
{
    // Every level in a category group, a value at the bottom: the deepest file the writer makes.
    CNodeCategory group("g", "m", 1, 0);
    // "top" is the first level and the loop adds one node for each level from 2 to kMaxDepth - 1.
    // If kMaxDepth were 4, the loop would make levels 2 and 3 and the leaf would land at level 4.
    CDataBaseNode* node = Root().CreateChild("top", NodeTypePlain);
    for (int depth = 2; depth < CDataBaseNode::kMaxDepth; ++depth)
    {
        node = node->CreateChild("d", NodeTypePlain, &group);
        ASSERT_TRUE(node) << depth;
        // Turning on categories for each parent makes the writer wrap its children in category
        // elements. The file then nests more elements than the tree has node levels, and the load
        // below must still take it whole.
        node->GetParent()->EnableCategories();
    }
    node->CreateChild("leaf", NodeTypeNumber, &group)->GetValueAs<CNumberValue>()->Set(7);
    node->EnableCategories();
    std::string saved = BuildCampaignDatabaseText(CampaignRoot());
    DeleteAllTopLevelNodes();
    // LoadText goes through no file on disk, so a refused or partial read shows here only as a
    // nonzero return or a different rebuilt text.
    ASSERT_EQ(LoadText(saved), 0);
    // Compared as a whole: a difference would be printed at full depth.
    EXPECT_TRUE(BuildCampaignDatabaseText(CampaignRoot()) == saved);
}

TEST_F(CampaignFileLoss, ValuesReadInACategoryGroupStayInIt)
{
    // Foes holds an empty record, Stats holds two values, Unused has no members and an empty
    // mergeid, and level sits outside every group.
    const std::string text = std::string(kDeclaration) +
                             "<root version=\"2.2\">\r\n"
                             "\t<npc>\r\n"
                             "\t\t<category name=\"Foes\" mergeid=\"m\" baseicon=\"2\" decalicon=\"0\">\r\n"
                             "\t\t\t<id-00001>\r\n"
                             "\t\t\t</id-00001>\r\n"
                             "\t\t</category>\r\n"
                             "\t\t<category name=\"Stats\" mergeid=\"m\" baseicon=\"1\" decalicon=\"0\">\r\n"
                             "\t\t\t<hp type=\"number\">5</hp>\r\n"
                             "\t\t\t<name type=\"string\">Orc</name>\r\n"
                             "\t\t</category>\r\n"
                             "\t\t<category name=\"Unused\" mergeid=\"\" baseicon=\"0\" decalicon=\"0\">\r\n"
                             "\t\t</category>\r\n"
                             "\t\t<level type=\"number\">3</level>\r\n"
                             "\t</npc>\r\n"
                             "</root>\r\n";
    qvtest::WriteFile(Db(), text);
    ASSERT_EQ(LoadCampaignDatabase(m_dir.Path()), 0);
    CDataBaseNode* npc = Root().GetChild("npc");
    ASSERT_TRUE(npc);
    // Both values read inside Stats carry its full name, mergeid and icon numbers, not just its
    // name.
    EXPECT_EQ(npc->GetChild("hp")->GetCategory(), CNodeCategory("Stats", "m", 1, 0));
    EXPECT_EQ(npc->GetChild("name")->GetCategory(), CNodeCategory("Stats", "m", 1, 0));
    EXPECT_TRUE(npc->GetChild("level")->GetCategory().IsEmpty()); // outside the groups
    ASSERT_EQ(CloseCampaignDatabase(m_dir.Path(), CampaignRoot()), 0);
    // The close writes back the same bytes, with the empty record, the empty group and the
    // ungrouped value all in place, and no kept copy means nothing counted as lost.
    EXPECT_EQ(qvtest::ReadFile(Db()), text);
    EXPECT_TRUE(KeptFiles().empty());
}
