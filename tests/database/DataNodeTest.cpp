// The XML element view and its parser.
#include "database/DataNode.h"
#include "tests/support/HostileXml.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace
{
// Wraps ParseXmlText with the file name "test.xml", which the error checks below expect to find in
// the message. The returned root goes into a unique_ptr, which stays empty when parsing fails.
std::unique_ptr<CDataNode> Parse(const std::string& text, std::string* error = nullptr)
{
    return std::unique_ptr<CDataNode>(ParseXmlText(text.c_str(), "test.xml", error));
}
} // namespace

TEST(DataNode, AccessorsAndAbsentValues)
{
    // The names are chosen to cover these cases: "x" appears twice for the named cursor, one
    // element is self-closed, "c" holds a comment before its text, "m" mixes text with an element,
    // and "y" and "z" each carry an attribute named like themselves.
    auto root = Parse("<root a=\"1\"><x>one</x><empty/><c><!--note-->text</c><m>t1<e/>t2</m>"
                      "<x>two</x><y y=\"attr\"/><z z=\"attr\"></z></root>");
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->GetName(), "root");
    EXPECT_STREQ(root->GetAttribute("a"), "1");
    EXPECT_EQ(root->GetAttribute("b"), nullptr);
    EXPECT_EQ(root->GetContentKind(), 1);

    EXPECT_STREQ(root->GetChildText("x"), "one");
    // FindChild starts the named cursor at the first "x". NextNamedChild then steps to the second
    // "x", and returns null once none are left.
    CDataNode* x = root->FindChild("x");
    ASSERT_TRUE(x);
    CDataNode* x2 = root->NextNamedChild();
    ASSERT_TRUE(x2);
    EXPECT_STREQ(x2->GetText(), "two");
    EXPECT_EQ(root->NextNamedChild(), nullptr);

    CDataNode* empty = root->FindChild("empty");
    // A self-closed element has no text at all, so GetText returns null rather than an empty
    // string.
    EXPECT_EQ(empty->GetText(), nullptr);
    EXPECT_EQ(empty->GetContentKind(), 3);
    EXPECT_EQ(empty->FirstChild(), nullptr);

    CDataNode* c = root->FindChild("c");
    // The comment does not become a child. Because the text after it is held by an unnamed child
    // node, "c" itself reports no text.
    EXPECT_EQ(c->GetText(), nullptr);
    EXPECT_EQ(c->GetContentKind(), 0);
    ASSERT_TRUE(c->FirstChild());
    EXPECT_STREQ(c->FirstChild()->GetText(), "text");
    EXPECT_STREQ(c->FirstChild()->GetName(), "");

    CDataNode* m = root->FindChild("m");
    std::vector<std::string> order;
    // FirstChild and NextChild walk the text pieces and the elements in document order. An element
    // shows here by its name in angle brackets, since its GetText is null.
    for (CDataNode* child = m->FirstChild(); child; child = m->NextChild())
        order.push_back(child->GetText() ? child->GetText() : std::string("<") + child->GetName() + ">");
    EXPECT_EQ(order, (std::vector<std::string>{"t1", "<e>", "t2"}));

    // A child of the name wins over the attribute, even without text.
    EXPECT_EQ(root->GetChildTextOrAttribute("y"), nullptr);
    // There is no child "a", so the root's attribute "a" is returned.
    EXPECT_STREQ(root->GetChildTextOrAttribute("a"), "1");
    // "z" is empty, so GetTextOrAttribute falls back to its attribute.
    EXPECT_STREQ(root->FindChild("z")->GetTextOrAttribute("z"), "attr");
    EXPECT_EQ(root->FindChild("none"), nullptr);
    // After FindChild misses, the named cursor has nothing to continue from.
    EXPECT_EQ(root->NextNamedChild(), nullptr);
}

TEST(DataNode, CursorsAreIndependent)
{
    auto root = Parse("<r><a>1</a><b/><a>2</a></r>");
    ASSERT_TRUE(root);
    // FirstChild starts the plain cursor. The FindChild calls that follow use the named cursor and
    // must not move the plain one.
    CDataNode* first = root->FirstChild();
    EXPECT_STREQ(root->FindChild("a")->GetText(), "1");
    // NextChild still continues from the first child, so it gives "b". This shows that FindChild
    // left the plain cursor alone.
    EXPECT_EQ(root->NextChild(), root->FindChild("b"));
    EXPECT_STREQ(root->FindChild("a")->GetText(), "1");
    EXPECT_STREQ(first->GetText(), "1");
}

TEST(DataNode, ParseErrorNamesFileAndLine)
{
    std::string error;
    auto root = Parse("<?xml version=\"1.0\"?>\n<root>\n<a></b>\n</root>", &error);
    EXPECT_FALSE(root);
    // rfind with position 0 returns 0 only when the message starts with this prefix.
    EXPECT_EQ(error.rfind("A XML parse error occurred processing file test.xml\n\nError on line 3: ", 0), 0u) << error;
    // Even with a 2000-character file name in it, the message stays within 511 bytes.
    std::string longName(2000, 'n');
    EXPECT_EQ(ParseXmlText("<a>", longName.c_str(), &error), nullptr);
    EXPECT_LE(error.size(), 511u);
}

// A script's lines stay lines: a "--" comment ends at its line, not at the end of the script.
// Other text is read with its white space run together, and error lines still count.
TEST(DataNode, ScriptTextKeepsItsLineBreaks)
{
    auto root = Parse("<root>\n"
                      "\t<script>\n"
                      "\t\t-- Sorted by name.\n"
                      "\t\tfunction f(a, b) return a &lt; b; end -- the order\r\n"
                      "\t</script>\n"
                      "\t<script file=\"a.lua\"\n name=\"x\" />\n"
                      "\t<text>two\n\t\tlines</text>\n"
                      "\t<outer><script>-- a\nb = 1</script><script><![CDATA[x = 1\ny = 2]]></script></outer>\n"
                      "</root>");
    ASSERT_TRUE(root);
    CDataNode* script = root->FindChild("script");
    ASSERT_TRUE(script && script->GetText());
    const std::string text = script->GetText();
    EXPECT_NE(text.find("-- Sorted by name.\n"), std::string::npos) << text;
    EXPECT_NE(text.find("function f(a, b) return a < b; end -- the order\n"), std::string::npos) << text;
    // Outside a script, the run "\n\t\t" becomes a single space.
    EXPECT_STREQ(root->GetChildText("text"), "two lines");
    CDataNode* outer = root->FindChild("outer");
    // In a script held inside another element, each kept line break comes back followed by a
    // space. A CDATA section keeps its break with no space added.
    EXPECT_STREQ(outer->GetChildText("script"), "-- a\n b = 1");
    EXPECT_STREQ(outer->NextNamedChild()->GetText(), "x = 1\ny = 2");

    std::string error;
    // Counting lines: the root and script start on 1, the two comments are on 2 and 3, the script
    // closes on 4, and the bad close tag is on 5. The breaks inside the script are therefore still
    // counted.
    EXPECT_FALSE(Parse("<root><script>\n-- one\n-- two\n</script>\n<a></b></root>", &error));
    EXPECT_NE(error.find("Error on line 5: "), std::string::npos) << error;
}

TEST(DataNode, LatinOneCharacterReferencesStaySingleBytes)
{
    // With the encoding declared as iso-8859-1, "&#233;" becomes the single byte 0xE9, in both the
    // text and the attribute. That is the same byte as the raw one written after it.
    auto root = Parse("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><r v=\"&#233;\">caf&#233; \xe9</r>");
    ASSERT_TRUE(root);
    EXPECT_EQ(std::string(root->GetText()), "caf\xe9 \xe9");
    EXPECT_EQ(std::string(root->GetAttribute("v")), "\xe9");
}

TEST(DataNode, DeeplyNestedFilesAreRefusedBeforeParsing)
{
    // 100000 unclosed openings are refused with "nested too deeply" rather than parsed.
    std::string bomb;
    for (int i = 0; i < 100000; ++i)
        bomb += "<a>";
    std::string error;
    EXPECT_FALSE(Parse(bomb, &error));
    EXPECT_NE(error.find("nested too deeply"), std::string::npos);

    std::string fine;
    // kMaxXmlDepth levels are accepted. A "<b>" inside an attribute value is not counted, and
    // neither are the tags inside the leading comment and the CDATA section.
    for (int i = 0; i < kMaxXmlDepth; ++i)
        fine += "<a x=\"<b>\">";
    for (int i = 0; i < kMaxXmlDepth; ++i)
        fine += "</a>";
    EXPECT_TRUE(Parse("<!-- <x><x><x> --><![CDATA[<y><y>]]>" + fine));
    // The depth is 2: "a" is depth 1, and both "b" and "c" reach depth 2 inside it.
    EXPECT_EQ(MeasureXmlDepth("<a><b/><c></c></a>", 10), 2);
}

TEST(DataNode, HandBuiltTree)
{
    // A node made without an XML node has an empty name, no text, content kind 0 and no children
    // to build.
    CDataNode top(nullptr);
    EXPECT_STREQ(top.GetName(), "");
    EXPECT_EQ(top.GetText(), nullptr);
    EXPECT_EQ(top.GetContentKind(), 0);
    EXPECT_EQ(top.BuildChildren(), 0);
}

using qvtest::StrayClosingsThenOpenings;

TEST(DataNode, NestingCannotBeHiddenFromTheGuard)
{
    // Depth never goes below zero, so stray closings hide nothing: refused, not crashed.
    for (auto [closings, openings] : {std::pair{300, 500}, std::pair{200000, 200000}})
    {
        std::string error;
        EXPECT_FALSE(Parse(StrayClosingsThenOpenings(closings, openings), &error)) << closings;
        EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
    }
    // The measured depth is 500, the number of openings. The 300 stray closings before them did
    // not lower it.
    EXPECT_EQ(MeasureXmlDepth(StrayClosingsThenOpenings(300, 500).c_str(), 1000), 500);
    // What is not markup counts neither way, wherever it stands.
    std::string open, close;
    // Each level's tag hides closings in single- and double-quoted values, a comment, a processing
    // instruction and CDATA. Since none of them count, exactly kMaxXmlDepth levels parse.
    for (int i = 0; i < kMaxXmlDepth; ++i)
        open += "<a x='</a></a>' y=\"</a>\"><!-- </a> --><?pi </a>?><![CDATA[</a>]]>", close += "</a>";
    EXPECT_TRUE(Parse(open + close));
    std::string error;
    // One more level than kMaxXmlDepth is refused.
    EXPECT_FALSE(Parse(open + "<a>" + close + "</a>", &error));
    EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
    // A declaration's quoted values hold a '>' for TinyXML: what follows it is markup.
    std::string bomb;
    for (int i = 0; i < 100000; ++i)
        bomb += "<a>";
    for (const char* declaration :
         {"<?xml version=\"1.0\" encoding=\"x><!--\"?>", "<?XML Encoding = 'x><![CDATA[' ?>",
          "<?xml standalone=\"><?pi\" version=\"1\"?>"})
    {
        SCOPED_TRACE(declaration);
        // Each declaration has a quoted value containing a '>' followed by what would open a
        // comment, a CDATA section or a processing instruction. The guard has to end the
        // declaration where TinyXML does, so that the openings after it are still counted.
        EXPECT_FALSE(Parse(std::string(declaration) + bomb, &error));
        EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
        EXPECT_FALSE(Parse("<r>" + std::string(declaration) + bomb, &error));
        EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
    }
}

TEST(DataNode, WhatTinyXmlWouldDropIsAParseError)
{
    struct Case
    {
        const char* text;
        // A line of 0 means the text must parse. Any other value is the line the error must name.
        int line; // 0: parses
    } cases[] = {
        {"<r/>\n<second/>", 2},
        {"<r>a</r>\ntext <second>b</second>", 2},
        {"<?xml version=\"1.0\"?>\n<r>\n<v>caf&nbsp;</v></r>", 3},
        {"<r v=\"&nbsp;\"/>", 1},
        {"<r>fish & chips</r>", 1},
        {"<r>&#;</r>", 1},
        {"<r>&#x;</r>", 1},
        {"<r>&amp&lt;</r>", 1},
        {"<r a=\"&amp;&lt;&gt;&quot;&apos;&#38;&#x26;\">&amp;&lt;&gt;&quot;&apos;&#233;&#xE9;</r>", 0},
        // Not markup: no entity there, and no second root.
        {"<?xml version=\"1.0\"?><!-- &nbsp; <b/> --><r><![CDATA[&nbsp;<c/>]]><?pi &x; ?></r><!-- <d/> -->", 0},
        {"</stray><r/>", 0},
    };
    for (const Case& c : cases)
    {
        std::string error;
        auto root = Parse(c.text, &error);
        // A root must exist exactly when the case expects the text to parse.
        EXPECT_EQ(root != nullptr, c.line == 0) << c.text;
        if (c.line)
            EXPECT_EQ(error.rfind("A XML parse error occurred processing file test.xml\n\nError on line " +
                                      std::to_string(c.line) + ": ",
                                  0),
                      0u)
                << c.text << " -> " << error;
    }
    // Entity and character references are decoded: in the attribute they become "&" and 0xE9, and
    // in the text "<" and 0xE9.
    auto root = Parse("<r a=\"&amp;&#233;\">&lt;&#xE9;</r>");
    ASSERT_TRUE(root);
    EXPECT_EQ(std::string(root->GetAttribute("a")), "&\xe9");
    EXPECT_EQ(std::string(root->GetText()), "<\xe9");
}

TEST(DataNode, Utf8FilesBecomeSingleByteText)
{
    struct Case
    {
        std::string text;
        std::string expected; // the root's text
        // "lost" reports that at least one character could not be held in a single byte and was
        // dropped.
        bool lost;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><r>caf\xc3\xa9</r>", "caf\xe9", false},
        {"<?xml version='1.0' encoding='UTF8'?>\n<r>caf\xc3\xa9</r>", "caf\xe9", false},
        {"\xef\xbb\xbf<r>caf\xc3\xa9</r>", "caf\xe9", false},
        {"\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"utf-8\"?><r>\xc3\xa9&#233;</r>", "\xe9\xe9", false},
        // Characters no single byte holds.
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><r>a\xe2\x82\xacz</r>", "az", true},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><r>a\xc0\x80z</r>", "az", true},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><r>\xff!</r>", "!", true},
        // Single-byte files stay as they are.
        {"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><r>caf\xe9 \xc3\xa9</r>", "caf\xe9 \xc3\xa9", false},
        {"<r>caf\xe9</r>", "caf\xe9", false},
    };
    for (const Case& c : cases)
    {
        bool lost = false;
        // The fourth argument receives the lost flag, which starts false for each case.
        std::unique_ptr<CDataNode> root(ParseXmlText(c.text.c_str(), "test.xml", nullptr, &lost));
        ASSERT_TRUE(root) << c.text;
        EXPECT_EQ(std::string(root->GetText() ? root->GetText() : ""), c.expected) << c.text;
        EXPECT_EQ(lost, c.lost) << c.text;
    }
    // Conversion also applies to attribute values and element names: the UTF-8 name is looked up
    // through its single-byte form.
    auto root = Parse("<?xml version=\"1.0\" encoding=\"utf-8\"?><r n=\"\xc3\xa9\"><\xc3\xa9l>x</\xc3\xa9l></r>");
    ASSERT_TRUE(root);
    EXPECT_EQ(std::string(root->GetAttribute("n")), "\xe9");
    EXPECT_STREQ(root->GetChildText("\xe9l"), "x");
}

// A reference to a character no single byte holds reads as its own characters, in a text, an
// attribute and a script, beside references that do fit; nothing after it is cut off.
TEST(DataNode, ReferencesNoByteHoldsReadAsWritten)
{
    struct Case
    {
        std::string text;
        // In every case the reference that fits no byte is kept as written. Nothing is dropped,
        // which is why lost stays false.
        std::string expected; // the root's text
    } cases[] = {
        {"<r>a &#8364; b</r>", "a &#8364; b"},
        {"<r>&#8217;&#233;&#256;</r>", "&#8217;\xe9&#256;"},
        {"<r>a &#0; b</r>", "a &#0; b"},
        {"<r>a &#x2500;&#x0; b &#xE9;</r>", "a &#x2500;&#x0; b \xe9"},
        {"<r>&#99999999999999999999;z</r>", "&#99999999999999999999;z"},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><r>\xc3\xa9&#8364;</r>", "\xe9&#8364;"},
        {"<r><![CDATA[&#8364;]]></r>", "&#8364;"},
        {"<?xml version=\"1.0\" encoding=\"x><!--\"?><r>a &#8364; b</r>", "a &#8364; b"},
    };
    for (const Case& c : cases)
    {
        bool lost = false;
        std::unique_ptr<CDataNode> root(ParseXmlText(c.text.c_str(), "test.xml", nullptr, &lost));
        ASSERT_TRUE(root) << c.text;
        EXPECT_EQ(std::string(root->GetText() ? root->GetText() : ""), c.expected) << c.text;
        EXPECT_FALSE(lost) << c.text;
    }
    auto root = Parse("<r a=\"x&#8364;&#0;y\"><script>a = \"&#8364;\"\n-- &#256;\nb = 1</script></r>");
    ASSERT_TRUE(root);
    EXPECT_EQ(std::string(root->GetAttribute("a")), "x&#8364;&#0;y");
    // Inside the script, the references are kept literally, and each line break is again followed
    // by a space.
    EXPECT_STREQ(root->GetChildText("script"), "a = \"&#8364;\"\n -- &#256;\n b = 1");
}

TEST(DataNode, NameLookupAmongManyChildren)
{
    // Enough children for the name index; names interleaved so that document order counts.
    std::string text = "<r>";
    for (int i = 0; i < 40; ++i)
        text += "<n" + std::to_string(i % 3) + ">" + std::to_string(i) + "</n" + std::to_string(i % 3) + ">";
    auto root = Parse(text + "text</r>");
    ASSERT_TRUE(root);
    std::string walk;
    for (CDataNode* child = root->FindChild("n1"); child; child = root->NextNamedChild())
        walk += std::string(child->GetText()) + ",";
    EXPECT_EQ(walk, "1,4,7,10,13,16,19,22,25,28,31,34,37,");
    EXPECT_EQ(root->NextNamedChild(), nullptr);
    // Lookup matches whole names only: "n" does not match "n0", and the empty name matches
    // nothing.
    EXPECT_EQ(root->FindChild("n"), nullptr);
    EXPECT_EQ(root->FindChild(""), nullptr);
    // The 40 elements plus the trailing "text" piece make 41 children.
    EXPECT_EQ(root->Children().size(), 41u);

    // Children added by hand during a walk: one of the walked name joins the end of its range,
    // one of another name stays out of it.
    const TiXmlNode* n2 = root->FindChild("n2")->GetXmlNode();
    const TiXmlNode* n0 = root->FindChild("n0")->GetXmlNode();
    ASSERT_TRUE(root->FindChild("n2"));
    root->AddChild(new CDataNode(n2));
    // Both added nodes wrap existing XML nodes. Only the one named "n2" joins the walk, after 38,
    // which is why it ends in "2,".
    root->AddChild(new CDataNode(n0));
    std::string rest;
    for (CDataNode* child = root->NextNamedChild(); child; child = root->NextNamedChild())
        rest += std::string(child->GetText()) + ",";
    EXPECT_EQ(rest, "5,8,11,14,17,20,23,26,29,32,35,38,2,");
    EXPECT_EQ(root->Children().size(), 43u);
}

TEST(DataNode, ReleasedChildrenAreMadeAgainWhenAskedFor)
{
    auto root = Parse("<r><a><b>1</b><c/></a>text</r>");
    ASSERT_TRUE(root);
    CDataNode* a = root->FindChild("a");
    ASSERT_TRUE(a);
    EXPECT_STREQ(a->GetChildText("b"), "1");
    // After its children are released, asking for them rebuilds them from the XML: "b" is found
    // again and the count is 2.
    a->ReleaseChildren();
    EXPECT_STREQ(a->GetChildText("b"), "1");
    EXPECT_EQ(a->Children().size(), 2u);
    root->ReleaseChildren();
    // The root's children rebuild as the element "a" and the text piece, with "a"'s own children
    // available once more.
    ASSERT_EQ(root->Children().size(), 2u);
    EXPECT_STREQ(root->Children()[1]->GetText(), "text");
    EXPECT_STREQ(root->FindChild("a")->GetChildText("b"), "1");
}
