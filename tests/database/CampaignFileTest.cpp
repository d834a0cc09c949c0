// The campaign database file: a golden round trip, the old form, hostile names and texts,
// and a broken file that must stay untouched.
#include "DataBaseTestSupport.h"

#include "database/DataBaseXmlReader.h"
#include "database/DataNode.h"
#include "database/DiceValue.h"
#include "database/NumberValue.h"
#include "database/PlayerHoldings.h"
#include "database/StringValue.h"
#include "database/TokenValue.h"
#include "net/NetUser.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

#include <memory>

using namespace dbtest;

namespace
{
// Ends every line with CR LF, the last one included, which is how the writer lays out the file.
std::string CrLf(std::initializer_list<const char*> lines)
{
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + "\r\n";
    return text;
}

// Every node type, holders with an owner (copied to the plain children created after them),
// formatted text in its own form (every text run ends with the one blank the reader adds),
// categories, an idcounter, escapes, a name that started with a digit and one with a space,
// laid out exactly as the writer writes.
const std::string kGolden = CrLf({
    "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>",
    "<root version=\"2.2\">",
    "\t<charsheet idcounter=\"3\">",
    "\t\t<holder name=\"alice\" owner=\"true\" />",
    "\t\t<holder name=\"bob\" />",
    "\t\t<id-00001>",
    "\t\t\t<holder name=\"alice\" owner=\"true\" />",
    "\t\t\t<holder name=\"bob\" />",
    "\t\t\t<dice type=\"dice\">d6,d6,d20</dice>",
    "\t\t\t<hp type=\"number\">12.5</hp>",
    "\t\t\t<id-12 type=\"number\">-0.1</id-12>",
    "\t\t\t<name type=\"string\">&#32;Sir &#32;Rob\\\\&#233;&#9;x&#38;&#60;&#62;&#34;\\n2&#32;</name>",
    "\t\t\t<notes type=\"formattedtext\">",
    "\t\t\t\t<p>Plain text </p>",
    "\t\t\t\t<p>A <b>bold </b>word </p>",
    "\t\t\t\t<list>",
    "\t\t\t\t\t<li>Item one </li>",
    "\t\t\t\t\t<li indent=\"2\">Item &#38; two </li>",
    "\t\t\t\t</list>",
    "\t\t\t</notes>",
    "\t\t\t<portrait type=\"token\">tokens/hero.png</portrait>",
    "\t\t</id-00001>",
    "\t\t<id-00002>",
    "\t\t\t<holder name=\"alice\" owner=\"true\" />",
    "\t\t\t<holder name=\"bob\" />",
    "\t\t</id-00002>",
    "\t</charsheet>",
    "\t<image>",
    "\t\t<id-00001>",
    "\t\t\t<image type=\"image\">",
    "\t\t\t\t<bitmap>images/map.png</bitmap>",
    "\t\t\t\t<layers>",
    "\t\t\t\t\t<layer name=\"grid\" visible=\"1\" />",
    "\t\t\t\t</layers>",
    "\t\t\t</image>",
    "\t\t</id-00001>",
    "\t</image>",
    "\t<npc>",
    "\t\t<category name=\"Monsters &#38; Beasts\" mergeid=\"\" baseicon=\"1\" decalicon=\"2\">",
    "\t\t\t<id-00001>",
    "\t\t\t\t<link type=\"windowreference\">",
    "\t\t\t\t\t<class>npc</class>",
    "\t\t\t\t\t<recordname>npc.id-00001</recordname>",
    "\t\t\t\t</link>",
    "\t\t\t</id-00001>",
    "\t\t</category>",
    "\t\t<category name=\"Villains\" mergeid=\"core\" baseicon=\"3\" decalicon=\"0\">",
    "\t\t\t<id-00002>",
    "\t\t\t\t<Strength type=\"number\">14</Strength>",
    "\t\t\t\t<empty type=\"formattedtext\">",
    "\t\t\t\t</empty>",
    "\t\t\t</id-00002>",
    "\t\t</category>",
    "\t</npc>",
    "\t<story_notes>",
    "\t</story_notes>",
    "</root>",
});

// Lines the reader skips or keeps out of the campaign file: static data and module elements.
const std::string kSkipped = CrLf({
    "\t<rules static=\"true\">",
    "\t\t<text type=\"string\">read only</text>",
    "\t</rules>",
    "\t<borrowed module=\"Bestiary\">",
    "\t\t<x type=\"number\">1</x>",
    "\t</borrowed>",
});

// Gives each test a temporary campaign folder and a scoped data folder, plus die shapes the golden
// text needs.
class CampaignFile : public CDataBaseTest
{
protected:
    void SetUp() override
    {
        // The base setup runs first, so the shape registrations below are made on top of its fresh
        // state.
        CDataBaseTest::SetUp();
        // The golden dice value is written as d6,d6,d20, so both shapes are registered before any
        // test body loads it.
        DieShapeNames::Register("d6");
        DieShapeNames::Register("d20");
    }

    // Loads text under the campaign root without touching disk; a text that does not parse returns
    // -1 before any load is tried.
    static int LoadText(const std::string& text)
    {
        std::unique_ptr<CDataNode> document(ParseXmlText(text.c_str(), "db.xml", nullptr));
        if (!document)
            return -1;
        return LoadDataBaseXml(document.get(), &CampaignRoot(), false, nullptr, -1, -1, nullptr);
    }

    qvtest::TempDir m_dir;
    qvtest::ScopedDataFolder m_data;
};
} // namespace

TEST_F(CampaignFile, GoldenRoundTrip)
{
    // Static and module elements sit among the others in the file and are not written back.
    std::string input = kGolden;
    // The skipped elements go just before story_notes, between the npc list and that last empty
    // element.
    input.insert(input.find("\t<story_notes>"), kSkipped);
    std::string path = m_dir / "db.xml";
    qvtest::WriteFile(path, input);
    ASSERT_EQ(LoadCampaignDatabase(m_dir.Path()), 0);

    // What was read, as the program sees it.
    CDataBaseNode* record = Root().FindNode("charsheet.id-00001", false);
    ASSERT_TRUE(record);
    // The owner comes from the holder line marked owner="true"; bob is held but does not own the
    // record.
    EXPECT_EQ(record->GetOwner(), FindKnownUser("alice"));
    EXPECT_EQ(record->GetHolders().size(), 2u);
    // The idcounter attribute on charsheet is read onto the list node, not onto its records.
    EXPECT_EQ(Root().FindNode("charsheet", false)->GetIdCounter(), 3);
    // Character references become their bytes, a doubled backslash becomes one backslash, and
    // backslash-n becomes a newline, so &#32;Sir gives " Sir" and the leading and trailing blanks
    // survive.
    EXPECT_EQ(record->FindNode("name", true)->GetValueAs<CStringValue>()->Text(),
              " Sir  Rob\\\xe9\tx&<>\"\n2 ");
    // The number text -0.1 is compared as a float, so the reader must parse it to exactly the
    // float nearest -0.1.
    EXPECT_EQ(record->FindNode("12", true)->GetValueAs<CNumberValue>()->Get(), -0.1f);
    EXPECT_EQ(record->FindNode("dice", true)->GetValueAs<CDiceValue>()->Dice(),
              (std::vector<std::string>{"d6", "d6", "d20"}));
    EXPECT_EQ(record->FindNode("portrait", true)->GetValueAs<CTokenValue>()->GetPrototypeName(),
              "tokens/hero.png");
    EXPECT_EQ(record->FindNode("notes", true)->GetType(), NodeTypeFormattedText);
    CDataBaseNode* npc = Root().FindNode("npc", false);
    // The npc list counts as categorised because its children are read from inside category
    // elements.
    EXPECT_TRUE(npc->IsCategorised());
    EXPECT_EQ(npc->GetChild("id-00002")->GetCategory(), CNodeCategory("Villains", "core", 3, 0));
    // The &#38; inside the category name attribute is read back as a plain &.
    EXPECT_EQ(npc->GetChild("id-00001")->GetCategory().GetName(), "Monsters & Beasts");
    // The static rules element is kept in the tree and marked static, while the module element is
    // not loaded at all.
    EXPECT_TRUE(Root().FindNode("rules", false)->IsStatic());
    EXPECT_EQ(Root().FindNode("borrowed", false), nullptr);
    // An element with no children still becomes a node.
    EXPECT_NE(Root().FindNode("story_notes", false), nullptr);
    // The root keeps the default version, while the record takes 2002 from the file's
    // version="2.2".
    EXPECT_EQ(Root().GetVersion(), CDataBaseNode::kDefaultVersion);
    EXPECT_EQ(record->GetVersion(), 2002);

    // The restore copy is the file as it was loaded.
    EXPECT_EQ(qvtest::ReadFile(m_dir / "db.restore.xml"), input);

    // The save writes kGolden exactly, without the static and module lines, so it differs from the
    // restore copy, which still has them.
    ASSERT_EQ(SaveCampaignDatabase(path, CampaignRoot()), 0);
    EXPECT_EQ(qvtest::ReadFile(path), kGolden);

    // Saving again after a second load gives the same bytes once more.
    DeleteAllTopLevelNodes();
    // A second load from the written text, with no file involved, must rebuild byte-identical
    // output.
    ASSERT_EQ(LoadText(kGolden), 0);
    EXPECT_EQ(BuildCampaignDatabaseText(CampaignRoot()), kGolden);
}

TEST_F(CampaignFile, OldFormLoads)
{
    // Of the two categorydef lines, only the one whose holder matches this local name is used to
    // resolve category indexes.
    SetLocalUserName("gm");
    const std::string old = CrLf({
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>",
        "<root version=\"1.3\" release=\"3.1\">",
        "\t<node name=\"npc\" idcounter=\"4\">",
        "\t\t<categorydef holder=\"gm\" definition=\"3,4:5,6\" />",
        "\t\t<categorydef holder=\"someone\" definition=\"9,9\" />",
        "\t\t<holder name=\"alice\" owner=\"true\" />",
        "\t\t<node name=\"first\" category=\"1\">",
        "\t\t\t<stringvalue name=\"name\" value=\"100#25 Orc\" />",
        "\t\t\t<string name=\"other\">#41#42</string>",
        "\t\t\t<numbervalue name=\"hp\" value=\"7\">9</numbervalue>",
        "\t\t\t<intvalue name=\"level\">3</intvalue>",
        "\t\t</node>",
        "\t\t<node name=\"second\" category=\"5\" />",
        "\t\t<node name=\"Hit Points (max)\" />",
        "\t\t<node>no name: skipped</node>",
        "\t\t<mystery name=\"m\" />",
        "\t</node>",
        "</root>",
    });
    // LoadText is used, so no restore or kept copy is involved in reading the old form.
    ASSERT_EQ(LoadText(old), 0);
    CDataBaseNode* npc = Root().GetChild("npc");
    ASSERT_TRUE(npc);
    EXPECT_EQ(npc->GetIdCounter(), 4);
    EXPECT_EQ(npc->GetOwner(), FindKnownUser("alice"));
    CDataBaseNode* first = npc->GetChild("first");
    ASSERT_TRUE(first);
    // category="1" picks the second ':'-separated entry of gm's definition "3,4:5,6", so the icons
    // are 5 and 6 and the name and mergeid stay empty.
    EXPECT_EQ(first->GetCategory(), CNodeCategory("", "", 5, 6));
    // Version 1.3 gives 1003 and release 3.1 gives 3001: major times 1000 plus minor, as the
    // new-form 2.2 gives 2002.
    EXPECT_EQ(first->GetVersion(), 1003);
    EXPECT_EQ(first->GetRulesetVersion(), 3001);
    // In old-form string text, # plus two hex digits is one byte: #25 gives % and #41#42 gives AB.
    EXPECT_EQ(first->GetChild("name")->GetValueAs<CStringValue>()->Text(), "100% Orc");
    EXPECT_EQ(first->GetChild("other")->GetValueAs<CStringValue>()->Text(), "AB");
    // The value attribute wins over the element text: value="7" is read, and the 9 in the body is
    // ignored.
    EXPECT_EQ(first->GetChild("hp")->GetValueAs<CNumberValue>()->Get(), 7.0f);
    EXPECT_EQ(first->GetChild("level")->GetValueAs<CNumberValue>()->Get(), 3.0f);
    EXPECT_TRUE(npc->GetChild("second")->GetCategory().IsEmpty()); // index beyond the list
    // A name an element cannot carry is kept with '_' in place of the refused characters.
    EXPECT_NE(npc->GetChild("Hit Points _max_"), nullptr);
    // Only first, second and the renamed node remain; the nameless node and the unknown mystery
    // element are dropped.
    EXPECT_EQ(npc->GetChildCount(), 3u);
    // Both categorydef lines are kept as legacy definitions, even though only gm's one resolved
    // the indexes.
    EXPECT_EQ(npc->GetLegacyCategoryDefinitions().size(), 2u);
}

TEST_F(CampaignFile, ReaderDetails)
{
    const std::string text = CrLf({
        "<root version=\"2.2\">",
        "\t<a static=\"true\"><b /></a>",
        "\t<c><d /></c>",
        "\t<e>stray text<f type=\"nosuchtype\">1</f></e>",
        "\t<holder type=\"string\">a node called holder</holder>",
        "\t<category idcounter=\"2\"><x type=\"number\">1</x></category>",
        "\t<g><holder name=\"averyveryverylongusername\" /></g>",
        "</root>",
    });
    ASSERT_EQ(LoadText(text), 0);
    EXPECT_TRUE(Root().FindNode("a.b", false)->IsStatic());
    EXPECT_FALSE(Root().FindNode("c.d", false)->IsStatic()); // static does not carry to siblings
    // Stray text and a child of unknown type both leave e with no children.
    EXPECT_EQ(Root().FindNode("e", false)->GetChildCount(), 0u);
    // Nodes that happen to be named like the file's own elements keep their data.
    CDataBaseNode* holder = Root().GetChild("holder");
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->GetValueAs<CStringValue>()->Text(), "a node called holder");
    // An element named category that has an idcounter and no name attribute is read as an ordinary
    // node, not as a category group.
    ASSERT_TRUE(Root().FindNode("category.x", false));
    EXPECT_EQ(Root().GetChild("category")->GetIdCounter(), 2);
    // A holder name longer than the reader accepts is dropped, leaving g with no holders.
    EXPECT_TRUE(Root().GetChild("g")->GetHolders().empty());
    // Writing, reloading and writing again must give the same text, so the look-alike names are
    // not taken for file structure on the second read either.
    std::string saved = BuildCampaignDatabaseText(CampaignRoot());
    DeleteAllTopLevelNodes();
    ASSERT_EQ(LoadText(saved), 0);
    EXPECT_EQ(BuildCampaignDatabaseText(CampaignRoot()), saved);
    EXPECT_EQ(Root().GetChild("holder")->GetValueAs<CStringValue>()->Text(), "a node called holder");
}

TEST_F(CampaignFile, HostileNamesAndTextsSurviveSaveAndLoad)
{
    // Names CreateChild refuses return null and are skipped; the rest get a string value that
    // records their name, for the checks below.
    CDataBaseNode* list = Root().CreateChild("list", NodeTypePlain);
    // Names a script or a peer might send: refused, or kept in a form the reader reads back.
    for (const char* name :
         {"</root>", "a\"b", "x&y", "<!--", "]]>", "&#0;", "bad\x01", "9lives", "two words", "\xff\xfe",
          "d\xe9j\xe0", "holder", "category", "categorydef", "root"})
        if (CDataBaseNode* node = list->CreateChild(name, NodeTypeString))
            node->GetValueAs<CStringValue>()->SetText(std::string("v:") + name);
    // Holders and categories with hostile texts.
    list->AddHolder("<evil & \"co\">", true, true);
    // A second holder, not the owner, whose name contains a tab, so holder order and ownership are
    // both checked after the reload.
    list->AddHolder("tab\there", false, true);
    CDataBaseNode* cat = list->CreateChild("cat", NodeTypePlain);
    // The category texts hold closing tags, quotes, markup characters, a control byte and a high
    // byte, with a negative base icon.
    CNodeCategory hostile("</category><x>", "\"&<>\x01\xe9", -1, 7);
    // Creating the child with the category first and enabling categories afterwards, as the other
    // tests do, makes cat write its children in groups.
    cat->CreateChild("item", NodeTypePlain, &hostile);
    cat->EnableCategories();
    // Texts of every writable kind.
    std::string nasty;
    // Every byte value from 1 to 255 (zero is left out), followed by markup look-alikes, an
    // already-escaped &amp;, literal backslash pairs and blanks at both ends.
    for (int c = 1; c < 256; ++c)
        nasty += static_cast<char>(c);
    nasty += "  ]]> </root> &amp; \\\\ \\n  ";
    list->CreateChild("text", NodeTypeString)->GetValueAs<CStringValue>()->SetText(nasty);
    list->CreateChild("token", NodeTypeToken)->GetValueAs<CTokenValue>()->SetPrototypeName("  </a>&\x01 ");
    // One third is not exact in binary, so the number must be written with enough digits to come
    // back as the very same float.
    list->CreateChild("number", NodeTypeNumber)->GetValueAs<CNumberValue>()->Set(1.0f / 3.0f);

    std::string path = m_dir / "db.xml";
    // The save and load go through real files, so the escaping on disk is what is tested, not the
    // in-memory form.
    ASSERT_EQ(SaveCampaignDatabase(path, CampaignRoot()), 0);
    std::string saved = qvtest::ReadFile(path);
    std::string before = saved;
    DeleteAllTopLevelNodes();
    qvtest::ScopedMessageBoxes boxes;
    ASSERT_EQ(LoadCampaignDatabase(m_dir.Path()), 0);
    EXPECT_TRUE(boxes.Boxes().empty());

    list = Root().GetChild("list");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->GetChild("text")->GetValueAs<CStringValue>()->Text(), nasty);
    EXPECT_EQ(list->GetChild("token")->GetValueAs<CTokenValue>()->GetPrototypeName(), "  </a>&\x01 ");
    EXPECT_EQ(list->GetChild("number")->GetValueAs<CNumberValue>()->Get(), 1.0f / 3.0f);
    // A name starting with a digit comes back with an id- prefix, and a space becomes an
    // underscore.
    EXPECT_EQ(list->GetChild("id-9lives")->GetValueAs<CStringValue>()->Text(), "v:9lives");
    EXPECT_EQ(list->GetChild("two_words")->GetValueAs<CStringValue>()->Text(), "v:two words");
    // High-byte names and names spelled like the file's own element names come back unchanged.
    for (const char* name : {"\xff\xfe", "d\xe9j\xe0", "holder", "category", "categorydef", "root"})
    {
        ASSERT_TRUE(list->GetChild(name)) << name;
        EXPECT_EQ(list->GetChild(name)->GetValueAs<CStringValue>()->Text(), std::string("v:") + name);
    }
    ASSERT_EQ(list->GetHolders().size(), 2u);
    // The owner flag survives on the first holder, even though its name is full of markup
    // characters.
    EXPECT_EQ(list->GetOwner()->GetName(), "<evil & \"co\">");
    EXPECT_EQ(list->GetHolders()[1]->GetName(), "tab\there");
    CDataBaseNode* item = Root().FindNode("list.cat.item", false);
    ASSERT_TRUE(item);
    // The category compares equal in all four parts, hostile texts and the negative icon included.
    EXPECT_EQ(item->GetCategory(), hostile);
    // And the file is stable from here on.
    ASSERT_EQ(SaveCampaignDatabase(path, CampaignRoot()), 0);
    // A second save of the reloaded tree gives the same bytes as the first.
    EXPECT_EQ(qvtest::ReadFile(path), before);
}

TEST_F(CampaignFile, ABrokenDatabaseIsNeverOverwritten)
{
    struct Case
    {
        const char* what;
        std::string text;
    } cases[] = {
        {"cut off", kGolden.substr(0, kGolden.size() / 2)},
        {"empty", ""},
        {"not XML", "this is not a database"},
    };
    for (const Case& c : cases)
    {
        // Reset clears the block the previous case's failed load left, so each case fails on its
        // own account.
        CDataBaseTest::Reset();
        std::string path = m_dir / "db.xml";
        std::string restore = m_dir / "db.restore.xml";
        qvtest::WriteFile(path, c.text);
        qvtest::WriteFile(restore, "previous restore copy");
        qvtest::ScopedMessageBoxes boxes;
        EXPECT_EQ(LoadCampaignDatabase(m_dir.Path()), -1) << c.what;
        ASSERT_EQ(boxes.Boxes().size(), 1u) << c.what;
        EXPECT_EQ(boxes.Boxes()[0].caption, "Error loading data");
        // Besides the one box, the console log must carry a Database Error line.
        EXPECT_NE(qvtest::ReadFile(ConsoleLogPath()).find("Database Error"), std::string::npos);
        // Nothing loaded, nothing saved over the file or its restore copy.
        EXPECT_EQ(Root().GetChildCount(), 0u);
        // A node added after the failure gives the save something to write, so -2 below is a
        // refusal and not an empty save.
        Root().CreateChild("after", NodeTypePlain);
        // The direct save and the exit save both return -2 while the failed load stands, and
        // neither touches the file or its restore copy.
        EXPECT_EQ(SaveCampaignDatabase(path, CampaignRoot()), -2);
        EXPECT_EQ(CloseCampaignDatabase(m_dir.Path(), CampaignRoot()), -2);
        EXPECT_EQ(qvtest::ReadFile(path), c.text) << c.what;
        EXPECT_EQ(qvtest::ReadFile(restore), "previous restore copy") << c.what;
    }
    // Once the file loads again, saving is allowed again.
    qvtest::WriteFile(m_dir / "db.xml", kGolden);
    // Loading the good file lifts the refusal, and the save right after it writes normally again.
    CDataBaseTest::Reset();
    EXPECT_EQ(LoadCampaignDatabase(m_dir.Path()), 0);
    EXPECT_EQ(SaveCampaignDatabase(m_dir / "db.xml", CampaignRoot()), 0);
}

TEST_F(CampaignFile, SavesAreAtomicAndFailuresAreReported)
{
    Root().CreateChild("n", NodeTypeNumber)->GetValueAs<CNumberValue>()->Set(1);
    std::string path = m_dir / "db.xml";
    qvtest::WriteFile(path, "old contents");
    qvtest::WriteFile(m_dir / "db.restore.xml", "restore");
    // A file that cannot be written (its folder is missing; the name is taken by a folder):
    // the save reports it, and the restore copy stays for the next start.
    EXPECT_EQ(SaveCampaignDatabase(m_dir / "missing/db.xml", CampaignRoot()), -1);
    // A second folder where db.xml is taken by a folder, so the exit save cannot write its file
    // there.
    qvtest::TempDir blocked;
    ASSERT_TRUE(qv::CreateFolders(blocked / "db.xml"));
    qvtest::WriteFile(blocked / "db.restore.xml", "restore");
    // The close reports -1 and leaves the restore copy in place for the next start.
    EXPECT_EQ(CloseCampaignDatabase(blocked.Path(), CampaignRoot()), -1);
    EXPECT_EQ(qvtest::ReadFile(blocked / "db.restore.xml"), "restore");
    // Only the restore copy is listed as a file, so the failed save left no temporary file behind.
    EXPECT_TRUE(qv::ListFolder(blocked.Path(), qv::ListKind::Files) ==
                std::vector<std::string>{"db.restore.xml"});
    // Neither failed save touched the real db.xml in m_dir.
    EXPECT_EQ(qvtest::ReadFile(path), "old contents");
    // A successful close writes db.xml and then removes the restore copy.
    EXPECT_EQ(CloseCampaignDatabase(m_dir.Path(), CampaignRoot()), 0);
    EXPECT_FALSE(qv::FileExists(m_dir / "db.restore.xml"));
    EXPECT_NE(qvtest::ReadFile(path).find("<n type=\"number\">1</n>"), std::string::npos);
    // Only the host saves.
    ProgramMode = ModeClient;
    // In client mode the save returns 0 yet writes nothing, so the file keeps the text set here.
    qvtest::WriteFile(path, "client");
    EXPECT_EQ(SaveCampaignDatabase(path, CampaignRoot()), 0);
    EXPECT_EQ(qvtest::ReadFile(path), "client");
}

// Every value's writer says in its own opening tag whom a player's record is counted to, so
// that the count is the same after a restart; the export form, which travels, says nothing.
TEST_F(CampaignFile, EveryValueWritesWhomItIsCountedTo)
{
    CNetUser* ann = FindOrAddKnownUser("ann");
    // Each value type paired with the opening tag its file writer must produce for a node held by
    // ann.
    const std::vector<std::pair<unsigned, const char*>> types = {
        {NodeTypeNumber, "<v type=\"number\" heldby=\"ann\">"},
        {NodeTypeString, "<v type=\"string\" heldby=\"ann\">"},
        {NodeTypeDice, "<v type=\"dice\" heldby=\"ann\">"},
        {NodeTypeToken, "<v type=\"token\" heldby=\"ann\">"},
        {NodeTypeWindowReference, "<v type=\"windowreference\" heldby=\"ann\">"},
        {NodeTypeFormattedText, "<v type=\"formattedtext\" heldby=\"ann\">"},
        {NodeTypeImage, "<v type=\"image\" heldby=\"ann\">"}};
    for (const auto& [type, opening] : types)
    {
        SCOPED_TRACE(opening);
        CDataBaseNode* node = Root().CreateChild("v", type);
        ASSERT_NE(node, nullptr);
        // Only nodes whose value is a CStringValue get text; for the others the cast yields no
        // value and the step is skipped.
        if (CStringValue* text = node->GetValueAs<CStringValue>())
            text->SetText("a note");
        // Adopting the node counts it to ann, which is what the file writer must record in heldby.
        CPlayerHoldings::Instance().Adopt(*node, ann, true);
        std::string file, exported;
        node->WriteXml(file, 0);
        EXPECT_TRUE(file.starts_with(opening)) << file;
        // The export form of the same node must not mention heldby at all.
        node->ExportXml(exported, 0, nullptr, {}, false);
        EXPECT_EQ(exported.find("heldby"), std::string::npos) << exported;
        // Clearing the tree lets the next type create a fresh node named v at the root.
        DeleteAllTopLevelNodes();
    }
}

// A save killed midway leaves its temporary file beside db.xml (or its restore copy): the next
// start clears those, and nothing else of the folder.
TEST_F(CampaignFile, TheNextStartClearsWhatASaveKilledMidwayLeft)
{
    Root().CreateChild("n", NodeTypeNumber)->GetValueAs<CNumberValue>()->Set(1);
    // A real db.xml is saved first, so the later load has a valid file beside the leftovers.
    ASSERT_EQ(SaveCampaignDatabase(m_dir / "db.xml", CampaignRoot()), 0);
    // Each of these is one of the two file names, then .tmp, then a six-character tail, and each
    // must be removed.
    const std::vector<std::string> left = {"db.xml.tmpQ7r2Zx", "db.restore.xml.tmp0a0a0a"};
    // A bare .tmp, an extra .xml after the tail, and another file's name all fall outside that
    // pattern and must stay.
    const std::vector<std::string> others = {"db.xml.tmp", "db.xml.tmpQ7r2Zx.xml", "notes.xml.tmpQ7r2Zx"};
    for (const auto& name : left)
        qvtest::WriteFile(m_dir / name, "<root version=\"2.2\">");
    for (const auto& name : others)
        qvtest::WriteFile(m_dir / name, "kept");
    DeleteAllTopLevelNodes();
    ASSERT_EQ(LoadCampaignDatabase(m_dir.Path()), 0);
    for (const auto& name : left)
        EXPECT_FALSE(qv::FileExists(m_dir / name)) << name;
    for (const auto& name : others)
        EXPECT_TRUE(qv::FileExists(m_dir / name)) << name;
    // Clearing the leftovers does not disturb the load of db.xml itself.
    EXPECT_NE(CampaignRoot().FindNode("n", false), nullptr);
}

TEST_F(CampaignFile, MissingDatabaseLoadsNothingAndMakesNoCopy)
{
    qvtest::ScopedMessageBoxes boxes;
    // No db.xml is not an error: the load returns 0 with an empty tree and no box.
    EXPECT_EQ(LoadCampaignDatabase(m_dir.Path()), 0);
    EXPECT_TRUE(boxes.Boxes().empty());
    // With no file to copy, no restore copy is made.
    EXPECT_FALSE(qv::FileExists(m_dir / "db.restore.xml"));
    EXPECT_EQ(SaveCampaignDatabase(m_dir / "db.xml", CampaignRoot()), 0);
}

TEST_F(CampaignFile, CategorisedChildrenOutsideTheListAreStillWritten)
{
    CDataBaseNode* list = Root().CreateChild("list", NodeTypePlain);
    // Group A is set on "one" at creation, before categories are turned on for the list.
    CNodeCategory a("A", "m", 0, 0);
    list->CreateChild("one", NodeTypePlain, &a);
    list->EnableCategories();
    // "two" has no category at all, and "three" gets group B only after categories are on.
    list->CreateChild("two", NodeTypePlain); // no category at all
    CDataBaseNode* three = list->CreateChild("three", NodeTypePlain);
    CNodeCategory b("B", "m", 1, 1);
    three->SetCategory(b);
    std::string saved = BuildCampaignDatabaseText(CampaignRoot());
    DeleteAllTopLevelNodes();
    ASSERT_EQ(LoadText(saved), 0);
    list = Root().GetChild("list");
    ASSERT_TRUE(list);
    // All three children must be written, whether they belong to a group, to none, or to one set
    // after the list was enabled.
    EXPECT_TRUE(list->HasChild("one") && list->HasChild("two") && list->HasChild("three"));
    EXPECT_EQ(list->GetChild("three")->GetCategory(), b);
}

TEST_F(CampaignFile, ExportForm)
{
    const std::string text = CrLf({
        "<root version=\"2.2\">",
        "\t<npc>",
        "\t\t<category name=\"Foes\" mergeid=\"x\" baseicon=\"1\" decalicon=\"2\">",
        "\t\t\t<id-00001>",
        "\t\t\t\t<holder name=\"alice\" />",
        "\t\t\t\t<name type=\"string\">Orc</name>",
        "\t\t\t</id-00001>",
        "\t\t</category>",
        "\t</npc>",
        "</root>",
    });
    ASSERT_EQ(LoadText(text), 0);
    std::string out;
    // Exporting from the root with an empty name and false writes the children only, with no
    // declaration and no root element.
    Root().ExportXml(out, 0, nullptr, "", false);
    // The export uses plain LF line ends, drops the holder line, and keeps the category group with
    // its attributes.
    EXPECT_EQ(out, "\t<npc>\n"
                   "\t\t<category name=\"Foes\" mergeid=\"x\" baseicon=\"1\" decalicon=\"2\">\n"
                   "\t\t\t<id-00001>\n"
                   "\t\t\t\t<name type=\"string\">Orc</name>\n"
                   "\t\t\t</id-00001>\n"
                   "\t\t</category>\n"
                   "\t</npc>\n");
    out.clear();
    // Exporting one record at depth 1 with the name character and true puts it under a character
    // tag marked static="true", indented one tab.
    Root().GetChild("npc")->GetChild("id-00001")->ExportXml(out, 1, nullptr, "character", true);
    EXPECT_EQ(out, "\t<character static=\"true\">\n\t\t<name type=\"string\">Orc</name>\n\t</character>\n");
}
