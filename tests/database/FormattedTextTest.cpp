// The formatted-text value: its XML form (golden texts and fixpoints), the reader's
// escapes and link completion, the DATAR chunks and their reassembly.
#include "DataBaseTestSupport.h"

#include "database/DataBaseImportInfo.h"
#include "database/DataBaseXmlReader.h"
#include "database/DataNode.h"
#include "database/FormattedTextValue.h"
#include "database/FormattedTextXml.h"
#include "database/PlayerNotice.h"
#include "database/WindowClassSources.h"
#include "net/NetUser.h"
#include "net/SharedAllowance.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/ByteCount.h"
#include "platform/Files.h"
#include "platform/XmlText.h"
#include "tests/support/AllocatedBytes.h"
#include "tests/support/TestSupport.h"

#include <algorithm>
#include <tinyxml.h>
#include <memory>

using namespace dbtest;

namespace
{
// Reads "<v>content</v>" of a file of that version into the value.
void ReadInto(CFormattedTextValue& value, const std::string& content, int version = 2002,
              const CDataBaseImportInfo* import = nullptr)
{
    std::string text = "<v type=\"formattedtext\">" + content + "</v>";
    std::unique_ptr<CDataNode> element(ParseXmlText(text.c_str(), "test", nullptr));
    ASSERT_TRUE(element) << text;
    value.ReadXml(*element, import, version);
}

std::unique_ptr<CFormattedTextValue> Read(const std::string& content, int version = 2002,
                                          const CDataBaseImportInfo* import = nullptr)
{
    auto value = std::make_unique<CFormattedTextValue>(nullptr);
    ReadInto(*value, content, version, import);
    return value;
}

// The value part of a recorded DATAR (after path, type and owner).
std::pair<const uint8_t*, size_t> ValuePart(CNetMessage& message)
{
    message.SetReadPosition(0);
    message.ReadString();
    message.ReadBytes(1);
    message.ReadString();
    return {message.Payload() + message.GetReadPosition(), static_cast<size_t>(message.Remaining())};
}

// A value part as a sender writes it.
std::string Chunk(bool final, const std::string& text)
{
    return std::string(1, final ? '\1' : '\0') + text + std::string(1, '\0');
}

bool Apply(CFormattedTextValue& value, const CNetUser* sender, const std::string& part)
{
    return value.ApplyPayloadFrom(sender, reinterpret_cast<const uint8_t*>(part.data()), part.size());
}

std::string Written(const std::string& content, int version = 2002)
{
    return Read(content, version)->SerializeContent();
}

class FormattedText : public CDataBaseTest
{
protected:
    void TearDown() override
    {
        SetWindowClassSourceLookup(nullptr);
        CDataBaseTest::TearDown();
    }
};
} // namespace

TEST_F(FormattedText, GoldenFormsAndFixpoint)
{
    struct Case
    {
        const char* name;
        const char* input;
        const char* written;
    } cases[] = {
        {"paragraphs and heading", "<h>Title</h><p>Hi</p><p/>", "<h>Title </h>\n<p>Hi </p>\n<p> </p>\n"},
        {"frame with speaker", "<frame><frameid>Orc</frameid>Grr</frame>",
         "<frame><frameid>Orc </frameid>Grr </frame>\n"},
        {"list with indent", "<list><li>one</li><li indent=\"1\">two</li><li indent=\"3\">three</li></list>",
         "<list>\n\t<li>one </li>\n\t<li>two </li>\n\t<li indent=\"3\">three </li>\n</list>\n"},
        {"link list",
         "<linklist><link class=\"npc\" recordname=\"npc.id-00001\">Orc</link><link>bare</link></linklist>",
         "<linklist>\n\t<link class=\"npc\" recordname=\"npc.id-00001\">Orc </link>\n"
         "\t<link class=\"\" recordname=\"\">bare </link>\n</linklist>\n"},
        {"table with colspan",
         "<table><tr decoration=\"underline\"><td colspan=\"2\">Head</td></tr><tr><td "
         "colspan=\"0\">a</td><td>b</td></tr></table>",
         "<table>\n\t<tr>\n\t\t<td colspan=\"2\">Head </td>\n\t</tr>\n\t<tr>\n\t\t<td>a </td>\n\t\t<td>b "
         "</td>\n\t</tr>\n</table>\n"},
        {"bold italic underline", "<p>A <b>bold</b> <i>italic</i> and <u>under <b>both</b></u></p>",
         "<p>A <b>bold </b><i>italic </i>and <u>under <b>both </b></u></p>\n"},
        {"escapes", "<p>caf&#233;&#9;&lt;&amp;&gt;&quot;</p>", "<p>caf&#233;&#9;&#60;&#38;&#62;&#34; </p>\n"},
        {"unknown element keeps its content", "<p>x <span>y</span></p>", "<p>x y </p>\n"},
        {"running text of nothing the tree keeps", "<p><!-- a note --></p><h><span/><?pi?></h>",
         "<p> </p>\n<h> </h>\n"},
        // Kept as written; a kept "&#0;" with its '&' escaped, which no reader takes for a zero.
        {"references no single byte holds", "<p>a &#8364; b &#8217; c &#256; d &#0; e &#x2500; f</p>",
         "<p>a &#8364; b &#8217; c &#256; d &#38;#0; e &#x2500; f </p>\n"},
        {"such references in a link", "<linklist><link class=\"n&#8364;\" recordname=\"r&#0;\">x</link></linklist>",
         "<linklist>\n\t<link class=\"n&#8364;\" recordname=\"r&#38;#0;\">x </link>\n</linklist>\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string once = Written(c.input);
        EXPECT_EQ(once, c.written);
        EXPECT_EQ(Written(once), once) << "read, write and read again is a fixpoint";
    }
    // The decoration a row was read with stays in the tree for the layout.
    auto table = Read("<table><tr decoration=\"underline\"><td>x</td></tr></table>");
    EXPECT_EQ(table->GetRoot()->Children()[0]->Children()[0]->GetText("DECORATION"), "underline");
}

namespace
{
// The tree the host makes of a player's text (its last piece), or nullptr when it does not parse.
std::unique_ptr<CFormattedTextValue> HostsTree(const std::string& text)
{
    auto value = std::make_unique<CFormattedTextValue>(nullptr);
    if (!Apply(*value, nullptr, Chunk(true, text)))
        return nullptr;
    return value;
}

// The elements of the tree that may carry attributes: each may be measured at a little more.
int64_t ElementsWithAttributes(const CFormattedTextNode& node)
{
    int64_t count = CFormattedTextXml::AttributesOfKind(node.kind) > 0 ? 1 : 0;
    for (const auto& child : node.Children())
        count += ElementsWithAttributes(*child);
    return count;
}
} // namespace

// A text is measured before it is read as the tree it makes: never less (a player's allowance
// holds, whatever bytes the text's tags hold), and more by little more than the text's own
// length (an honest text is taken up to it).
TEST_F(FormattedText, ATextIsMeasuredAsTheTreeItMakes)
{
    SetWindowClassSourceLookup(
        [](std::string_view className, std::string& source)
        {
            source = std::string(200, 's');
            return className == "npc";
        });
    auto repeated = [](const std::string& piece, size_t times)
    {
        std::string text;
        for (size_t i = 0; i < times; ++i)
            text += piece;
        return text;
    };
    std::string story;
    for (int i = 0; i < 50; ++i)
        story += "<p>" + std::string(100, 's') + "</p>\n";
    const std::string cases[] = {
        story,
        repeated("<p>" + std::string(20, 'w') + "</p>\n", 200),
        repeated("<p><b>Bold </b>" + std::string(95, 'w') + "</p>\n", 50),
        repeated("<p> </p>\n", 200),
        "<h>Title</h><p>Hi</p><p/><p></p><p> \n\t</p>",
        "<frame><frameid>Orc</frameid>Grr</frame>",
        "<list><li>one</li><li indent=\"3\">three</li></list>",
        "<linklist><link class=\"npc\" recordname=\".id-1\">Orc</link><link/></linklist>",
        "<table><tr decoration=\"underline\"><td colspan=\"2\">Head</td></tr><tr><td/></tr></table>",
        "<p>A <b>bold</b> <i>it<u>al</u>ic</i></p>",
        "<p>caf&#233;&#9;&lt;&amp;&gt;&quot; &#8364; &#32;</p><p>&#32;</p>",
        "<p>x <span>y</span><span/></p><x><p/></x>",
        "<p><!-- a note --></p><p><![CDATA[<b>not markup</b>]]></p><?pi x?><p>a<!--c-->b</p>",
        "<p title=\"a > b\" other='<p/>'>quoted</p>",
        "text alone <b/>and<i/> <u></u>",
        // A tag's name ends where the parser ends it: at any byte a name does not hold.
        repeated("<p\v/>", 1000),
        repeated("<p\f/>", 1000),
        repeated("<p\t/><p\r/><p\n/>", 300),
        repeated("<li\vindent=\"2\"\f/><td\vcolspan=\"3\"/>", 300),
        repeated("<p\v>x</p\f>", 300),
        repeated("<p\x7f/><p\x80/><p\xff>x</p\xff>", 300),
        repeated("<p-x/><p.x/><p:x/><p_x/>", 300),
        // Running text holding only what the tree does not keep gets its blank.
        repeated("<p><x/></p><p><!--c--></p><h><x><y>z</y></x></h><li><x><?pi?></x></li>", 100),
        // A declaration's quoted values hold a '>' for the parser.
        "<p><?xml version=\"x><!--\"?></p>" + repeated("<p\v/>", 300),
        // What the reader adds: a record name's data source, a script's line breaks.
        repeated("<link\vclass=\"npc\" recordname=\".x\"/>", 300),
        "<p><script>a" + std::string(500, '\n') + "b</script></p>",
        "<p><script>a" + repeated("\r\n", 500) + "b</script></p>",
    };
    for (const std::string& text : cases)
    {
        SCOPED_TRACE(qv::EscapeXmlText(text.substr(0, 60)));
        auto value = HostsTree(text);
        ASSERT_TRUE(value && value->GetRoot());
        const int64_t held = value->Holding().bytes;
        const int64_t measured = CFormattedTextValue::HoldingOfText(text);
        EXPECT_GE(measured, held);
        const int64_t slack = ElementsWithAttributes(*value->GetRoot()) *
                              (2 * CFormattedTextXml::kAttributeBytes + 2 * CFormattedTextXml::kTextAllocationBytes);
        // And what the parser's document holds of the nodes it makes more of: at most one node for
        // each piece of markup and the text before it, its strings at most twice the text.
        const int64_t document = (2 * int64_t(std::count(text.begin(), text.end(), '<')) + 3) *
                                     (CFormattedTextXml::kParsedElementBytes + CFormattedTextXml::kParsedAttributeBytes) +
                                 2 * int64_t(text.size());
        EXPECT_LE(measured, held + int64_t(text.size()) + slack + document);
    }
}

TEST_F(FormattedText, TreeKindsAndFlags)
{
    auto value = Read("<frame><frameid>Orc</frameid>Grr</frame><p/>");
    const CFormattedTextNode& root = *value->GetRoot();
    ASSERT_EQ(root.Children().size(), 2u);
    const CFormattedTextNode& frame = *root.Children()[0];
    EXPECT_EQ(frame.kind, FormattedFrame);
    EXPECT_TRUE(frame.endsLine && frame.inlineContent);
    const CFormattedTextNode& label = *frame.Children()[0];
    EXPECT_EQ(label.kind, FormattedFrameId);
    EXPECT_TRUE(label.speakerLabel && label.inlineContent && !label.endsLine);
    EXPECT_EQ(label.Children()[0]->text, "Orc ");
    const CFormattedTextNode& empty = *root.Children()[1];
    ASSERT_EQ(empty.Children().size(), 1u);
    EXPECT_EQ(empty.Children()[0]->text, " ");
}

TEST_F(FormattedText, BlankBetweenInlineElementsSurvivesFileAndWire)
{
    // Through the campaign file: saved, loaded again.
    qvtest::TempDir dir;
    CDataBaseNode* node = Root().FindOrCreateNode("story.entry", false, NodeTypeFormattedText);
    auto* value = node->GetValueAs<CFormattedTextValue>();
    ReadInto(*value, "<p><b>bold</b> <i>italic</i></p>");
    EXPECT_EQ(value->GetRoot()->PlainText(), "bold italic ");
    ASSERT_EQ(SaveCampaignDatabase(dir / "db.xml", CampaignRoot()), 0);
    DeleteAllTopLevelNodes();
    ASSERT_EQ(LoadCampaignDatabase(dir.Path()), 0);
    node = Root().FindNode("story.entry", false);
    ASSERT_TRUE(node);
    value = node->GetValueAs<CFormattedTextValue>();
    EXPECT_EQ(value->GetRoot()->PlainText(), "bold italic ");

    // Over the wire: the chunks a host sends, taken in by another value.
    CRecordingSender sender;
    SetNetSender(&sender);
    ASSERT_EQ(value->SendValue(nullptr), 0);
    ASSERT_EQ(sender.messages.size(), 1u);
    auto [data, size] = ValuePart(sender.messages[0]);
    CFormattedTextValue received(nullptr);
    EXPECT_TRUE(received.ApplyPayloadFrom(nullptr, data, size));
    EXPECT_EQ(received.GetRoot()->PlainText(), "bold italic ");
    EXPECT_EQ(received.SerializeContent(), "<p><b>bold </b><i>italic </i></p>\n");
}

// Every space of a text reads back as it was after saves and loads and over the wire: runs of
// spaces written as references, in CDATA, around a bold word, at the ends of runs, and texts of
// white space alone.
TEST_F(FormattedText, ASaveKeepsEverySpace)
{
    struct Case
    {
        const char* text;
        const char* plain; // the runs as the first read gives them
    } cases[] = {
        {"<p>a&#32;&#32;b</p>", "a  b "},
        {"<p><![CDATA[a  b]]></p>", "a  b "},
        {"<p>a&#32;&#32;&#32;<b>&#32;&#32;bold&#32;&#32;</b>&#32;&#32;c&#32;&#32;</p>", "a      bold     c   "},
        {"<p>&#32;&#32;lead and trail&#32;&#32;</p>", "  lead and trail   "},
        {"<p>x<b><![CDATA[   ]]></b>y</p>", "x     y "},
        {"<p>x<![CDATA[]]><b>y</b><![CDATA[]]>z</p>", "x  y  z "},
        {"<p><b>a</b><![CDATA[ ]]><i>b</i></p>", "a   b "},
        {"<p><![CDATA[\t]]></p><p><![CDATA[\n \r]]></p>", "\t \n \r "},
        {"<list><li>&#32;one&#32;&#32;two</li></list><p> </p>", " one  two  "},
        // Runs side by side, read back as one.
        {"<p><![CDATA[cd  ]]>^<!-- -->&#32;e</p>", "cd   ^  e "},
    };
    qvtest::TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        DeleteAllTopLevelNodes();
        CDataBaseNode* node = Root().FindOrCreateNode("story.entry", false, NodeTypeFormattedText);
        ReadInto(*node->GetValueAs<CFormattedTextValue>(), c.text);
        ASSERT_EQ(node->GetValueAs<CFormattedTextValue>()->GetRoot()->PlainText(), c.plain);
        const std::string written = node->GetValueAs<CFormattedTextValue>()->SerializeContent();
        EXPECT_TRUE(CFormattedTextXml::ContentIs(*node->GetValueAs<CFormattedTextValue>()->GetRoot(), written));
        // Three rounds of the campaign file.
        for (int round = 1; round <= 3; ++round)
        {
            ASSERT_EQ(SaveCampaignDatabase(dir / "db.xml", CampaignRoot()), 0);
            DeleteAllTopLevelNodes();
            ASSERT_EQ(LoadCampaignDatabase(dir.Path()), 0);
            node = Root().FindNode("story.entry", false);
            ASSERT_TRUE(node && node->GetValueAs<CFormattedTextValue>()->GetRoot());
            EXPECT_EQ(node->GetValueAs<CFormattedTextValue>()->GetRoot()->PlainText(), c.plain) << round;
            EXPECT_EQ(node->GetValueAs<CFormattedTextValue>()->SerializeContent(), written) << round;
        }
        // The wire: a player's pieces of it.
        auto received = HostsTree(written);
        ASSERT_TRUE(received);
        EXPECT_EQ(received->GetRoot()->PlainText(), c.plain);
        EXPECT_EQ(received->SerializeContent(), written);
    }
}

// A character no single byte holds, from a file or a player's pieces, stays the reference it
// came as through every save and load, and the words after it stay too; a kept "&#0;" is
// written so that no reader takes it for the zero that ends a text.
TEST_F(FormattedText, ReferencesNoByteHoldsStayThroughFilesAndPieces)
{
    const std::string story = "<p>a &#8364; b &#8217; c &#256; d &#0; e &#x2500; f</p>";
    const std::string plain = "a &#8364; b &#8217; c &#256; d &#0; e &#x2500; f ";
    qvtest::TempDir dir;
    ASSERT_TRUE(qv::WriteFileAtomic(dir / "db.xml", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
                                                   "<root version=\"2.2\"><story><entry type=\"formattedtext\">" +
                                                       story + "</entry></story></root>\r\n"));
    for (int save = 1; save <= 3; ++save)
    {
        SCOPED_TRACE("save " + std::to_string(save));
        DeleteAllTopLevelNodes();
        ASSERT_EQ(LoadCampaignDatabase(dir.Path()), 0);
        CDataBaseNode* node = Root().FindNode("story.entry", false);
        ASSERT_TRUE(node && node->GetValueAs<CFormattedTextValue>()->GetRoot());
        EXPECT_EQ(node->GetValueAs<CFormattedTextValue>()->GetRoot()->PlainText(), plain);
        ASSERT_EQ(SaveCampaignDatabase(dir / "db.xml", CampaignRoot()), 0);
        EXPECT_NE(qv::ReadWholeFile(dir / "db.xml").value_or("").find(
                      "<p>a &#8364; b &#8217; c &#256; d &#38;#0; e &#x2500; f </p>"),
                  std::string::npos);
    }

    // A player's pieces, cut inside a reference.
    CNetUser* alice = ConnectedUser("alice");
    CFormattedTextValue value(nullptr);
    EXPECT_FALSE(Apply(value, alice, Chunk(false, story.substr(0, 9))));
    EXPECT_TRUE(Apply(value, alice, Chunk(true, story.substr(9))));
    ASSERT_TRUE(value.GetRoot());
    EXPECT_EQ(value.GetRoot()->PlainText(), plain);
    EXPECT_EQ(value.SerializeContent(), "<p>a &#8364; b &#8217; c &#256; d &#38;#0; e &#x2500; f </p>\n");
}

TEST_F(FormattedText, OldEscapesAndLinkCompletion)
{
    EXPECT_EQ(Read("<p>x#41y</p>", 1003)->GetRoot()->PlainText(), "xAy ");
    EXPECT_EQ(Read("<p>x#41y</p>", 1004)->GetRoot()->PlainText(), "x#41y ");
    EXPECT_EQ(Read("<p>a#4</p>", 1003)->GetRoot()->PlainText(), "a#4 ");

    SetWindowClassSourceLookup(
        [](std::string_view name, std::string& source)
        {
            if (name != "npc")
                return false;
            source = "npc";
            return true;
        });
    auto record = [](const char* link, int version, const CDataBaseImportInfo* import = nullptr)
    {
        auto value = Read(std::string("<linklist>") + link + "</linklist>", version, import);
        return value->GetRoot()->Children()[0]->Children()[0]->GetText("RECORDNAME");
    };
    EXPECT_EQ(record("<link class=\"npc\" recordname=\"id-00004\">x</link>", 1003), "npc.id-00004");
    EXPECT_EQ(record("<link class=\"npc\" recordname=\"id-00004\">x</link>", 2002), "id-00004");
    EXPECT_EQ(record("<link class=\"npc\" recordname=\".id-00004\">x</link>", 2002), "npc.id-00004");
    EXPECT_EQ(record("<link class=\"item\" recordname=\".id-00004\">x</link>", 2002), ".id-00004");
    EXPECT_EQ(record("<link recordname=\"npc.a\">x</link>", 2002), "");
    CDataBaseImportInfo import("Bestiary", PartModuleDb);
    EXPECT_EQ(record("<link class=\"npc\" recordname=\"npc.a\">x</link>", 2002, &import), "npc.a@Bestiary");
    EXPECT_EQ(record("<link class=\"npc\" recordname=\"npc.a@Other\">x</link>", 2002, &import),
              "npc.a@Other");
}

TEST_F(FormattedText, LinkAttributesAreEscapedAndReadBack)
{
    CFormattedTextValue value(nullptr);
    value.CreateDefaultTree();
    CFormattedTextNode* link = value.GetRoot()->AddChild(FormattedLinkList)->AddChild(FormattedLink);
    link->SetText("CLASS", "a\"b");
    link->SetText("RECORDNAME", "x&y<z>");
    link->AddChild(FormattedRun)->text = "go";
    std::string text = value.SerializeContent();
    EXPECT_NE(text.find("<link class=\"a&#34;b\" recordname=\"x&#38;y&#60;z&#62;\">go</link>"),
              std::string::npos)
        << text;
    auto again = Read(text);
    const CFormattedTextNode& read = *again->GetRoot()->Children()[1]->Children()[0];
    EXPECT_EQ(read.GetText("CLASS"), "a\"b");
    EXPECT_EQ(read.GetText("RECORDNAME"), "x&y<z>");
}

TEST_F(FormattedText, DefaultTreeOnlyWhenThereIsNone)
{
    CFormattedTextValue value(nullptr);
    CFormattedTextNode* run = value.CreateDefaultTree();
    ASSERT_TRUE(run);
    EXPECT_EQ(run->kind, FormattedRun);
    EXPECT_EQ(run->text, "");
    EXPECT_EQ(run->GetParent()->kind, FormattedParagraph);
    EXPECT_EQ(run->GetParent()->GetParent(), value.GetRoot());
    EXPECT_EQ(value.CreateDefaultTree(), nullptr);
    EXPECT_EQ(value.SerializeContent(), "<p></p>\n");
    EXPECT_EQ(value.NotifyChanged(false), -1) << "a free-standing value has no one to tell";
}

TEST_F(FormattedText, ChunkTable)
{
    CRecordingSender sender;
    SetNetSender(&sender);
    CNetUser* alice = ConnectedUser("alice");
    CDataBaseNode* node = Root().FindOrCreateNode("notes.long", false, NodeTypeFormattedText);
    node->SetOwner(alice, true);
    auto* value = node->GetValueAs<CFormattedTextValue>();
    struct Case
    {
        size_t length;
        std::vector<size_t> chunks;
    } cases[] = {{0, {}}, {1, {1}}, {4000, {4000}}, {4001, {4000, 1}}, {9000, {4000, 4000, 1000}}};
    EXPECT_TRUE(CFormattedTextValue::SplitIntoChunks("").empty());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        // A run at the top writes exactly its characters.
        auto root = std::make_unique<CFormattedTextNode>();
        root->AddChild(FormattedRun)->text = std::string(c.length, 'x');
        value->SetRoot(std::move(root));
        sender.messages.clear();
        value->SendValue(alice);
        if (c.chunks.empty())
        {
            // No chunk: the node is announced, without a value part.
            ASSERT_EQ(sender.messages.size(), 1u);
            EXPECT_EQ(sender.messages[0].GetLength(),
                      static_cast<int>(std::string("notes.long").size() + 1 + 1 + 6));
            continue;
        }
        ASSERT_EQ(sender.messages.size(), c.chunks.size());
        CFormattedTextValue received(nullptr);
        for (size_t i = 0; i < c.chunks.size(); ++i)
        {
            CNetMessage& m = sender.messages[i];
            EXPECT_EQ(m.CodeString(), "DATAR");
            EXPECT_EQ(m.GetLength(),
                      static_cast<int>(std::string("notes.long").size() + 5 + 5 + c.chunks[i]));
            auto [data, size] = ValuePart(m);
            EXPECT_EQ(m.Payload()[std::string("notes.long").size() + 1], NodeTypeFormattedText);
            EXPECT_EQ(data[0], i + 1 == c.chunks.size() ? 1 : 0);
            EXPECT_EQ(size, c.chunks[i] + 2);
            EXPECT_EQ(received.ApplyPayloadFrom(nullptr, data, size), i + 1 == c.chunks.size());
        }
        if (c.length > 0)
        {
            EXPECT_EQ(received.GetRoot()->PlainText(), std::string(c.length, 'x') + " ");
        }
    }
}

TEST_F(FormattedText, ReassemblyKeepsSendersApartAndRefusesBadTexts)
{
    CLogLines log;
    CFormattedTextValue value(nullptr);
    CNetUser* alice = ConnectedUser("alice");
    CNetUser* bob = ConnectedUser("bob");
    // Two senders' chunks interleaved: each text is whole, nothing spliced.
    EXPECT_FALSE(Apply(value, alice, Chunk(false, "<p>alice one ")));
    EXPECT_FALSE(Apply(value, bob, Chunk(false, "<p>bob one ")));
    EXPECT_TRUE(Apply(value, alice, Chunk(true, "alice two</p>")));
    EXPECT_EQ(value.GetRoot()->PlainText(), "alice one alice two ");
    EXPECT_TRUE(Apply(value, bob, Chunk(true, "bob two</p>")));
    EXPECT_EQ(value.GetRoot()->PlainText(), "bob one bob two ");

    // A text that does not parse: the old tree stays, a warning, and the next text is fine.
    log.lines.clear();
    EXPECT_FALSE(Apply(value, alice, Chunk(true, "<p>broken")));
    EXPECT_EQ(value.GetRoot()->PlainText(), "bob one bob two ");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Network Warning"), std::string::npos) << log.lines[0];
    EXPECT_TRUE(Apply(value, alice, Chunk(true, "<p>fine</p>")));
    EXPECT_EQ(value.GetRoot()->PlainText(), "fine ");

    // Past the cap the text is dropped to its end; its tail never becomes the text.
    log.lines.clear();
    std::string paragraph = "<p>" + std::string(3990, 'y') + "</p>";
    size_t sent = 0;
    while (sent <= CFormattedTextValue::kMaxReceivedText)
    {
        EXPECT_FALSE(Apply(value, alice, Chunk(false, paragraph)));
        sent += paragraph.size();
    }
    EXPECT_FALSE(Apply(value, alice, Chunk(true, "<p>tail</p>")));
    EXPECT_EQ(value.GetRoot()->PlainText(), "fine ");
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(Apply(value, alice, Chunk(true, "<p>after</p>")));
    EXPECT_EQ(value.GetRoot()->PlainText(), "after ");
}

// A player's program reads a text the host sends it as the host reads a player's: an element of
// more attributes than the form gives any is not read (the parser would check each against all
// those before it), and the text stays as it was.
TEST_F(FormattedText, ATextWithAnElementOfMoreAttributesThanTheFormGivesIsNotRead)
{
    auto attributes = [](int count)
    {
        std::string tag = "<p";
        for (int n = 0; n < count; ++n)
            tag += " a" + std::to_string(n) + "='='";
        return tag + ">many</p>";
    };
    const struct
    {
        std::string text;
        bool read;
    } cases[] = {
        {"<p a=\"1\" b=\"2\">two</p>", true},
        {"<p><link class=\"c\" recordname=\"r\" x=\"\">three</link></p>", false},
        {"<p a=1 b=2 c=3>three</p>", false},
        {attributes(2000), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text.substr(0, 60));
        CLogLines log;
        CFormattedTextValue value(nullptr);
        ASSERT_TRUE(Apply(value, nullptr, Chunk(true, "<p>before</p>")));
        EXPECT_EQ(Apply(value, nullptr, Chunk(true, c.text)), c.read);
        EXPECT_EQ(value.GetRoot()->PlainText(), c.read ? "two " : "before ");
        EXPECT_EQ(log.Contains("cannot be read"), !c.read);
    }
}

TEST_F(FormattedText, OneSendersUnfinishedTextsAreBoundedAcrossNodesAndGoWhenItLeaves)
{
    CLogLines log;
    CNetUser* alice = ConnectedUser("alice");
    CNetUser* bob = ConnectedUser("bob");
    std::vector<std::unique_ptr<CFormattedTextValue>> values;
    for (int i = 0; i < 4; ++i)
        values.push_back(std::make_unique<CFormattedTextValue>(nullptr));
    const std::string paragraph = "<p>" + std::string(3990, 'y') + "</p>";
    const size_t nearlyWhole = CFormattedTextValue::kMaxTextLength - 2 * paragraph.size();
    auto fill = [&](CFormattedTextValue& value, CNetUser* user)
    {
        for (size_t sent = 0; sent < nearlyWhole; sent += paragraph.size())
            Apply(value, user, Chunk(false, paragraph));
    };
    // Each text alone is within the cap of one node; the third is more than alice may hold.
    fill(*values[0], alice);
    fill(*values[1], alice);
    EXPECT_TRUE(log.lines.empty());
    fill(*values[2], alice);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines[0].find("too much unfinished text"), std::string::npos) << log.lines[0];
    EXPECT_FALSE(Apply(*values[2], alice, Chunk(true, "<p>end</p>")));
    EXPECT_FALSE(values[2]->GetRoot());
    // Another sender is not held back by alice.
    fill(*values[3], bob);
    EXPECT_TRUE(Apply(*values[3], bob, Chunk(true, "<p>end</p>")));

    // alice leaves: her unfinished texts go, and room is there again for a new text.
    CFormattedTextValue::DropUnfinishedTexts(alice);
    EXPECT_TRUE(Apply(*values[0], alice, Chunk(true, "<p>new</p>")));
    EXPECT_EQ(values[0]->GetRoot()->PlainText(), "new ");
    log.lines.clear();
    fill(*values[1], alice);
    fill(*values[2], alice);
    EXPECT_TRUE(log.lines.empty());
    values.clear(); // a node deleted with texts still coming in gives its share back
    fill(*std::make_unique<CFormattedTextValue>(nullptr), alice);
    fill(*std::make_unique<CFormattedTextValue>(nullptr), alice);
    EXPECT_TRUE(log.lines.empty());
    CFormattedTextValue::DropUnfinishedTexts(alice);
}

// Players of fourteen addresses fill what all players may leave unfinished, each address as
// much as its share lets it, and keep their texts waiting with pieces that bring nothing: a
// refusal for the full pool says it is the pool, and once their texts have had nothing for the
// lapse, another player's story is taken. A slow writer whose whole pieces keep coming keeps
// its text.
TEST_F(FormattedText, PiecesThatBringNothingKeepNoTextWaiting)
{
    CLogLines log;
    qv::CFakeClock clock;
    clock.Set(1000000);
    qv::SetClock(&clock);
    // Texts of a mebibyte each (what a text counts besides its bytes included), per address:
    // the first four addresses hold all players' share, the others their even share of it, until
    // the hard ceiling is reached.
    const int kTexts[] = {8, 8, 8, 8, 6, 5, 4, 4, 3, 3, 2, 2, 2, 1};
    const size_t kTextBytes = CFormattedTextValue::kMaxTextLength - CFormattedTextValue::kBufferCost;
    const std::string piece(CFormattedTextValue::kChunkSize, 'u');
    auto send = [&](CFormattedTextValue& value, CNetUser* user, size_t bytes)
    {
        for (size_t left = bytes; left > 0; left -= std::min(left, piece.size()))
            EXPECT_FALSE(Apply(value, user, Chunk(false, piece.substr(0, std::min(left, piece.size())))));
    };
    std::vector<std::pair<CNetUser*, std::unique_ptr<CFormattedTextValue>>> texts;
    CNetUser* carol = nullptr;
    for (uint32_t address = 0; address < std::size(kTexts); ++address)
        for (int n = 0; n < kTexts[address]; ++n)
        {
            CNetUser* user = ConnectedUser("filler" + std::to_string(address) + "_" + std::to_string(n));
            user->SetAddress(0x0A000100u + address);
            texts.emplace_back(user, std::make_unique<CFormattedTextValue>(nullptr));
            if (address + 1 < std::size(kTexts))
                send(*texts.back().second, user, kTextBytes);
            else
            {
                // The last is carol's story: three pieces of it are still to come.
                carol = user;
                EXPECT_FALSE(Apply(*texts.back().second, carol, Chunk(false, "<p>")));
                send(*texts.back().second, carol, kTextBytes - 3 - 3 * piece.size());
            }
        }
    EXPECT_TRUE(log.lines.empty()) << log.lines.front();
    CFormattedTextValue& carols = *texts.back().second;

    CNetUser* alice = ConnectedUser("alice");
    alice->SetAddress(0x0A0002FFu);
    const std::string story = "<p>" + std::string(12000, 's') + "</p>";
    CFormattedTextValue alices(nullptr);
    EXPECT_FALSE(Apply(alices, alice, Chunk(true, story)));
    EXPECT_TRUE(log.Contains("'alice' comes while all players together have as much unfinished text as the "
                             "host takes"));
    EXPECT_FALSE(log.Contains("'alice' comes while its sender"));

    // Every 29 seconds an empty piece for the fillers' texts (one of a character where the
    // address holds no more than its share: the host takes it), a whole one for carol's.
    log.lines.clear();
    for (int round = 0; round < 3; ++round)
    {
        clock.Advance(29000);
        for (size_t n = 0; n + 1 < texts.size(); ++n)
            EXPECT_FALSE(Apply(*texts[n].second, texts[n].first,
                               Chunk(false, texts[n].first->GetAddress() >= 0x0A00010Au ? "u" : "")));
        send(carols, carol, piece.size());
    }
    EXPECT_FALSE(log.Contains("' comes while")) << log.lines.front();
    EXPECT_TRUE(Apply(alices, alice, Chunk(true, story)));
    EXPECT_EQ(alices.GetRoot()->PlainText().size(), 12001u);
    // Said as a notice: the lapse comes while another player's message asks for room, and is no
    // offence of that player's.
    EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [](const std::string& line)
                            { return line.starts_with("Network Notice: ") && line.find("had no piece") != line.npos; }));
    EXPECT_FALSE(log.Contains("Warning"));
    EXPECT_FALSE(log.Contains("'" + carol->GetName() + "'"));
    EXPECT_TRUE(Apply(carols, carol, Chunk(true, "</p>")));
    ASSERT_TRUE(carols.GetRoot());
    EXPECT_EQ(carols.GetRoot()->PlainText().size(), kTextBytes - 3 + 1);

    qv::SetClock(nullptr);
    for (auto& [user, value] : texts)
        CFormattedTextValue::DropUnfinishedTexts(user);
}

TEST_F(FormattedText, NotifyChangedSharesAndTellsTheParentOnly)
{
    CRecordingSender sender;
    SetNetSender(&sender);
    CEventLog events;
    CProbeScriptHook hook(events);
    SetDataBaseScriptHook(&hook);
    CNetUser* alice = ConnectedUser("alice");
    CDataBaseNode* node = Root().FindOrCreateNode("story.text", false, NodeTypeFormattedText);
    node->GetParent()->AddHolder("alice", false, true);
    auto* value = node->GetValueAs<CFormattedTextValue>();
    ReadInto(*value, "<p>Hi</p>");
    sender.sent.clear();
    events.lines.clear();
    EXPECT_EQ(value->NotifyChanged(false), 0);
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"one alice DATAR story.text"}));
    // The parent chain hears of it; the node's own onUpdate does not run.
    EXPECT_EQ(events.lines, (std::vector<std::string>{"onChildUpdate <root>", "onChildUpdate story"}));
    sender.sent.clear();
    EXPECT_EQ(value->NotifyChanged(true), 0);
    EXPECT_TRUE(sender.sent.empty());
    (void)alice;
}

// What the parser builds of a text is priced before it is built: a text of markup the form does
// not keep (elements it does not know, comments, declarations, document types) is measured at
// no less than the document TinyXML makes of it, which the tree never holds.
TEST_F(FormattedText, WhatTheParserBuildsIsPricedBeforeItIsBuilt)
{
    if (!qvtest::CAllocatedBytes::Counts())
        GTEST_SKIP() << "allocations are counted in the sanitizer builds";
    for (const char* piece : {"<x/>", "<P/>", "<x a=\"\"/>", "<!x>", "<?x?>", "<!-- a note -->", "<!DOCTYPE x>",
                              "<p/>", "<p>a few words</p>", "<x>" "<p>more words in it</p>" "</x>"})
    {
        SCOPED_TRACE(piece);
        std::string text;
        while (text.size() < (64u << 10))
            text += piece;
        const std::string document = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<root version=\"2.02\">\n" +
                                     text + "</root>";
        size_t built = 0;
        {
            qvtest::CAllocatedBytes allocated;
            std::unique_ptr<TiXmlDocument> parsed = ParseXmlDocument(document.c_str(), "", nullptr);
            ASSERT_TRUE(parsed);
            built = allocated.Bytes();
        }
        EXPECT_GE(CFormattedTextValue::HoldingOfText(text), int64_t(built));
    }
}

// A player's program does not send a text the host would not take: it stays in her record on
// her screen, she reads why, and once shortened it goes.
TEST_F(FormattedText, AClientKeepsATextTheHostWouldNotTakeAndTellsItsWriter)
{
    CRecordingSender sender;
    sender.host = false;
    SetNetSender(&sender);
    ProgramMode = ModeClient;
    std::vector<std::string> told;
    SetThisPlayerNotice([&told](const std::string& line) { told.push_back(line); });
    SetLocalUserName("alice");
    CDataBaseNode* node = Root().FindOrCreateNode("story.text", false, NodeTypeFormattedText);
    node->GetParent()->SetOwner(FindOrAddKnownUser("alice"), true);
    auto* value = node->GetValueAs<CFormattedTextValue>();
    std::string story;
    for (int n = 0; story.size() < CFormattedTextValue::kMaxTextLength + 1000; ++n)
        story += "<p>" + std::string(100, char('a' + n % 26)) + "</p>";
    ReadInto(*value, story);
    const std::string written = value->SerializeContent();
    sender.sent.clear();
    EXPECT_EQ(value->NotifyChanged(false), 0);
    EXPECT_TRUE(sender.sent.empty());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "Your text of \"story.text\" is " + qv::ExactByteCountText(int64_t(written.size())) +
                           " long, " + qv::ExactByteCountText(int64_t(story.size())) +
                           " as the host keeps it, and the host takes 1,048,576 bytes of a text at most: it stays "
                           "on your screen but is not in the record; shorten it to keep it.");
    EXPECT_EQ(value->SerializeContent(), written);
    // Nor does its record, shared whole (as when her window is shared).
    node->GetParent()->ShareWithUser(nullptr, false);
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"host - DATAR story"})) << "the record, not its text";
    EXPECT_EQ(told.size(), 2u);
    sender.sent.clear();

    ReadInto(*value, story.substr(0, 2 * 107));
    EXPECT_EQ(value->NotifyChanged(false), 0);
    EXPECT_EQ(sender.sent, (std::vector<std::string>{"host - DATAR story.text"}));
    EXPECT_EQ(told.size(), 2u);
    SetThisPlayerNotice(nullptr);
}
