// The <tokens> element of a picture in the campaign file and in module exports.
#include "table/TokenContainer.h"

#include "database/DataNode.h"
#include "net/NetUser.h"
#include "platform/ConsoleLog.h"
#include "platform/XmlText.h"
#include "table/TableNetwork.h"
#include "table/TokenInstance.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

namespace
{
void Tabs(std::string& out, int depth)
{
    // A depth of zero or less writes no tabs.
    if (depth > 0)
        out.append(static_cast<size_t>(depth), '\t');
}

// Writes raw markup with no escaping, so it suits only fixed tags.
void Line(std::string& out, int depth, const std::string& text, const char* lineEnd)
{
    Tabs(out, depth);
    out += text;
    out += lineEnd;
}

// <name>text</name> with the text escaped, so that any name reads back unchanged.
void TextLine(std::string& out, int depth, const char* name, const std::string& text, const char* lineEnd)
{
    Tabs(out, depth);
    out += '<';
    out += name;
    out += '>';
    qv::AppendEscapedXmlText(out, text, qv::kXmlEscapeSpaces);
    out += "</";
    out += name;
    out += '>';
    out += lineEnd;
}

void NumberLine(std::string& out, int depth, const char* name, long long value, const char* lineEnd)
{
    // Numbers go through TextLine as decimal text, which escaping leaves as it is.
    TextLine(out, depth, name, std::to_string(value), lineEnd);
}

// The shortest text that reads back as the same float.
std::string FloatText(float value)
{
    char text[32];
    // The 32-character buffer holds any float in to_chars' shortest form.
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// A missing child and a child without text both give "". The present flag tells the two apart.
const char* ChildText(CDataNode& element, const char* name, bool& present)
{
    CDataNode* child = element.FindChild(name);
    present = child != nullptr;
    if (!child)
        return "";
    const char* text = child->GetText();
    return text ? text : "";
}

// A whole decimal number (white space around it allowed).
bool ReadLong(const char* text, long& value)
{
    char* end = nullptr;
    // errno is cleared so that ERANGE comes only from this call. Examples: "12 \n" reads 12;
    // "12x", "" and numbers beyond long all fail.
    errno = 0;
    value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE)
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
        ++end;
    return *end == '\0';
}
} // namespace

void CTokenContainer::WriteXml(std::string& out, int indent) const
{
    // The campaign form: CR LF line ends, with players named.
    WriteElement(out, indent, "\r\n", true);
}

void CTokenContainer::ExportXml(std::string& out, int indent) const
{
    // A module travels to other groups: its tokens are its own, not this group's players'.
    WriteElement(out, indent, "\n", false);
}

// Written in this order: the counter, the scale lock only when on, the token lock only when on,
// then the tokens in list order, so the drawing order survives a reread.
void CTokenContainer::WriteElement(std::string& out, int n, const char* lineEnd, bool namesPlayers) const
{
    Line(out, n, "<tokens>", lineEnd);
    NumberLine(out, n + 1, "idcounter", m_nextId, lineEnd);
    // The shortest exact text lets the locked scale read back to the same float.
    if (m_scaleLock)
        TextLine(out, n + 1, "scalelock", FloatText(m_lockedScale), lineEnd);
    if (m_tokenLock)
        Line(out, n + 1, "<tokenlock />", lineEnd);
    for (const auto& token : m_tokens)
    {
        Line(out, n + 1, "<token>", lineEnd);
        TextLine(out, n + 2, "prototype", token->GetPrototypeName(), lineEnd);
        NumberLine(out, n + 2, "id", token->GetId(), lineEnd);
        NumberLine(out, n + 2, "x", token->GetPosition().x, lineEnd);
        NumberLine(out, n + 2, "y", token->GetPosition().y, lineEnd);
        NumberLine(out, n + 2, "orientation", token->GetOrientation(), lineEnd);
        if (!token->GetName().empty())
            TextLine(out, n + 2, "name", token->GetName(), lineEnd);
        if (!token->GetOwnerIdentity().empty())
            TextLine(out, n + 2, "owner", token->GetOwnerIdentity(), lineEnd);
        // The player that placed it; the game master's token is written as the form always was.
        if (const CNetUser* by = token->GetPlacedBy(); by && namesPlayers)
            TextLine(out, n + 2, "placedby", by->GetName(), lineEnd);
        // Only values that differ from the default are written. Under a visibility lock, on or off
        // records the visibility it holds.
        if (!token->IsModifiable())
            Line(out, n + 2, "<unmodifiable />", lineEnd);
        if (token->IsTargetable())
            Line(out, n + 2, "<targetable />", lineEnd);
        if (token->IsVisibilityLocked())
            Line(out, n + 2,
                 token->IsVisible() ? "<visibilitylocked>on</visibilitylocked>"
                                    : "<visibilitylocked>off</visibilitylocked>",
                 lineEnd);
        Line(out, n + 1, "</token>", lineEnd);
    }
    Line(out, n, "</tokens>", lineEnd);
}

namespace
{
bool IsTokenElement(const CDataNode& child)
{
    // A child without a name does not count as a token.
    return std::strcmp(child.GetName() ? child.GetName() : "", "token") == 0;
}
} // namespace

size_t CTokenContainer::TokensLeftOut(const CDataNode* element)
{
    if (!element)
        return 0;
    size_t tokens = 0;
    for (const CDataNode* child : element->Children())
        tokens += IsTokenElement(*child) ? 1 : 0;
    // For example, 20005 token children against a limit of 20000 leaves out 5. At or under the
    // limit the result is 0.
    return tokens > kMaxFileTokens ? tokens - kMaxFileTokens : 0;
}

size_t CTokenContainer::ReadXml(CDataNode* element, bool fromModule)
{
    if (!element)
        return 0;
    bool present = false;
    long counter = 0;
    // A missing, unreadable or negative counter starts at 0. Token ids read below can raise it.
    if (!ReadLong(ChildText(*element, "idcounter", present), counter) || counter < 0)
        counter = 0;
    if (CDataNode* scale = element->FindChild("scalelock"))
    {
        // strtod reads a leading number and ignores what follows. A value IsSaneScale rejects
        // leaves the scale lock as it was.
        float value = static_cast<float>(std::strtod(scale->GetText() ? scale->GetText() : "", nullptr));
        if (CTokenInstance::IsSaneScale(value))
        {
            m_scaleLock = true;
            m_lockedScale = value;
        }
    }
    // The token lock follows whether the element is present: without it, the picture is unlocked.
    m_tokenLock = element->FindChild("tokenlock") != nullptr;

    // The host's setters tell whoever is logged in; elsewhere they change this program only.
    const bool local = !TableTellsUsers();
    auto alive = Lifetime();
    // The ids held, so that a big file reads in one pass rather than one look-up per token.
    std::unordered_set<long> ids;
    for (const auto& token : m_tokens)
        ids.insert(token->GetId());
    size_t elements = 0, leftOut = 0;
    // The loop walks a copy of the child list, so a change that a script makes to the element's
    // children during the loop does not disturb it.
    for (CDataNode* child : std::vector<CDataNode*>(element->Children()))
    {
        if (alive.expired())
            return leftOut;
        if (!IsTokenElement(*child))
            continue;
        // Only token elements count toward the limit. Those past it are counted for the notice and
        // skipped.
        if (++elements > kMaxFileTokens)
        {
            ++leftOut;
            continue;
        }
        bool hasPrototype = false, hasId = false, hasX = false, hasY = false;
        std::string name = ChildText(*child, "prototype", hasPrototype);
        long id = -1, x = 0, y = 0;
        // An id counts only if its child is present and reads as a whole number. A missing child
        // gives "", which fails.
        hasId = ReadLong(ChildText(*child, "id", hasId), id) && hasId;
        hasX = ReadLong(ChildText(*child, "x", hasX), x) && hasX;
        hasY = ReadLong(ChildText(*child, "y", hasY), y) && hasY;
        // Ids stay within 0 to INT32_MAX so that the int casts below keep their value. An id of -1
        // would ask MakeToken for a fresh id.
        if (!hasPrototype || !hasId || !hasX || !hasY || id < 0 || id > INT32_MAX ||
            !CTokenInstance::IsSaneCoordinate(x) || !CTokenInstance::IsSaneCoordinate(y))
            continue;
        CTokenPrototypeRef prototype =
            IsAcceptableTokenName(name) ? AcquireTokenPrototype(name) : CTokenPrototypeRef();
        if (!prototype)
            continue;
        // A token of an id already held is that token, as AddToken has it.
        const bool made = !ids.count(id);
        CTokenInstance* token =
            made ? MakeToken(prototype.Get(), static_cast<int>(x), static_cast<int>(y), static_cast<int>(id), true)
                 : FindToken(static_cast<int>(id));
        if (!token)
            continue;
        // A later element with the same id then updates this token instead of making another.
        ids.insert(id);
        // Only the campaign's own files name the players of this table.
        bool recorded = false;
        const std::string placedBy = ChildText(*child, "placedby", recorded);
        // Only newly made tokens from the campaign's own file, with a name within kMaxNameLength,
        // get a placer. A repeated element leaves it as it was.
        if (made && !fromModule && !placedBy.empty() && placedBy.size() <= CNetUser::kMaxNameLength)
            token->SetPlacedBy(FindOrAddKnownUser(placedBy));
        // For example, an idcounter of 5 with tokens 3 and 9 ends at 9.
        if (id > counter)
            counter = id;
        bool has = false;
        std::string tokenName = ChildText(*child, "name", has);
        if (has)
            token->SetName(tokenName, local);
        long orientation = 0;
        if (ReadLong(ChildText(*child, "orientation", has), orientation) && has)
            token->SetOrientation(static_cast<int>(std::clamp(orientation, -8L, 15L)), local);
        std::string owner = ChildText(*child, "owner", has);
        if (has)
            token->SetOwnerIdentity(owner);
        if (child->FindChild("unmodifiable"))
            token->SetModifiable(false, local);
        if (child->FindChild("targetable"))
            token->SetTargetable(true, local);
        // A token deleted while its properties were set gets no visibility.
        if (token->IsDeleted())
            continue;
        if (CDataNode* visibility = child->FindChild("visibilitylocked"))
        {
            const char* text = visibility->GetText();
            // A locked visibility is off only for the exact text "off". Any other text, or none,
            // locks it visible. Without the element, the token is visible and unlocked.
            token->SetVisibility(!(text && std::strcmp(text, "off") == 0), true, local);
        }
        else
            token->SetVisibility(true, false, local);
    }
    // The counter read and raised above becomes the base for the next id handed out.
    m_nextId = static_cast<int>(counter);
    if (leftOut > 0)
        LogConsoleFormat(LogDatabase, LogNotice,
                         "%zu tokens on \"%s\" were left out: a picture takes at most %zu tokens from a file",
                         leftOut, qv::EscapeXmlText(GetNodePath()).c_str(), kMaxFileTokens);
    return leftOut;
}
