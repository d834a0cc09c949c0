// The one escaper of the program's writers: what each choice writes, and every writer of the
// campaign file giving back a text with references no single byte holds, a kept "&#0;", markup
// characters and runs of spaces, through saves and loads.
#include "DataBaseTestSupport.h"

#include "database/FormattedTextValue.h"
#include "database/StringValue.h"
#include "database/WindowReferenceValue.h"
#include "platform/Files.h"
#include "platform/XmlText.h"
#include "tests/support/TestSupport.h"

#include <string>

using namespace dbtest;

namespace
{
class XmlEscape : public CDataBaseTest
{
};
} // namespace

TEST_F(XmlEscape, EachChoiceWritesWhatItSays)
{
    // Each case escapes one text with the given flags and expects the exact output.
    struct Case
    {
        const char* text;
        unsigned escape;
        const char* written;
    } cases[] = {
        {"a<b>&\"c\x01\xe9", qv::kXmlEscapeBytes, "a&#60;b&#62;&#38;&#34;c&#1;&#233;"},
        {"  a  b  ", qv::kXmlEscapeBytes, "  a  b  "},
        {"  a  b  ", qv::kXmlEscapeSpaces, "&#32;&#32;a &#32;b &#32;"},
        {" \t\n", qv::kXmlEscapeSpaces, "<![CDATA[ \t\n]]>"},
        {"&#8364; &#x2500; &#0; &#65; &#8364", qv::kXmlEscapeBytes,
         "&#38;#8364; &#38;#x2500; &#38;#0; &#38;#65; &#38;#8364"},
        // A reference no single byte holds goes as it came, a zero never.
        {"&#8364; &#x2500; &#0; &#65; &#8364", qv::kXmlKeepWideReferences,
         "&#8364; &#x2500; &#38;#0; &#38;#65; &#38;#8364"},
        {" &#8364;  x", qv::kXmlEscapeSpaces | qv::kXmlKeepWideReferences, "&#32;&#8364; &#32;x"},
    };
    // kXmlEscapeBytes turns markup characters, control bytes and bytes above 127 into references,
    // escapes every ampersand and leaves spaces plain. kXmlEscapeSpaces also escapes leading and
    // repeated spaces and sends an all-white-space text as CDATA. kXmlKeepWideReferences passes
    // only complete references above 255, decimal or hex, so "&#65;" and the unterminated "&#8364"
    // are still broken up.
    for (const Case& c : cases)
        EXPECT_EQ(qv::EscapeXmlText(c.text, c.escape), c.written) << c.text;
}

// What the campaign file's writers write of one text, and read back from it, three times over.
TEST_F(XmlEscape, EveryWriterOfTheCampaignFileGivesBackTheText)
{
    // The text holds a wide reference, a "&#0;", markup characters and a double space before the
    // last letter. written is the expected saved form up to " d", and the tail "  e" is checked
    // per writer because attributes and element texts escape spaces differently.
    const std::string text = "a &#8364; b &#0; c <&\"> d  e";
    const std::string written = "a &#8364; b &#38;#0; c &#60;&#38;&#34;&#62; d";
    // The file is built by hand, so the first load reads the text from category attributes, a
    // string value, a formatted paragraph and a window reference record name.
    const std::string db = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<root version=\"2.2\">\r\n"
                           "<notes>\r\n<category name=\"" +
                           qv::EscapeXmlText(text) + "\" mergeid=\"" + qv::EscapeXmlText(text) +
                           "\" baseicon=\"0\" decalicon=\"0\">\r\n<line type=\"string\">" +
                           qv::EscapeXmlText(text, qv::kXmlEscapeSpaces) +
                           "</line>\r\n</category>\r\n</notes>\r\n<story type=\"formattedtext\"><p>" +
                           qv::EscapeXmlText(text, qv::kXmlEscapeSpaces) +
                           "</p></story>\r\n<link type=\"windowreference\"><class>npc</class><recordname>" +
                           qv::EscapeXmlText(text, qv::kXmlEscapeSpaces) + "</recordname></link>\r\n</root>\r\n";
    qvtest::TempDir dir;
    ASSERT_TRUE(qv::WriteFileAtomic(dir / "db.xml", db));
    // Each round loads and then saves over the same file, so a writer that damages the text shows
    // up at the next round's load.
    for (int round = 1; round <= 3; ++round)
    {
        SCOPED_TRACE(round);
        DeleteAllTopLevelNodes();
        ASSERT_EQ(LoadCampaignDatabase(dir.Path()), 0);
        const CDataBaseNode* line = Root().FindNode("notes.line", false);
        const CDataBaseNode* story = Root().FindNode("story", false);
        const CDataBaseNode* link = Root().FindNode("link", false);
        ASSERT_TRUE(line && story && link && story->GetValueAs<CFormattedTextValue>()->GetRoot());
        EXPECT_EQ(line->GetCategory().GetName(), text);
        EXPECT_EQ(line->GetCategory().GetMergeId(), text);
        EXPECT_EQ(line->GetValueAs<CStringValue>()->Text(), text);
        // The paragraph's plain text has one extra trailing space, and the saved paragraph carries
        // it as a plain space before "</p>".
        EXPECT_EQ(story->GetValueAs<CFormattedTextValue>()->GetRoot()->PlainText(), text + " ");
        EXPECT_EQ(link->GetValueAs<CWindowReferenceValue>()->GetRecordName(), text);
        ASSERT_EQ(SaveCampaignDatabase(dir / "db.xml", CampaignRoot()), 0);
        const std::string saved = qv::ReadWholeFile(dir / "db.xml").value_or("");
        // In the attributes both spaces of the run stay plain, while in the line, paragraph and
        // record name the second one becomes "&#32;".
        EXPECT_NE(saved.find("<category name=\"" + written + "  e\" mergeid=\"" + written + "  e\""),
                  std::string::npos)
            << saved;
        EXPECT_NE(saved.find(">" + written + " &#32;e</line>"), std::string::npos) << saved;
        EXPECT_NE(saved.find("<p>" + written + " &#32;e </p>"), std::string::npos) << saved;
        EXPECT_NE(saved.find("<recordname>" + written + " &#32;e</recordname>"), std::string::npos) << saved;
        // No writer escaped the wide reference a second time.
        EXPECT_EQ(saved.find("&#38;#8364;"), std::string::npos) << saved;
    }
}
