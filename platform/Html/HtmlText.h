// Simple HTML turned into text blocks: headings, paragraphs, line breaks, list items, bold
// runs and links (shown as their text). Scripts and styles are dropped; nothing is fetched.
#pragma once

#include <string>
#include <vector>

namespace qv::html
{
struct HtmlRun
{
    std::string text;
    bool bold = false;
};

struct HtmlBlock
{
    enum Kind
    {
        Paragraph,
        Heading,
        ListItem,
    };
    Kind kind = Paragraph;
    std::vector<HtmlRun> runs;
    std::string Text() const;
};

std::vector<HtmlBlock> ParseHtml(const std::string& html);
} // namespace qv::html
