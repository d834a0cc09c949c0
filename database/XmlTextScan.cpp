// The scan that keeps what TinyXML would recurse on, or silently lose, away from it.
#include "database/XmlTextScan.h"

#include "platform/XmlText.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace
{
bool StartsWith(const char* p, const char* end, const char* prefix)
{
    size_t length = std::strlen(prefix);
    return size_t(end - p) >= length && std::memcmp(p, prefix, length) == 0;
}

// A reference TinyXML turns into the character it names: the five predefined entities and
// decimal or hexadecimal character references. Returns its length, 0 when it is none of these;
// a wide one is noted.
size_t ReadReference(std::string_view text, const char* p, XmlTextScan& scan)
{
    const char* end = text.data() + text.size();
    for (const char* entity : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
        if (StartsWith(p, end, entity))
            return std::strlen(entity);
    const std::string_view rest(p, size_t(end - p));
    if (qv::WideReferenceLength(rest) > 0)
        scan.wideReferences.push_back(size_t(p - text.data()));
    unsigned long character = 0;
    return qv::CharacterReferenceLength(rest, &character);
}

int LineOf(std::string_view text, const char* at)
{
    return 1 + int(std::count(text.data(), at, '\n'));
}

// Just past the first terminator from `from` on, or the text's end.
size_t IndexPast(std::string_view text, size_t from, std::string_view terminator)
{
    const size_t at = text.find(terminator, std::min(from, text.size()));
    return at == std::string_view::npos ? text.size() : at + terminator.size();
}

bool IsWhiteSpace(char c)
{
    return c != 0 && qv::kXmlWhiteSpace.find(c) != std::string_view::npos;
}

size_t SkipWhiteSpace(std::string_view text, size_t at)
{
    while (at < text.size() && IsWhiteSpace(text[at]))
        ++at;
    return at;
}

// Whether the text starts with the word (in lower case) in any case, as TinyXML compares in the
// C locale the program runs in.
bool StartsWithNoCase(std::string_view text, std::string_view word)
{
    return text.size() >= word.size() &&
           std::equal(word.begin(), word.end(), text.begin(),
                      [](char w, char t) { return w == (t >= 'A' && t <= 'Z' ? char(t - 'A' + 'a') : t); });
}

// Just past the '>' of the tag that starts at `at`: quoted values hold none. Counts the '='
// outside them.
size_t TagEnd(std::string_view text, size_t at, size_t& equals)
{
    char quote = 0;
    for (size_t p = at + 1; p < text.size(); ++p)
    {
        if (quote)
            quote = text[p] == quote ? 0 : quote;
        else if (text[p] == '"' || text[p] == '\'')
            quote = text[p];
        else if (text[p] == '>')
            return p + 1;
        else
            equals += text[p] == '=';
    }
    return text.size();
}

// Just past a declaration as TinyXML reads it: it reads its version, encoding and standalone
// as attributes, whose quoted values may hold a '>', and skips anything else up to a blank or
// a '>'. Where its reading fails it reads nothing more of the text.
size_t DeclarationEnd(std::string_view text, size_t at)
{
    size_t p = at + 5;
    while (p < text.size())
    {
        if (text[p] == '>')
            return p + 1;
        p = SkipWhiteSpace(text, p);
        const std::string_view rest = text.substr(std::min(p, text.size()));
        if (!StartsWithNoCase(rest, "version") && !StartsWithNoCase(rest, "encoding") &&
            !StartsWithNoCase(rest, "standalone"))
        {
            while (p < text.size() && text[p] != '>' && !IsWhiteSpace(text[p]))
                ++p;
            continue;
        }
        while (p < text.size() && InXmlName(text[p]))
            ++p;
        p = SkipWhiteSpace(text, p);
        if (p >= text.size() || text[p] != '=')
            return text.size();
        p = SkipWhiteSpace(text, p + 1);
        if (p >= text.size())
            return text.size();
        if (text[p] == '"' || text[p] == '\'')
        {
            const size_t close = text.find(text[p], p + 1);
            if (close == std::string_view::npos || close + 1 >= text.size())
                return text.size();
            p = close + 1;
            continue;
        }
        for (; p < text.size() && !IsWhiteSpace(text[p]) && text[p] != '/' && text[p] != '>'; ++p)
            if (text[p] == '"' || text[p] == '\'')
                return text.size();
    }
    return text.size();
}
} // namespace

bool OpensXmlName(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 127 || std::isalpha(byte) || byte == '_';
}

bool InXmlName(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 127 || std::isalnum(byte) || byte == '_' || byte == '-' || byte == '.' || byte == ':';
}

XmlMarkup ReadXmlMarkup(std::string_view text, size_t at)
{
    XmlMarkup markup;
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("<!--"))
        return XmlMarkup{XmlMarkup::kComment, IndexPast(text, at + 4, "-->")};
    if (rest.starts_with("<![CDATA["))
        return XmlMarkup{XmlMarkup::kCData, IndexPast(text, at + 9, "]]>")};
    if (rest.starts_with("</"))
        return XmlMarkup{XmlMarkup::kClosingTag, IndexPast(text, at + 2, ">")};
    if (StartsWithNoCase(rest, "<?xml"))
        return XmlMarkup{XmlMarkup::kOther, DeclarationEnd(text, at), 0, false, 0, true};
    if (rest.size() > 1 && OpensXmlName(rest[1]))
    {
        markup.kind = XmlMarkup::kElement;
        markup.nameEnd = at + 2;
        while (markup.nameEnd < text.size() && InXmlName(text[markup.nameEnd]))
            ++markup.nameEnd;
        markup.end = TagEnd(text, at, markup.attributes);
        markup.selfClosing = text[markup.end - 1] == '>' && text[markup.end - 2] == '/';
        return markup;
    }
    return XmlMarkup{XmlMarkup::kOther, IndexPast(text, at + 1, ">")};
}

XmlTextScan ScanXmlText(std::string_view text, int depthLimit, size_t attributeLimit)
{
    XmlTextScan scan;
    const char* p = text.data();
    const char* const end = p + text.size();
    int depth = 0;
    int roots = 0;
    // For each open element, whether it is a `script`.
    std::vector<bool> scripts;
    auto fail = [&](const char* at, const char* error)
    {
        scan.error = error;
        scan.errorLine = LineOf(text, at);
        return scan;
    };
    while (p < end)
    {
        if (*p == '&' && depth > 0)
        {
            size_t length = ReadReference(text, p, scan);
            if (length == 0)
                return fail(p, "Undefined entity, or '&' that starts no reference.");
            p += length;
            continue;
        }
        if (*p != '<')
        {
            if (*p == '\n' && !scripts.empty() && scripts.back())
                scan.scriptLineBreaks.push_back(size_t((p > text.data() && p[-1] == '\r' ? p - 1 : p) - text.data()));
            ++p;
            continue;
        }
        // Each kind ends where TinyXML ends it.
        const XmlMarkup markup = ReadXmlMarkup(text, size_t(p - text.data()));
        const char* const tag = p;
        p = text.data() + markup.end;
        if (markup.kind == XmlMarkup::kClosingTag)
        {
            // With nothing open TinyXML keeps it as an unknown node: it closes nothing.
            if (depth > 0)
            {
                --depth;
                scripts.pop_back();
            }
        }
        else if (markup.kind == XmlMarkup::kElement)
        {
            ++scan.elements;
            if (depth == 0 && ++roots > 1)
                return fail(tag, "More than one root element.");
            scan.mostAttributes = std::max(scan.mostAttributes, markup.attributes);
            if (markup.attributes > attributeLimit)
                return fail(tag, "An element with more attributes than the text may give one.");
            // The references in its quoted values.
            char quote = 0;
            for (const char* q = tag + 1; q < p; ++q)
            {
                if (quote)
                {
                    if (*q == quote)
                        quote = 0;
                    else if (*q == '&')
                    {
                        size_t length = ReadReference(text, q, scan);
                        if (length == 0)
                            return fail(q, "Undefined entity, or '&' that starts no reference.");
                        q += length - 1;
                    }
                }
                else if (*q == '"' || *q == '\'')
                    quote = *q;
            }
            if (!markup.selfClosing)
            {
                ++depth;
                scripts.push_back(std::string_view(tag + 1, markup.nameEnd - size_t(tag + 1 - text.data())) == "script");
                scan.depth = std::max(scan.depth, depth);
                if (depth > depthLimit)
                {
                    scan.tooDeep = true;
                    fail(tag, "Elements nested too deeply.");
                    return scan;
                }
            }
        }
    }
    return scan;
}

bool LosesToTinyXml(const XmlTextScan& scan)
{
    return !scan.scriptLineBreaks.empty() || !scan.wideReferences.empty();
}

std::string KeepWhatTinyXmlLoses(std::string_view text, const XmlTextScan& scan)
{
    std::string kept;
    kept.reserve(text.size() + scan.scriptLineBreaks.size() * 5 + scan.wideReferences.size() * 4);
    auto lineBreak = scan.scriptLineBreaks.begin();
    auto reference = scan.wideReferences.begin();
    size_t from = 0;
    // Both lists run from the start of the text to its end; no place is in both.
    while (lineBreak != scan.scriptLineBreaks.end() || reference != scan.wideReferences.end())
    {
        const bool isBreak = reference == scan.wideReferences.end() ||
                             (lineBreak != scan.scriptLineBreaks.end() && *lineBreak < *reference);
        const size_t at = isBreak ? *lineBreak++ : *reference++;
        kept.append(text.substr(from, at - from));
        // A line break stays after its reference; a reference's '&' becomes one TinyXML reads.
        kept += isBreak ? "&#10;" : "&amp;";
        from = isBreak ? at : at + 1;
    }
    kept.append(text.substr(from));
    return kept;
}
