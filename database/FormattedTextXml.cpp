// The XML form of a formatted text's tree: written, compared and measured.
#include "database/FormattedTextXml.h"

#include "database/DataNode.h"
#include "database/WindowClassSources.h"
#include "platform/XmlText.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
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

// The escaping of the form: control characters, bytes from 128 up and " & < > as "&#%u;"; a
// reference to a character no single byte holds is text the reader kept as its own characters:
// it goes back as it came. Each character writes one at least: a text longer than the sink's
// room is not looked at.
template <class Sink>
bool AddEscaped(Sink& sink, std::string_view text, unsigned escape = qv::kXmlKeepWideReferences)
{
    return text.size() <= sink.Room() &&
           qv::AddEscapedXmlText(text, escape, [&sink](std::string_view piece) { return sink.Add(piece); });
}

// A run's text, written so that it reads back as it is (runs side by side read as one text of
// them all): the reader drops the white space at the ends of a text, runs the rest together and
// adds a space of its own at the end, so each space it would lose goes as a reference, and the
// text's last space is the reader's. A run of that space alone goes as an empty CDATA section,
// unless it is the blank the reader gives an element of running text that has nothing else
// (blankReadBack).
template <class Sink>
bool AddText(Sink& sink, std::string_view text, bool blankReadBack)
{
    if (text.size() > sink.Room())
        return false;
    const bool readersSpace = !text.empty() && text.back() == ' ';
    if (readersSpace)
        text.remove_suffix(1);
    const bool added = text.empty() && readersSpace && !blankReadBack
                           ? sink.Add("<![CDATA[]]>")
                           : AddEscaped(sink, text, qv::kXmlEscapeSpaces | qv::kXmlKeepWideReferences);
    return added && (!readersSpace || sink.Add(" "));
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
        return AddText(sink, element.text, false);
    const char* name = CFormattedTextNode::ElementName(element.kind);
    if (!inlined && !sink.AddRepeated('\t', depth))
        return false;
    if (name && !AddOpening(sink, element, name))
        return false;
    const bool childrenInline = inlined || element.inlineContent;
    if (!childrenInline && !sink.Add(lineEnd))
        return false;
    const auto& children = element.Children();
    for (const auto& child : children)
    {
        const bool added = child->kind == FormattedRun
                               ? AddText(sink, child->text, element.inlineContent && children.size() == 1)
                               : AddElement(sink, *child, depth + 1, childrenInline, lineEnd);
        if (!added)
            return false;
    }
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

// TinyXML's tests for the first character of an element name and for the others (bytes from
// 127 count as letters): a name ends at the first other character, a vertical tab or a form feed
// as much as a space.
bool OpensElementName(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 127 || std::isalpha(byte) || byte == '_';
}

bool InElementName(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 127 || std::isalnum(byte) || byte == '_' || byte == '-' || byte == '.' || byte == ':';
}

// What a text of that length holds: in the string itself when short, else its characters, and
// the allocation rounded up.
int64_t TextBytes(size_t length)
{
    return int64_t(length) + (length > CFormattedTextXml::kShortText ? CFormattedTextXml::kTextAllocationBytes : 0);
}

// The data source a link's record name is completed with: its class's, as the reader reads the
// tag (without a class the ruleset knows, none).
size_t LinkCompletion(std::string_view tag)
{
    std::string element(tag);
    if (element.size() < 2 || element.back() != '>')
        return 0;
    if (element[element.size() - 2] != '/')
        element.insert(element.size() - 1, "/");
    std::unique_ptr<CDataNode> parsed(ParseXmlText(element.c_str(), "", nullptr));
    const char* className = parsed ? parsed->GetAttribute("class") : nullptr;
    std::string source;
    return className && FindWindowClassDataSource(className, source) ? source.size() : 0;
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
    int64_t held = kElementBytes + TextBytes(root.text.size());
    if (const size_t attributes = root.AttributeCount())
    {
        held += kAttributeBytes * int64_t(1 + attributes);
        for (const char* key : {"CLASS", "RECORDNAME", "DECORATION"})
            if (const size_t length = root.GetText(key).size())
                held += TextBytes(length);
    }
    for (const auto& child : root.Children())
        held += Holding(*child);
    return held;
}

int64_t CFormattedTextXml::AttributesOfKind(int kind)
{
    switch (kind)
    {
    case FormattedListItem: // its indent
    case FormattedCell:     // its colspan
    case FormattedRow:      // its decoration, when it has one
        return 1;
    case FormattedLink: // its class and record name
        return 2;
    default:
        return 0;
    }
}

int64_t CFormattedTextXml::HoldingOfText(std::string_view text)
{
    // The reader makes an element of each tag of the form (its attributes' texts at most the
    // tag's length, a link's record name its class's data source more), a run of each text
    // TinyXML keeps (at most its length before references and white space are read, a line
    // break in a script's text two characters, and the space the reader adds), and a run of one
    // blank in each element of running text that has no child at all. Markup is read as TinyXML
    // reads it.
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
        held += kElementBytes + TextBytes(length + 1);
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
            // TinyXML drops a text of white space alone. A line break counts twice: in a
            // script's text it reads as two characters.
            const std::string_view read = rest.substr(0, length);
            if (read.find_first_not_of(qv::kXmlWhiteSpace) != std::string_view::npos)
                run(length + size_t(std::count(read.begin(), read.end(), '\n')));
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
            size_t nameEnd = 2;
            while (nameEnd < rest.size() && InElementName(rest[nameEnd]))
                ++nameEnd;
            const int kind = CFormattedTextNode::KindOfElement(rest.substr(1, nameEnd - 1));
            child();
            if (kind >= 0)
                held += kElementBytes + int64_t(end - at);
            if (const int64_t attributes = AttributesOfKind(kind))
                held += kAttributeBytes * (1 + attributes) + kTextAllocationBytes * attributes;
            if (kind == FormattedLink)
                held += int64_t(LinkCompletion(rest.substr(0, std::min(end + 1, text.size()) - at)));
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
