// Text broken into lines for a box that draws each line whole: the login refusal that speaks of
// a full address fits a screen, and nothing of any text is lost.
#include "platform/TextWrap.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Splits at line feeds with getline, so a text ending in a line feed gives no final empty line.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
} // namespace

TEST(TextWrap, LinesBreakAtTheirLastBlankWithinTheWidth)
{
    struct Case
    {
        const char* text;
        size_t columns;
        const char* wrapped;
    };
    // Traced: "one two three four" at 9 breaks at the last blank within 9, giving "one two", then
    // "three", "four"; a word longer than the width is cut at the width, 18 letters into 8, 8 and
    // 2; existing line feeds stay, a trailing blank stays, and 0 columns means no wrapping.
    const Case cases[] = {
        {"short", 10, "short"},
        {"", 10, ""},
        {"one two three four", 9, "one two\nthree\nfour"},
        {"exactly10c next", 10, "exactly10c\nnext"},
        {"a blank at the end ", 8, "a blank\nat the\nend "},
        {"a verylongwordindeed b", 8, "a\nverylong\nwordinde\ned b"},
        {"kept\nline feeds and the rest", 9, "kept\nline\nfeeds and\nthe rest"},
        {"no limit", 0, "no limit"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::WrapAtColumns(c.text, c.columns), c.wrapped) << c.text;
}

TEST(TextWrap, TheFullAddressLoginRefusalKeepsEveryWordWithinTheWidth)
{
    const std::string text =
        "The host closed the connection without answering the login: it may be busy. Try again in a moment. "
        "A host also takes only so many players from one address: if many play from your network, try again "
        "when one of them has left.";
    const std::string wrapped = qv::WrapAtColumns(text, 72);
    const std::vector<std::string> lines = Lines(wrapped);
    ASSERT_GT(lines.size(), 2u);
    for (const std::string& line : lines)
        EXPECT_LE(line.size(), 72u) << line;
    // Turning every line feed back into a blank gives the text exactly, so each break took the
    // place of one blank and nothing was lost or added.
    std::string again = wrapped;
    std::replace(again.begin(), again.end(), '\n', ' ');
    EXPECT_EQ(again, text);
}
