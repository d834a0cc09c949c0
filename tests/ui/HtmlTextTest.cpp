// Simple HTML to text blocks and lines.
#include "platform/Html/HtmlLayout.h"
#include "platform/Html/HtmlText.h"

#include <gtest/gtest.h>

using namespace qv::html;

namespace
{
// Flattens parsed blocks into one string: "H:", "L:" or "P:" by kind, bold runs in brackets, and
// "|" after each block, so "<h2>Version 2.2</h2>" gives "H:[Version 2.2]|".
std::string Blocks(const std::string& html)
{
    std::string out;
    for (const HtmlBlock& block : ParseHtml(html))
    {
        out += block.kind == HtmlBlock::Heading ? "H:" : block.kind == HtmlBlock::ListItem ? "L:" : "P:";
        for (const HtmlRun& run : block.runs)
            out += run.bold ? "[" + run.text + "]" : run.text;
        out += "|";
    }
    return out;
}

TEST(HtmlTextTest, Blocks)
{
    struct Case
    {
        const char* html;
        const char* blocks;
    };
    // Whitespace collapses, a bold run keeps its trailing space ("dice "), each br starts a new
    // block, script, style and comments vanish, unknown entities stay literal, empty paragraphs
    // make no block, and an unclosed tag is dropped.
    const Case cases[] = {
        {"plain   text\n here", "P:plain text here|"},
        {"<h2>Version 2.2</h2><p>Fixed <b>dice</b> rolls.</p>", "H:[Version 2.2]|P:Fixed [dice ]rolls.|"},
        {"<ul><li>One</li><li>Two <strong>bold</strong></li></ul>after", "L:One|L:Two [bold]|P:after|"},
        {"a<br>b<br/>c", "P:a|P:b|P:c|"},
        {"<a href=\"http://example.invalid\">link text</a>", "P:link text|"},
        {"<script>alert(1)</script><style>p{}</style>shown", "P:shown|"},
        {"<html><head><title>T</title></head><body>x &amp; y &lt;z&gt; &#65;&#x42; &bogus; &</body></html>",
         "P:x & y <z> AB &bogus; &|"},
        {"<!-- hidden <b>x</b> -->seen", "P:seen|"},
        {"", ""},
        {"<p></p><p>  </p>", ""},
        {"unclosed <b", "P:unclosed|"},
    };
    // The input HTML is printed on failure, so it is clear which case broke.
    for (const Case& c : cases)
        EXPECT_EQ(Blocks(c.html), c.blocks) << c.html;
}

TEST(HtmlTextTest, LinesWrapAtWordsAndListItemsIndent)
{
    // Every character is 10 units wide, whatever the bold flag, so a width of 80 fits 8
    // characters: "aaa bbb" is 70, and adding " ccc" would make 110.
    auto measure = [](const std::string& text, bool) { return static_cast<int>(text.size()) * 10; };
    auto lines = LayoutHtml(ParseHtml("<p>aaa bbb ccc ddd</p><ul><li>eee fff</li></ul>"), 80, measure);
    std::vector<std::string> texts;
    for (const HtmlLine& line : lines)
        texts.push_back(line.Text());
    // The empty line is the gap after the paragraph, and the first line of the list item starts
    // with the bullet character.
    EXPECT_EQ(texts, (std::vector<std::string>{"aaa bbb", "ccc ddd", "", "\x95" "eee", "fff"}));
    // The continuation line "fff" starts at the same x as the text after the bullet.
    EXPECT_EQ(lines[4].pieces[0].x, 16) << "a wrapped list line keeps the indent";
    // The items of a list stand together; the list ends with a gap.
    texts.clear();
    for (const HtmlLine& line : LayoutHtml(ParseHtml("<ul><li>a</li><li>b</li></ul><p>c</p>"), 80, measure))
        texts.push_back(line.Text());
    const std::string bullet = "\x95";
    EXPECT_EQ(texts, (std::vector<std::string>{bullet + "a", bullet + "b", "", "c"}));
    // A word longer than the width stays whole on a line of its own.
    auto longWord = LayoutHtml(ParseHtml("x abcdefghijkl y"), 50, measure);
    // ASSERT stops the test here, so longWord[1] is read only when three lines exist.
    ASSERT_EQ(longWord.size(), 3u);
    EXPECT_EQ(longWord[1].Text(), "abcdefghijkl");
}
} // namespace
