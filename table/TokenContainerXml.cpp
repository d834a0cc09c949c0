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

namespace
{
void Tabs(std::string& out, int depth)
{
    if (depth > 0)
        out.append(static_cast<size_t>(depth), '\t');
}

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
    qv::AppendEscapedXmlText(out, text, true);
    out += "</";
    out += name;
    out += '>';
    out += lineEnd;
}

void NumberLine(std::string& out, int depth, const char* name, long long value, const char* lineEnd)
{
    TextLine(out, depth, name, std::to_string(value), lineEnd);
}

// The shortest text that reads back as the same float.
std::string FloatText(float value)
{
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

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
    errno = 0;
    value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE)
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
        ++end;
    return *end == '\0';
}
} // namespace

std::string CTokenContainer::LeaveOutPlayersTokens(std::string_view text, size_t& leftOut)
{
    leftOut = 0;
    // The writer's form: texts are escaped, so these tags stand only for themselves.
    constexpr std::string_view kOpen = "<tokens>", kClose = "</tokens>", kToken = "<token>", kEnd = "</token>";
    std::string kept;
    size_t copied = 0;
    for (size_t open = text.find(kOpen); open != std::string_view::npos; open = text.find(kOpen, open))
    {
        const size_t close = text.find(kClose, open);
        if (close == std::string_view::npos)
            break;
        size_t players = 0;
        for (size_t at = text.find(kToken, open); at < close; at = text.find(kToken, at))
        {
            const size_t end = text.find(kEnd, at);
            if (end == std::string_view::npos || end > close)
                break;
            const std::string_view token = text.substr(at, end - at);
            const bool gameMasters = token.find("<placedby />") != std::string_view::npos ||
                                     token.find("<placedby/>") != std::string_view::npos;
            size_t from = at, to = end + kEnd.size();
            at = to;
            if (gameMasters || ++players <= kMaxPlayersTokens)
                continue;
            // The token's lines go whole: from the tabs before it to its line end.
            while (from > copied && text[from - 1] == '\t')
                --from;
            while (to < close && (text[to] == '\r' || text[to] == '\n'))
                ++to;
            if (kept.empty())
                kept.reserve(text.size());
            kept.append(text.substr(copied, from - copied));
            copied = to;
            ++leftOut;
        }
        open = close;
    }
    if (leftOut == 0)
        return std::string(text);
    kept.append(text.substr(copied));
    return kept;
}

void CTokenContainer::WriteXml(std::string& out, int indent) const
{
    WriteElement(out, indent, "\r\n");
}

void CTokenContainer::ExportXml(std::string& out, int indent) const
{
    WriteElement(out, indent, "\n");
}

void CTokenContainer::WriteElement(std::string& out, int n, const char* lineEnd) const
{
    Line(out, n, "<tokens>", lineEnd);
    NumberLine(out, n + 1, "idcounter", m_nextId, lineEnd);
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
        // Who placed it: a player's name, or empty for the game master's. A player's token
        // whose name no file gave stays without, as it was read.
        if (const CNetUser* by = token->GetPlacedBy())
            TextLine(out, n + 2, "placedby", by->GetName(), lineEnd);
        else if (!token->IsPlacedByPlayer())
            Line(out, n + 2, "<placedby />", lineEnd);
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

void CTokenContainer::ReadXml(CDataNode* element, bool unrecordedArePlayers)
{
    if (!element)
        return;
    size_t playersTokens = 0, leftOut = 0;
    for (const auto& token : m_tokens)
        playersTokens += token->IsPlacedByPlayer() ? 1 : 0;
    bool present = false;
    long counter = 0;
    if (!ReadLong(ChildText(*element, "idcounter", present), counter) || counter < 0)
        counter = 0;
    if (CDataNode* scale = element->FindChild("scalelock"))
    {
        float value = static_cast<float>(std::strtod(scale->GetText() ? scale->GetText() : "", nullptr));
        if (CTokenInstance::IsSaneScale(value))
        {
            m_scaleLock = true;
            m_lockedScale = value;
        }
    }
    m_tokenLock = element->FindChild("tokenlock") != nullptr;

    // The host's setters tell whoever is logged in; elsewhere they change this program only.
    const bool local = !TableTellsUsers();
    auto alive = Lifetime();
    for (CDataNode* child : std::vector<CDataNode*>(element->Children()))
    {
        if (alive.expired())
            return;
        if (std::strcmp(child->GetName() ? child->GetName() : "", "token") != 0)
            continue;
        bool hasPrototype = false, hasId = false, hasX = false, hasY = false;
        std::string name = ChildText(*child, "prototype", hasPrototype);
        long id = -1, x = 0, y = 0;
        hasId = ReadLong(ChildText(*child, "id", hasId), id) && hasId;
        hasX = ReadLong(ChildText(*child, "x", hasX), x) && hasX;
        hasY = ReadLong(ChildText(*child, "y", hasY), y) && hasY;
        if (!hasPrototype || !hasId || !hasX || !hasY || id < 0 || id > INT32_MAX ||
            !CTokenInstance::IsSaneCoordinate(x) || !CTokenInstance::IsSaneCoordinate(y))
            continue;
        // A picture holds no more of the players' tokens than their share lets them place.
        bool recorded = false;
        const std::string placedBy = ChildText(*child, "placedby", recorded);
        const bool players = recorded ? !placedBy.empty() : unrecordedArePlayers;
        if (players && playersTokens >= kMaxPlayersTokens)
        {
            ++leftOut;
            continue;
        }
        CTokenPrototypeRef prototype =
            IsAcceptableTokenName(name) ? AcquireTokenPrototype(name) : CTokenPrototypeRef();
        if (!prototype)
            continue;
        const size_t before = m_tokens.size();
        CTokenInstance* token =
            AddToken(prototype.Get(), static_cast<int>(x), static_cast<int>(y), static_cast<int>(id), true);
        if (!token)
            continue;
        if (players && m_tokens.size() > before)
        {
            ++playersTokens;
            if (!placedBy.empty() && placedBy.size() <= CNetUser::kMaxNameLength)
                token->SetPlacedBy(FindOrAddKnownUser(placedBy));
            else
                token->SetPlacedByUnnamedPlayer();
        }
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
        if (token->IsDeleted())
            continue;
        if (CDataNode* visibility = child->FindChild("visibilitylocked"))
        {
            const char* text = visibility->GetText();
            token->SetVisibility(!(text && std::strcmp(text, "off") == 0), true, local);
        }
        else
            token->SetVisibility(true, false, local);
    }
    m_nextId = static_cast<int>(counter);
    if (leftOut > 0)
        LogConsoleFormat(LogDatabase, LogNotice,
                         "%zu tokens that players placed on \"%s\" were left out: a picture holds at most %zu of the "
                         "players' tokens",
                         leftOut, qv::EscapeXmlText(GetNodePath()).c_str(), kMaxPlayersTokens);
}
