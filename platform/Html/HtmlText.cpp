// Reading simple HTML.
#include "platform/Html/HtmlText.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace qv::html
{
namespace
{
std::string Lower(std::string text)
{
    // Works byte by byte through tolower, so only single-byte letters change.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The entities pages use most; a number entity gives its single-byte character.
std::string Entity(const std::string& name)
{
    static const std::map<std::string, std::string> named{{"amp", "&"},  {"lt", "<"},    {"gt", ">"},
                                                          {"quot", "\""}, {"apos", "'"},  {"nbsp", " "},
                                                          {"copy", "\xA9"}, {"reg", "\xAE"}};
    // Named entities are looked up without regard to case.
    if (auto it = named.find(Lower(name)); it != named.end())
        return it->second;
    // Number entities take up to six decimal digits, or hex digits after 'x': "#65" and "#x41"
    // give the same byte; codes 0 or above 255 give "?". The six-digit cap keeps stoul in range.
    if (name.size() > 1 && name[0] == '#')
    {
        bool hex = name[1] == 'x' || name[1] == 'X';
        std::string digits = name.substr(hex ? 2 : 1);
        if (!digits.empty() && digits.size() <= 6 &&
            digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos)
        {
            unsigned long code = std::stoul(digits, nullptr, hex ? 16 : 10);
            return code > 0 && code < 256 ? std::string(1, static_cast<char>(code)) : std::string("?");
        }
    }
    // An unknown name is put back as written, ampersand and semicolon included.
    return "&" + name + ";";
}

// ParseHtml feeds text, entities and tags to one Reader in document order; the Reader keeps the
// bold depth, a pending space, whether a block is open and the kind the next block will take.
class Reader
{
public:
    std::vector<HtmlBlock> blocks;

    // Runs of whitespace collapse: they only mark a pending space, written before the next visible
    // character.
    void Text(const std::string& raw)
    {
        for (char c : raw)
        {
            bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
            if (space)
            {
                m_space = true;
                continue;
            }
            Put(std::string(1, c));
        }
    }
    void Put(const std::string& text)
    {
        HtmlBlock& block = Current();
        // The space between two words belongs to the run before the second.
        if (m_space && !Empty(block))
            block.runs.back().text += ' ';
        m_space = false;
        // A new run starts whenever boldness changes, so each run has one weight throughout.
        if (block.runs.empty() || block.runs.back().bold != (m_bold > 0))
            block.runs.push_back({std::string(), m_bold > 0});
        block.runs.back().text += text;
    }
    void Tag(const std::string& name, bool closing)
    {
        // Nested bold tags are counted; a surplus closing tag cannot push the depth below zero.
        if (name == "b" || name == "strong")
            m_bold = std::max(0, m_bold + (closing ? -1 : 1));
        else if (name == "br")
            Break(m_kind);
        else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')
        {
            // A heading's text is bold whatever the nesting, and its end resets the depth to 0.
            Break(closing ? HtmlBlock::Paragraph : HtmlBlock::Heading);
            m_bold = closing ? 0 : 1;
        }
        else if (name == "li")
            Break(closing ? HtmlBlock::Paragraph : HtmlBlock::ListItem);
        else if (name == "p" || name == "div" || name == "ul" || name == "ol" || name == "tr" || name == "table")
            Break(HtmlBlock::Paragraph);
    }

private:
    static bool Empty(const HtmlBlock& block)
    {
        for (const HtmlRun& run : block.runs)
            if (!run.text.empty())
                return false;
        return true;
    }
    HtmlBlock& Current()
    {
        // Blocks are made only when text arrives, so several breaks in a row add no blocks.
        if (blocks.empty() || m_open == false)
        {
            blocks.push_back(HtmlBlock{m_kind, {}});
            m_open = true;
        }
        return blocks.back();
    }
    // Ends the block being filled; the next text starts one of this kind.
    void Break(HtmlBlock::Kind next)
    {
        // An open block with no text is removed unless the next kind is Paragraph; empty blocks
        // that remain are dropped by ParseHtml at the end.
        if (m_open && Empty(blocks.back()) && next != HtmlBlock::Paragraph)
            blocks.pop_back();
        m_open = false;
        m_space = false;
        m_kind = next;
    }
    int m_bold = 0;
    bool m_space = false;
    bool m_open = false;
    HtmlBlock::Kind m_kind = HtmlBlock::Paragraph;
};
} // namespace

std::string HtmlBlock::Text() const
{
    std::string text;
    for (const HtmlRun& run : runs)
        text += run.text;
    return text;
}

std::vector<HtmlBlock> ParseHtml(const std::string& html)
{
    Reader reader;
    size_t pos = 0;
    while (pos < html.size())
    {
        // Text up to the next '<' or '&' goes to the Reader, then that markup is handled.
        size_t lt = html.find('<', pos);
        size_t amp = html.find('&', pos);
        size_t next = std::min(lt, amp);
        reader.Text(html.substr(pos, next == std::string::npos ? std::string::npos : next - pos));
        if (next == std::string::npos)
            break;
        if (next == amp)
        {
            size_t semi = html.find(';', amp);
            // An '&' without a ';' within 10 bytes is a literal ampersand, as in "a & b".
            if (semi == std::string::npos || semi - amp > 10)
            {
                reader.Put("&");
                pos = amp + 1;
                continue;
            }
            reader.Put(Entity(html.substr(amp + 1, semi - amp - 1)));
            pos = semi + 1;
            continue;
        }
        if (html.compare(lt, 4, "<!--") == 0)
        {
            // A comment is skipped to its "-->", or to the end when it never closes.
            size_t end = html.find("-->", lt + 4);
            pos = end == std::string::npos ? html.size() : end + 3;
            continue;
        }
        size_t gt = html.find('>', lt);
        // A '<' with no '>' after it ends parsing; the rest is dropped.
        if (gt == std::string::npos)
            break;
        std::string inside = html.substr(lt + 1, gt - lt - 1);
        bool closing = !inside.empty() && inside[0] == '/';
        // Lower-cased and cut at whitespace or '/', so "<BR/>" and "<br clear=all>" both give
        // "br".
        std::string name = Lower(inside.substr(closing ? 1 : 0));
        name = name.substr(0, name.find_first_of(" \t\r\n/"));
        pos = gt + 1;
        // Scripts, styles and the head's title are not page text.
        if (!closing && (name == "script" || name == "style" || name == "title"))
        {
            // Searched in a lower-cased copy so "</SCRIPT>" matches; lowering keeps the length, so
            // positions carry over.
            size_t end = Lower(html).find("</" + name, pos);
            pos = end == std::string::npos ? html.size() : html.find('>', end) + 1;
            // With no '>' after the closing name, find gives npos and npos + 1 wraps to 0, so the
            // rest of the page is skipped.
            if (pos == 0)
                pos = html.size();
            continue;
        }
        reader.Tag(name, closing);
    }
    std::vector<HtmlBlock> blocks;
    // Blocks left without text are dropped here.
    for (HtmlBlock& block : reader.blocks)
        if (!block.Text().empty())
            blocks.push_back(std::move(block));
    return blocks;
}
} // namespace qv::html
