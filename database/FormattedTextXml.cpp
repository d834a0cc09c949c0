// The XML form of a formatted text's tree: written, compared and measured.
#include "database/FormattedTextXml.h"

#include "database/XmlTextScan.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace
{
// Where the form goes as it is made: appended to a text.
class CAppendingSink
{
public:
    explicit CAppendingSink(std::string& out) : m_out(out) {}
    bool Add(std::string_view part)
    {
        m_out.append(part);
        return true;
    }
    bool AddRepeated(char c, int count)
    {
        if (count > 0)
            m_out.append(size_t(count), c);
        return true;
    }
    size_t Room() const { return std::string::npos; }

private:
    std::string& m_out;
};

// Or compared with a text: false from the first character that differs, or that the text
// does not have.
class CMatchingSink
{
public:
    explicit CMatchingSink(std::string_view expected) : m_expected(expected) {}
    bool Add(std::string_view part)
    {
        if (m_expected.size() - m_at < part.size() || m_expected.compare(m_at, part.size(), part) != 0)
            return false;
        m_at += part.size();
        return true;
    }
    bool AddRepeated(char c, int count)
    {
        for (int i = 0; i < count; ++i)
            if (!Add(std::string_view(&c, 1)))
                return false;
        return true;
    }
    bool AtEnd() const { return m_at == m_expected.size(); }
    // What may still come without passing the text's end.
    size_t Room() const { return m_expected.size() - m_at; }

private:
    std::string_view m_expected;
    size_t m_at = 0;
};

// Control characters, bytes from 128 up and " & < > as "&#%u;". A reference to a character no
// single byte holds is text the reader kept as its own characters: it goes back as it came.
template <class Sink>
bool AddEscaped(Sink& sink, std::string_view text)
{
    // Each character writes one at least: what goes past the sink's room is not looked at.
    const bool fits = text.size() <= sink.Room();
    if (!fits)
        text = text.substr(0, sink.Room());
    size_t from = 0;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 32 && c < 128 && c != '"' && c != '&' && c != '<' && c != '>')
            continue;
        if (const size_t kept = c == '&' ? WideReferenceLength(text.substr(i)) : 0)
        {
            i += kept - 1;
            continue;
        }
        char reference[8];
        const int length = std::snprintf(reference, sizeof reference, "&#%u;", c);
        if (!sink.Add(text.substr(from, i - from)) || !sink.Add(std::string_view(reference, size_t(length))))
            return false;
        from = i + 1;
    }
    return sink.Add(text.substr(from)) && fits;
}

template <class Sink>
bool AddNumberAttribute(Sink& sink, const char* name, int value)
{
    char buffer[48];
    const int length = std::snprintf(buffer, sizeof buffer, " %s=\"%d\"", name, value);
    return sink.Add(std::string_view(buffer, size_t(length)));
}

template <class Sink>
bool AddOpening(Sink& sink, const CFormattedTextNode& element, const char* name)
{
    if (!sink.Add("<") || !sink.Add(name))
        return false;
    if (element.kind == FormattedListItem && element.GetNumber("INDENT") > 1)
    {
        if (!AddNumberAttribute(sink, "indent", element.GetNumber("INDENT")))
            return false;
    }
    else if (element.kind == FormattedCell && element.GetNumber("COLSPAN") > 1)
    {
        if (!AddNumberAttribute(sink, "colspan", element.GetNumber("COLSPAN")))
            return false;
    }
    // Escaped, so that a quote or an ampersand in a name reads back as written.
    else if (element.kind == FormattedLink &&
             (!sink.Add(" class=\"") || !AddEscaped(sink, element.GetText("CLASS")) ||
              !sink.Add("\" recordname=\"") || !AddEscaped(sink, element.GetText("RECORDNAME")) ||
              !sink.Add("\"")))
        return false;
    return sink.Add(">");
}

template <class Sink>
bool AddElement(Sink& sink, const CFormattedTextNode& element, int depth, bool inlined, std::string_view lineEnd)
{
    if (element.kind == FormattedRun)
        return AddEscaped(sink, element.text);
    const char* name = CFormattedTextNode::ElementName(element.kind);
    if (!inlined && !sink.AddRepeated('\t', depth))
        return false;
    if (name && !AddOpening(sink, element, name))
        return false;
    const bool childrenInline = inlined || element.inlineContent;
    if (!childrenInline && !sink.Add(lineEnd))
        return false;
    for (const auto& child : element.Children())
        if (!AddElement(sink, *child, depth + 1, childrenInline, lineEnd))
            return false;
    if (!childrenInline && !sink.AddRepeated('\t', depth))
        return false;
    if (name && (!sink.Add("</") || !sink.Add(name) || !sink.Add(">")))
        return false;
    return inlined || sink.Add(lineEnd);
}

// Just past the first terminator from `from` on, or the text's end.
size_t IndexPast(std::string_view text, size_t from, std::string_view terminator)
{
    const size_t at = text.find(terminator, std::min(from, text.size()));
    return at == std::string_view::npos ? text.size() : at + terminator.size();
}

// The '>' that ends the tag starting at `from` (quoted attribute values hold none), or the
// text's end.
size_t TagEnd(std::string_view text, size_t from)
{
    char quote = 0;
    for (size_t at = from; at < text.size(); ++at)
    {
        if (quote)
            quote = text[at] == quote ? 0 : quote;
        else if (text[at] == '"' || text[at] == '\'')
            quote = text[at];
        else if (text[at] == '>')
            return at;
    }
    return text.size();
}

// TinyXML's test for the first character of an element name (bytes from 127 count as letters).
bool OpensElementName(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 127 || std::isalpha(byte) || byte == '_';
}
} // namespace

void CFormattedTextXml::Append(std::string& out, const CFormattedTextNode& element, int depth, bool inlined,
                               std::string_view lineEnd)
{
    CAppendingSink sink(out);
    AddElement(sink, element, depth, inlined, lineEnd);
}

bool CFormattedTextXml::ContentIs(const CFormattedTextNode& root, std::string_view text)
{
    CMatchingSink sink(text);
    for (const auto& child : root.Children())
        if (!AddElement(sink, *child, 0, false, "\n"))
            return false;
    return sink.AtEnd();
}

int64_t CFormattedTextXml::Holding(const CFormattedTextNode& root)
{
    int64_t held = kElementBytes + int64_t(root.text.size());
    for (const char* key : {"CLASS", "RECORDNAME", "DECORATION"})
        held += int64_t(root.GetText(key).size());
    for (const auto& child : root.Children())
        held += Holding(*child);
    return held;
}

int64_t CFormattedTextXml::HoldingOfText(std::string_view text)
{
    // The reader makes an element of each tag of the form (its attributes at most the tag's
    // length), a run of each text TinyXML keeps (at most its length before references and white
    // space are read, and the space the reader adds), and a run of one blank in each element of
    // running text that has no child at all. Markup is read as TinyXML reads it.
    struct SOpen
    {
        bool blankWhenEmpty;
        bool hasChild;
    };
    std::vector<SOpen> open;
    int64_t held = kElementBytes; // the root
    auto child = [&open]
    {
        if (!open.empty())
            open.back().hasChild = true;
    };
    auto run = [&](size_t length)
    {
        held += kElementBytes + int64_t(length) + 1;
        child();
    };
    auto close = [&]
    {
        if (open.empty())
            return;
        if (open.back().blankWhenEmpty && !open.back().hasChild)
            held += kElementBytes + 1;
        open.pop_back();
    };
    size_t at = 0;
    while (at < text.size())
    {
        const std::string_view rest = text.substr(at);
        if (rest[0] != '<')
        {
            const size_t length = std::min(rest.find('<'), rest.size());
            // TinyXML drops a text of white space alone.
            if (rest.substr(0, length).find_first_not_of(" \t\r\n\v\f") != std::string_view::npos)
                run(length);
            at += length;
        }
        else if (rest.starts_with("<!--"))
        {
            at = IndexPast(text, at + 4, "-->");
            child();
        }
        else if (rest.starts_with("<![CDATA["))
        {
            const size_t end = IndexPast(text, at + 9, "]]>");
            run(end - at);
            at = end;
        }
        else if (rest.starts_with("</"))
        {
            close();
            at = IndexPast(text, at + 2, ">");
        }
        else if (rest.size() > 1 && OpensElementName(rest[1]))
        {
            const size_t end = TagEnd(text, at + 1);
            const std::string_view name = rest.substr(1, std::min(rest.find_first_of(" \t\r\n/>", 1), end - at) - 1);
            const int kind = CFormattedTextNode::KindOfElement(name);
            child();
            if (kind >= 0)
                held += kElementBytes + int64_t(end - at);
            open.push_back(SOpen{kind >= 0 && CFormattedTextNode::HoldsRunningText(kind), false});
            if (end < text.size() && text[end - 1] == '/')
                close();
            at = std::min(end + 1, text.size());
        }
        else
        {
            // A declaration, processing instruction or other markup TinyXML keeps as a node.
            at = IndexPast(text, at + 1, ">");
            child();
        }
    }
    while (!open.empty())
        close();
    return held;
}
