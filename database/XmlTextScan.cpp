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

// TinyXML's test for the first character of an element name (bytes from 127 count as letters).
bool StartsName(unsigned char c)
{
    return c >= 127 || std::isalpha(c) || c == '_';
}

// The end of what starts at p and ends at the first terminator (just past it), or end.
const char* SkipPast(const char* p, const char* end, std::string_view terminator)
{
    std::string_view rest(p, size_t(end - p));
    size_t at = rest.find(terminator);
    return at == std::string_view::npos ? end : p + at + terminator.size();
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

// Whether the tag starting at p (just after its '<' or "</") names the element "script".
bool NamesScript(const char* p, const char* end)
{
    if (!StartsWith(p, end, "script"))
        return false;
    p += 6;
    return p < end && (std::isspace(static_cast<unsigned char>(*p)) || *p == '>' || *p == '/');
}
} // namespace

XmlTextScan ScanXmlText(std::string_view text, int depthLimit)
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
        // Each kind ends where TinyXML ends it; where the two could differ, the scan ends
        // earlier, so that it sees more markup than TinyXML and never less.
        if (StartsWith(p, end, "<!--"))
            p = SkipPast(p + 4, end, "-->");
        else if (StartsWith(p, end, "<![CDATA["))
            p = SkipPast(p + 9, end, "]]>");
        else if (p + 1 < end && p[1] == '/')
        {
            // With nothing open TinyXML keeps it as an unknown node: it closes nothing.
            if (depth > 0)
            {
                --depth;
                scripts.pop_back();
            }
            p = SkipPast(p + 2, end, ">");
        }
        else if (p + 1 < end && StartsName(static_cast<unsigned char>(p[1])))
        {
            const char* tag = p;
            ++scan.elements;
            if (depth == 0 && ++roots > 1)
                return fail(tag, "More than one root element.");
            char quote = 0;
            const char* q = p + 1;
            for (; q < end && (quote || *q != '>'); ++q)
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
            bool selfClosing = q < end && q[-1] == '/';
            p = q < end ? q + 1 : end;
            if (!selfClosing)
            {
                ++depth;
                scripts.push_back(NamesScript(tag + 1, end));
                scan.depth = std::max(scan.depth, depth);
                if (depth > depthLimit)
                {
                    scan.tooDeep = true;
                    fail(tag, "Elements nested too deeply.");
                    return scan;
                }
            }
        }
        else
            p = SkipPast(p + 1, end, ">"); // declarations, processing instructions, the rest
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
