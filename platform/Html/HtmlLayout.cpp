// Laying out HTML text.
#include "platform/Html/HtmlLayout.h"

namespace qv::html
{
namespace
{
// Pixels of indent for a list item's words; the bullet piece sits at x 0, left of them.
constexpr int kListIndent = 16;
}

std::string HtmlLine::Text() const
{
    std::string text;
    for (const HtmlPiece& piece : pieces)
        text += piece.text;
    return text;
}

// Words are measured one by one and placed left to right; when one overflows, the line is pushed
// and the word opens a new one. Each piece keeps its x, so the caller draws without measuring
// again.
std::vector<HtmlLine> LayoutHtml(const std::vector<HtmlBlock>& blocks, int width,
                                 const std::function<int(const std::string&, bool)>& measure)
{
    std::vector<HtmlLine> lines;
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        const HtmlBlock& block = blocks[b];
        int indent = block.kind == HtmlBlock::ListItem ? kListIndent : 0;
        HtmlLine line;
        if (block.kind == HtmlBlock::ListItem)
            line.pieces.push_back({0, "\x95", false});
        int x = indent;
        auto flush = [&] {
            lines.push_back(std::move(line));
            line = HtmlLine();
            x = indent;
        };
        for (const HtmlRun& run : block.runs)
        {
            size_t pos = 0;
            while (pos < run.text.size())
            {
                size_t end = run.text.find(' ', pos);
                // Each word keeps its trailing space, so its measured width includes the gap: "one
                // two" gives "one " and "two".
                std::string word = run.text.substr(pos, end == std::string::npos ? std::string::npos : end - pos + 1);
                pos = end == std::string::npos ? run.text.size() : end + 1;
                int w = measure(word, run.bold);
                // A word that does not fit goes to the next line (unless the line is empty).
                if (x + w > width && x > indent)
                {
                    // A wrapped line drops its last word's trailing space; a word wider than the
                    // whole width still goes on an empty line and overflows it.
                    if (!line.pieces.empty() && !line.pieces.back().text.empty() && line.pieces.back().text.back() == ' ')
                        line.pieces.back().text.pop_back();
                    flush();
                }
                // Consecutive words of one weight merge into a single piece at the first word's x.
                if (!line.pieces.empty() && line.pieces.back().bold == run.bold && line.pieces.back().x >= indent)
                    line.pieces.back().text += word;
                else
                    line.pieces.push_back({x, word, run.bold});
                x += w;
            }
        }
        if (!line.pieces.empty())
        {
            if (!line.pieces.back().text.empty() && line.pieces.back().text.back() == ' ')
                line.pieces.back().text.pop_back();
            flush();
        }
        // The gap after a block; the items of a list stand together, as a browser shows them.
        const bool listGoesOn = block.kind == HtmlBlock::ListItem && b + 1 < blocks.size() &&
                                blocks[b + 1].kind == HtmlBlock::ListItem;
        // A blank HtmlLine is the gap between blocks.
        if (!listGoesOn)
            lines.push_back(HtmlLine());
    }
    // The gap after the last block is dropped, so the result never ends with a blank line.
    if (!lines.empty())
        lines.pop_back();
    return lines;
}
} // namespace qv::html
