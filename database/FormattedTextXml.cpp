// The XML form of a formatted text's tree: written, compared and measured.
#include "database/FormattedTextXml.h"

#include "database/DataNode.h"
#include "database/WindowClassSources.h"
#include "database/XmlTextScan.h"
#include "platform/XmlText.h"

#include <algorithm>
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
    bool AddReadersSpace() { return Add(" "); }
    size_t Room() const { return std::string::npos; }

private:
    std::string& m_out;
};

// Or counted in the compact form of the tree: what the text holds, without the indentation,
// the line breaks and the reader's space at the end of each text that the written form adds.
class CCompactCountingSink
{
public:
    bool Add(std::string_view part)
    {
        m_count += part.size();
        return true;
    }
    bool AddRepeated(char, int) { return true; }
    bool AddReadersSpace() { return true; }
    size_t Room() const { return std::string::npos; }
    size_t Count() const { return m_count; }

private:
    size_t m_count = 0;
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
    bool AddReadersSpace() { return Add(" "); }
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

// A run's text, written so that it reads back as it is: the reader drops the white space at the ends of a text, runs the rest together and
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
    return added && (!readersSpace || sink.AddReadersSpace());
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
bool AddElement(Sink& sink, const CFormattedTextNode& element, int depth, bool inlined, std::string_view lineEnd);

// The children of an element (the root's at depth, not inline). Runs side by side are read back
// as one text: they are written as one, so that what is read back is written the same way.
template <class Sink>
bool AddChildren(Sink& sink, const CFormattedTextNode& element, int depth, bool inlined, std::string_view lineEnd)
{
    const auto& children = element.Children();
    for (size_t first = 0; first < children.size();)
    {
        if (children[first]->kind != FormattedRun)
        {
            if (!AddElement(sink, *children[first], depth, inlined, lineEnd))
                return false;
            ++first;
            continue;
        }
        size_t last = first + 1, length = children[first]->text.size();
        for (; last < children.size() && children[last]->kind == FormattedRun; ++last)
            length += children[last]->text.size();
        if (length > sink.Room())
            return false;
        std::string joined;
        if (last > first + 1)
        {
            joined.reserve(length);
            for (size_t k = first; k < last; ++k)
                joined += children[k]->text;
        }
        const bool blankReadBack = element.inlineContent && first == 0 && last == children.size();
        if (!AddText(sink, last > first + 1 ? std::string_view(joined) : std::string_view(children[first]->text),
                     blankReadBack))
            return false;
        first = last;
    }
    return true;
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
    if (!AddChildren(sink, element, depth + 1, childrenInline, lineEnd))
        return false;
    if (!childrenInline && !sink.AddRepeated('\t', depth))
        return false;
    if (name && (!sink.Add("</") || !sink.Add(name) || !sink.Add(">")))
        return false;
    return inlined || sink.Add(lineEnd);
}

// What a text of that length holds: in the string itself when short, else its characters, and
// the allocation rounded up.
int64_t TextBytes(size_t length)
{
    return int64_t(length) + (length > CFormattedTextXml::kShortText ? CFormattedTextXml::kTextAllocationBytes : 0);
}

// What a string of that many characters takes in the parser's document beyond its object: it
// grows by doubling past its own room.
int64_t ParsedStringBytes(size_t length)
{
    return length > CFormattedTextXml::kShortText ? 2 * int64_t(length) + CFormattedTextXml::kTextAllocationBytes : 0;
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

void CFormattedTextXml::AppendChildren(std::string& out, const CFormattedTextNode& root, int depth,
                                       std::string_view lineEnd)
{
    CAppendingSink sink(out);
    AddChildren(sink, root, depth, false, lineEnd);
}

bool CFormattedTextXml::ContentIs(const CFormattedTextNode& root, std::string_view text)
{
    CMatchingSink sink(text);
    return AddChildren(sink, root, 0, false, "\n") && sink.AtEnd();
}

size_t CFormattedTextXml::TextLength(const CFormattedTextNode& root)
{
    CCompactCountingSink sink;
    AddChildren(sink, root, 0, false, "");
    return sink.Count();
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

int64_t CFormattedTextXml::HoldingOfText(std::string_view text)
{
    // The reader makes an element of each tag of the form (its attributes' texts at most the
    // tag's length, a link's record name its class's data source more), a run of each text
    // TinyXML keeps (at most its length before references and white space are read, a line
    // break in a script's text two characters, and the space the reader adds), and a run of one
    // blank in each element of running text that gets no child in the tree. Markup is read as
    // TinyXML reads it (ReadXmlMarkup).
    // The elements open at this point of the text; an element the reader does not know gives
    // what it holds to the element it stands in (owner).
    struct SOpen
    {
        bool blankWhenEmpty = false;
        bool hasChild = false;
        size_t owner = 0; // the open element that takes what this one holds
    };
    std::vector<SOpen> open{SOpen{}}; // the root
    // The tree's root and the document's, its root element and the view of it.
    int64_t held = kElementBytes + 2 * kParsedElementBytes;
    auto child = [&open] { open[open.back().owner].hasChild = true; };
    // What the document holds of the root's child being read and what it makes of the tree.
    // The reader frees each child of the root once it is read: before, the child's part of the
    // document is held, after, its part of the tree, and only while it is read both.
    int64_t parsed = 0, tree = 0, bothAtOnce = 0;
    auto node = [&parsed, &tree](int64_t inDocument, int64_t inTree)
    {
        parsed += inDocument;
        tree += inTree;
    };
    auto childRead = [&]
    {
        held += std::max(parsed, tree);
        bothAtOnce = std::max(bothAtOnce, std::min(parsed, tree));
        parsed = tree = 0;
    };
    auto run = [&](size_t length, size_t parsedLength)
    {
        node(kParsedTextBytes + ParsedStringBytes(parsedLength), kElementBytes + TextBytes(length + 1));
        child();
    };
    auto close = [&]
    {
        if (open.size() == 1)
            return;
        if (open.back().blankWhenEmpty && !open.back().hasChild)
            tree += kElementBytes + 1;
        open.pop_back();
    };
    size_t at = 0;
    while (at < text.size())
    {
        if (text[at] != '<')
        {
            const std::string_view read = text.substr(at, std::min(text.find('<', at), text.size()) - at);
            // TinyXML drops a text of white space alone. A line break counts twice: in a
            // script's text it reads as two characters.
            if (read.find_first_not_of(qv::kXmlWhiteSpace) != std::string_view::npos)
                run(read.size() + size_t(std::count(read.begin(), read.end(), '\n')), read.size());
            at += read.size();
            if (open.size() == 1)
                childRead();
            continue;
        }
        const XmlMarkup markup = ReadXmlMarkup(text, at);
        const std::string_view tag = text.substr(at, markup.end - at);
        const std::string_view name = tag.substr(1, markup.nameEnd > at ? markup.nameEnd - at - 1 : 0);
        at = markup.end;
        switch (markup.kind)
        {
        case XmlMarkup::kCData:
            run(tag.size(), tag.size());
            break;
        case XmlMarkup::kClosingTag:
            close();
            break;
        case XmlMarkup::kElement:
        {
            if (int64_t(markup.attributes) > kMostAttributes)
                return -1;
            const int kind = CFormattedTextNode::KindOfElement(name);
            int64_t element = 0;
            if (kind >= 0)
            {
                child();
                element += kElementBytes + int64_t(tag.size());
            }
            if (const int64_t attributes = AttributesOfKind(kind))
                element += kAttributeBytes * (1 + attributes) + kTextAllocationBytes * attributes;
            if (kind == FormattedLink)
                element += int64_t(LinkCompletion(tag));
            // Its name and its attributes' names and values are strings of the tag's characters.
            node(kParsedElementBytes + (kParsedAttributeBytes + 2 * kTextAllocationBytes) * int64_t(markup.attributes) +
                     ParsedStringBytes(tag.size()),
                 element);
            open.push_back(SOpen{kind >= 0 && CFormattedTextNode::HoldsRunningText(kind), false,
                                 kind >= 0 ? open.size() : open.back().owner});
            if (markup.selfClosing)
                close();
            break;
        }
        default:
            // A comment, a declaration or other markup: no part of the tree, a node of the
            // document.
            node((markup.declaration ? kParsedDeclarationBytes : kParsedOtherBytes) + ParsedStringBytes(tag.size()),
                 0);
            break;
        }
        if (open.size() == 1)
            childRead();
    }
    while (open.size() > 1)
        close();
    childRead();
    return held + bothAtOnce;
}
