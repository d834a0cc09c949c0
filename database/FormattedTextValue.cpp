// The formatted-text value: its tree, the XML form, and the DATAR chunks.
#include "database/FormattedTextValue.h"

#include "database/DataBaseImportInfo.h"
#include "database/DataBaseNetRole.h"
#include "database/DataBaseNode.h"
#include "database/DataNode.h"
#include "database/FormattedTextXml.h"
#include "database/PlayerHoldings.h"
#include "database/NodeDeletionScope.h"
#include "database/NodeSharingReceiver.h"
#include "database/PlayerNotice.h"
#include "database/WindowClassSources.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "net/RefusalAnswers.h"
#include "net/SharedAllowance.h"
#include "platform/ByteCount.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/XmlText.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <tinyxml.h>
#include <utility>

namespace
{
int ReadDecimal(const char* text)
{
    return text ? static_cast<int>(std::strtol(text, nullptr, 10)) : 0;
}

// The record name of a link as the file gives it, completed with the class's data source
// and the module being imported.
std::string CompleteRecordName(const char* className, const char* recordName,
                               const CDataBaseImportInfo* import, int version)
{
    std::string record;
    std::string_view given = recordName;
    bool known = FindWindowClassDataSource(className, record);
    if (!known || (version >= 2000 && (given.empty() || given.front() != '.')))
        record.clear();
    else if (version < 2000)
        record += '.';
    record += given;
    if (import && record.find('@') == std::string::npos)
    {
        record += '@';
        record += import->GetModuleName();
    }
    return record;
}

struct SReadContext
{
    const CDataBaseImportInfo* import;
    int version;
    bool oldEscapes;
    bool consume = false; // the document is the reader's: each node goes once read
};

void ParseElements(TiXmlNode* element, CFormattedTextNode& parent, const SReadContext& context);

// One node of the document read into the parent.
void ParseNode(TiXmlNode* child, CFormattedTextNode& parent, const SReadContext& context)
{
    if (const TiXmlText* text = child->ToText())
    {
        CFormattedTextNode* run = parent.AddChild(FormattedRun);
        // As long as the text and the reader's space: a space appended to a copy would
        // double what it holds.
        const std::string decoded = context.oldEscapes ? CFormattedTextValue::DecodeHexEscapes(text->Value())
                                                       : std::string();
        const std::string_view read = context.oldEscapes ? std::string_view(decoded) : text->ValueStr();
        run->text.reserve(read.size() + 1);
        run->text.assign(read);
        run->text += ' ';
        return;
    }
    TiXmlElement* xml = child->ToElement();
    if (!xml)
        return;
    int kind = CFormattedTextNode::KindOfElement(xml->Value());
    if (kind < 0)
    {
        // An element the form does not have: its content stays, in its place.
        ParseElements(xml, parent, context);
        return;
    }
    CFormattedTextNode* node = parent.AddChild(kind);
    if (kind == FormattedListItem)
        node->SetNumber("INDENT", ReadDecimal(xml->Attribute("indent")));
    else if (kind == FormattedCell)
        node->SetNumber("COLSPAN", ReadDecimal(xml->Attribute("colspan")));
    else if (kind == FormattedRow)
    {
        if (const char* decoration = xml->Attribute("decoration"))
            node->SetText("DECORATION", decoration);
    }
    else if (kind == FormattedLink)
    {
        const char* className = xml->Attribute("class");
        const char* recordName = xml->Attribute("recordname");
        if (className && recordName)
        {
            node->SetText("CLASS", className);
            node->SetText("RECORDNAME",
                          CompleteRecordName(className, recordName, context.import, context.version));
        }
    }
    ParseElements(xml, *node, context);
    // An element of running text holds a run, also where what it held is no part of the
    // tree (a comment): so that it reads back as it is written.
    if (node->Children().empty() && node->inlineContent)
        node->AddChild(FormattedRun)->text.push_back(' ');
}

// The element's children, in order. A document the reader owns (consume) loses each child once
// it is read: the document and the tree are never held whole together.
void ParseElements(TiXmlNode* element, CFormattedTextNode& parent, const SReadContext& context)
{
    for (TiXmlNode* child = element->FirstChild(); child;)
    {
        TiXmlNode* next = child->NextSibling();
        ParseNode(child, parent, context);
        if (context.consume)
            element->RemoveChild(child);
        child = next;
    }
}

// The text of a DATAR piece (after its final flag), up to its end or the payload's.
std::string_view ChunkText(const uint8_t* data, size_t size)
{
    const char* chunk = reinterpret_cast<const char*>(data + 1);
    const void* end = std::memchr(chunk, 0, size - 1);
    return std::string_view(chunk,
                            end ? static_cast<size_t>(static_cast<const char*>(end) - chunk) : size - 1);
}

std::string ShownPath(const CDataBaseNode* node)
{
    return node ? node->GetPathString(true).substr(0, 200) : std::string("a free-standing text");
}
} // namespace

namespace
{
// The unfinished texts of all values: what each sender has pending, and the values holding
// any, so that a sender's texts are bounded across nodes and go when it leaves.
struct SPendingTexts
{
    // The players' per name, per address and in all; the host's (what a player's program
    // takes from it) on its own.
    CSharedAllowance players{CSharedAllowance::PerName(CFormattedTextValue::kMaxReceivedPerSender,
                                                       CFormattedTextValue::kMaxReceivedAllPlayers)};
    size_t host = 0;
    std::set<CFormattedTextValue*> holders;
    uint64_t lastLapseMs = 0;
    bool lapsedOnce = false;
};
SPendingTexts& PendingTexts()
{
    // Never destroyed: the values holding unfinished text go with the campaign tree, after the
    // statics at exit.
    static auto* pending = new SPendingTexts();
    return *pending;
}
} // namespace

CFormattedTextValue::CFormattedTextValue(CDataBaseNode* node) : CDataBaseValue(node) {}

CFormattedTextValue::~CFormattedTextValue()
{
    while (!m_receiveBuffers.empty())
        ReleaseBuffer(m_receiveBuffers.begin()->first);
}

CSharedAllowance::SWhy CFormattedTextValue::Charge(const CNetUser* sender, size_t bytes)
{
    static const CSharedAllowance::SWhy kWhy[3] = {
        {"comes while its sender has too much unfinished text", "comes while you have too much unfinished text"},
        {"comes while the players of its sender's address have too much unfinished text",
         "comes while the players of your address have too much unfinished text"},
        {"comes while all players together have as much unfinished text as the host takes"},
    };
    SPendingTexts& pending = PendingTexts();
    if (!sender)
    {
        if (pending.host + bytes > kMaxReceivedPerSender)
            return kWhy[0];
        pending.host += bytes;
        return {};
    }
    CSharedAllowance::EWhose whose = pending.players.Exceeded(sender, int64_t(bytes));
    if (whose != CSharedAllowance::EWhose::None)
    {
        LapseIdleTexts(qv::NowMs());
        whose = pending.players.Exceeded(sender, int64_t(bytes));
    }
    if (whose == CSharedAllowance::EWhose::None)
        pending.players.Add(sender, int64_t(bytes));
    return CSharedAllowance::Worded(whose, kWhy);
}

void CFormattedTextValue::LapseIdleTexts(uint64_t nowMs)
{
    // At most once a second: a sender at its allowance asks with every piece.
    SPendingTexts& pending = PendingTexts();
    if (pending.lapsedOnce && nowMs >= pending.lastLapseMs && nowMs < pending.lastLapseMs + 1000)
        return;
    pending.lapsedOnce = true;
    pending.lastLapseMs = nowMs;
    std::vector<CFormattedTextValue*> holders(pending.holders.begin(), pending.holders.end());
    // A record made for a text that lapsed goes when its mark is forgotten: freed after the loop.
    CNodeDeletionScope scope;
    for (CFormattedTextValue* value : holders)
    {
        std::vector<std::pair<const CNetUser*, bool>> gone;
        for (auto& [sender, buffer] : value->m_receiveBuffers)
            if (sender && value->Lapse(sender, buffer, nowMs))
                gone.emplace_back(sender, buffer.madeNode);
        bool made = false;
        for (const auto& [sender, madeNode] : gone)
        {
            value->ReleaseBuffer(sender);
            made = made || madeNode;
        }
        value->LetMadeNodeGo(made);
    }
}

bool CFormattedTextValue::Lapse(const CNetUser* sender, SReceiveBuffer& buffer, uint64_t nowMs)
{
    if (nowMs < buffer.waitsUntilMs)
        return false;
    if (buffer.lapsed)
        return true;
    // A notice: the lapse happens while another player's message asks for room, and is no
    // offence of that player's.
    DropBuffer(sender, "had no piece for a while and is dropped", LogNotice);
    Refund(sender, buffer.Cost());
    buffer.text = std::string();
    buffer.discarding = true;
    buffer.lapsed = true;
    buffer.waitsUntilMs = nowMs + kUnfinishedTextLapseMs;
    return false;
}

void CFormattedTextValue::Refund(const CNetUser* sender, size_t bytes)
{
    SPendingTexts& pending = PendingTexts();
    if (!sender)
        pending.host -= std::min(pending.host, bytes);
    else
        pending.players.Add(sender, -std::min(int64_t(bytes), pending.players.OfName(sender)));
}

void CFormattedTextValue::ReleaseBuffer(const CNetUser* sender)
{
    auto found = m_receiveBuffers.find(sender);
    if (found == m_receiveBuffers.end())
        return;
    Refund(sender, found->second.Cost());
    m_receiveBuffers.erase(found);
    if (m_receiveBuffers.empty())
        PendingTexts().holders.erase(this);
}

std::string_view CFormattedTextValue::PendingText(const CNetUser* sender) const
{
    auto found = m_receiveBuffers.find(sender);
    if (found == m_receiveBuffers.end() || found->second.discarding ||
        found->second.connection != (sender ? sender->GetConnection() : nullptr))
        return {};
    return found->second.text;
}

ValueHolding CFormattedTextValue::Holding() const
{
    return ValueHolding{m_root ? CFormattedTextXml::Holding(*m_root) : 0, false, 0};
}

int64_t CFormattedTextValue::HoldingOfText(std::string_view text)
{
    return CFormattedTextXml::HoldingOfText(text);
}

ValueHoldingChange CFormattedTextValue::HoldingAfter(const CNetUser* sender, const uint8_t* data,
                                                     size_t size) const
{
    ValueHoldingChange change;
    if (!data || size == 0 || data[0] == 0)
    {
        change.changes = false;
        return change;
    }
    // The whole text as it will be read: a piece may end inside a tag.
    const std::string_view pending = PendingText(sender);
    const std::string_view last = ChunkText(data, size);
    change.after.bytes = pending.empty() ? HoldingOfText(last) : HoldingOfText(std::string(pending) += last);
    change.length = int64_t(pending.size() + last.size());
    // Markup the form never writes, which would cost the parser more than its bytes: no honest
    // program sends it.
    change.malformed = change.after.bytes < 0;
    return change;
}

int64_t CFormattedTextValue::HoldingAsPriced() const
{
    return HoldingOfText(SerializeContent());
}

bool CFormattedTextValue::IsSameAs(const CNetUser* sender, const uint8_t* data, size_t size) const
{
    // Compared as the text is written, up to the first difference: a refusal costs no more
    // than the piece refused.
    if (!data || size == 0 || data[0] == 0 || !PendingText(sender).empty())
        return false;
    const std::string_view text = ChunkText(data, size);
    return m_root ? CFormattedTextXml::ContentIs(*m_root, text) : text.empty();
}

void CFormattedTextValue::DropIncoming(const CNetUser* sender)
{
    const auto found = m_receiveBuffers.find(sender);
    if (found != m_receiveBuffers.end() && !found->second.discarding)
        CRefusalAnswers::Instance().PayFromEarlier(sender, found->second.asked);
    const bool made = found != m_receiveBuffers.end() && found->second.madeNode;
    ReleaseBuffer(sender);
    LetMadeNodeGo(made);
}

bool CFormattedTextValue::KeepsNodeMadeFor(const CNetUser* sender)
{
    if (m_root)
        return true;
    const auto found = m_receiveBuffers.find(sender);
    if (found == m_receiveBuffers.end())
        return false;
    found->second.madeNode = true;
    return true;
}

void CFormattedTextValue::LetMadeNodeGo(bool made)
{
    if (!made || m_root || !m_node || !m_node->Children().empty() || m_node->IsDeleting() || !m_receiveBuffers.empty())
        return;
    CNodeDeletionScope scope;
    m_node->Delete();
}

bool CFormattedTextValue::SentAsItIs(const CNetUser& player) const
{
    const auto found = m_sentAsItIs.find(&player);
    return found != m_sentAsItIs.end() && found->second == player.GetConnection();
}

bool CFormattedTextValue::PutBackHostCopy()
{
    if (!m_changedSinceHostText)
        return false;
    m_changedSinceHostText = false;
    std::unique_ptr<CFormattedTextNode> tree = ParseNetworkText(m_hostText);
    if (!tree)
        return false;
    SetRoot(std::move(tree));
    return true;
}

void CFormattedTextValue::DropUnfinishedTexts(const CNetUser* sender)
{
    std::vector<CFormattedTextValue*> holders(PendingTexts().holders.begin(), PendingTexts().holders.end());
    // The records made for them go too, freed after the loop.
    CNodeDeletionScope scope;
    for (CFormattedTextValue* value : holders)
    {
        const auto found = value->m_receiveBuffers.find(sender);
        const bool made = found != value->m_receiveBuffers.end() && found->second.madeNode;
        value->ReleaseBuffer(sender);
        value->LetMadeNodeGo(made);
    }
}

CFormattedTextNode* CFormattedTextValue::CreateDefaultTree()
{
    if (m_root)
        return nullptr;
    m_root = std::make_unique<CFormattedTextNode>();
    TreeReplaced();
    CFormattedTextNode* run = m_root->AddChild(FormattedParagraph)->AddChild(FormattedRun);
    return run;
}

bool CFormattedTextValue::UsesOldEscapes(int version)
{
    return version >= 0 && version / 1000 <= 1 && version % 1000 <= 3;
}

std::string CFormattedTextValue::DecodeHexEscapes(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        unsigned code = 0;
        if (text[i] == '#' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])))
        {
            const char* digits = text.data() + i + 1;
            auto [end, error] = std::from_chars(digits, digits + 2, code, 16);
            // A zero byte would end the text everywhere it goes: such an escape stays as written.
            if (error == std::errc() && end == digits + 2 && code != 0)
            {
                out += static_cast<char>(code);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

void CFormattedTextValue::Read(CDataNode& element, const CDataBaseImportInfo* import, int version,
                               bool oldEscapes)
{
    m_root = std::make_unique<CFormattedTextNode>();
    TreeReplaced();
    // Read without consuming: the document is the caller's, and stays as it is.
    if (const TiXmlNode* xml = element.GetXmlNode())
        ParseElements(const_cast<TiXmlNode*>(xml), *m_root, SReadContext{import, version, oldEscapes});
}

void CFormattedTextValue::ReadXml(CDataNode& element, const CDataBaseImportInfo* import, int version)
{
    Read(element, import, version, UsesOldEscapes(version));
}

int CFormattedTextValue::ReadFromElement(CDataNode& element, const CDataBaseImportInfo* import)
{
    Read(element, import, kCurrentVersion, false);
    return 0;
}

void CFormattedTextValue::SerializeElement(std::string& out, const CFormattedTextNode& element, int depth,
                                           bool inlined, std::string_view lineEnd)
{
    CFormattedTextXml::Append(out, element, depth, inlined, lineEnd);
}

std::string CFormattedTextValue::SerializeContent() const
{
    std::string text;
    if (m_root)
        CFormattedTextXml::AppendChildren(text, *m_root, 0, "\n");
    return text;
}

void CFormattedTextValue::WriteElement(std::string& out, const ValueElement& element, int depth,
                                       std::string_view lineEnd) const
{
    AppendTabs(out, depth);
    AppendOpeningTag(out, element, "formattedtext");
    out += lineEnd;
    if (m_root)
        CFormattedTextXml::AppendChildren(out, *m_root, depth + 1, lineEnd);
    AppendTabs(out, depth);
    AppendClosingTag(out, element.name, lineEnd);
}

std::vector<std::string_view> CFormattedTextValue::SplitIntoChunks(std::string_view text)
{
    std::vector<std::string_view> chunks;
    for (size_t start = 0; start < text.size(); start += kChunkSize)
        chunks.push_back(text.substr(start, kChunkSize));
    return chunks;
}

bool CFormattedTextValue::AppendValuePart(CNetMessage& message) const
{
    (void)message;
    return false;
}

int CFormattedTextValue::SendValue(CNetUser* user) const
{
    // A player's text the host would refuse, and put its own copy in place of, stays with its
    // writer, who is told: whatever sends it (a change, a window shared, a record shared).
    if (NetIsClientRole())
        if (const std::string why = TooLongToSend(); !why.empty())
        {
            TellThisPlayer("Your text of \"" + ShownPath(m_node) + "\" " + why +
                           ": it stays on your screen but is not in the record; shorten it to keep it.");
            return 0;
        }
    return SendPieces(user, false, nullptr);
}

size_t CFormattedTextValue::SendWholeText(CNetUser* user) const
{
    size_t bytes = 0;
    if (user && NetSender() && NetSender()->IsHost())
        SendPieces(user, true, &bytes);
    return bytes;
}

namespace
{
// A text buffer kept from one use to the next; a use that begins while another is under way
// gets one of its own. A buffer grown past what a player's text may be is not kept.
class CKeptText
{
public:
    CKeptText() : m_taken(!s_inUse) { s_inUse = true; }
    ~CKeptText()
    {
        if (!m_taken)
            return;
        s_inUse = false;
        if (s_kept.capacity() > CFormattedTextValue::kMaxReceivedText)
            std::string().swap(s_kept);
    }
    CKeptText(const CKeptText&) = delete;
    CKeptText& operator=(const CKeptText&) = delete;
    std::string& Text() { return m_taken ? s_kept : m_own; }

private:
    static inline std::string s_kept;
    static inline bool s_inUse = false;
    bool m_taken;
    std::string m_own;
};
} // namespace

int CFormattedTextValue::SendPieces(CNetUser* user, bool emptyAsText, size_t* bytes) const
{
    INetSender* sender = NetSender();
    if (!sender || !m_node)
        return -1;
    // A script that shares a long text with each player in turn made, and faulted in, fresh
    // memory for its form each time.
    CKeptText kept;
    std::string& text = kept.Text();
    text.clear();
    if (m_root)
        CFormattedTextXml::AppendChildren(text, *m_root, 0, "\n");
    CNetMessage head;
    if (!m_node->BuildAnnounceMessage(head))
        return -1;
    std::vector<std::string_view> chunks = SplitIntoChunks(text);
    auto send = [&](const CNetMessage& message)
    {
        if (bytes)
            *bytes += size_t(message.GetLength()) + CNetMessage::kHeaderSize;
        return !sender->IsHost() ? sender->SendToHost(message)
               : user            ? sender->Send(message, user)
                                 : sender->SendToAll(message);
    };
    // Without text the node is announced, so that the receiver has it all the same; but not to a
    // program an announcement would have put back an older text.
    const bool putsBackOlder =
        sender->IsHost() && (user ? m_tookChangeFrom.count(user) != 0 : !m_tookChangeFrom.empty());
    if (chunks.empty() && !emptyAsText && !putsBackOlder)
        return send(head) < 0 ? -1 : 0;
    if (chunks.empty())
        chunks.emplace_back();
    int result = 0;
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        CNetMessage message = head;
        uint8_t final = i + 1 == chunks.size() ? 1 : 0;
        message.WriteBytes(&final, 1);
        message.WriteBytes(chunks[i].data(), static_cast<int>(chunks[i].size()));
        message.WriteBytes("", 1);
        if (message.IsBad())
            return -1;
        if (send(message) < 0)
            result = -1;
    }
    if (!sender->IsHost())
        m_changedSinceHostText = true;
    else if (result == 0)
        for (CNetUser* to : user ? std::vector<CNetUser*>{user} : sender->LoggedInUsers())
            if (to)
            {
                m_tookChangeFrom.erase(to);
                if (!text.empty())
                    m_sentAsItIs[to] = to->GetConnection();
            }
    return result;
}

void CFormattedTextValue::ApplyPayload(const uint8_t* data, size_t size)
{
    ApplyPayloadFrom(nullptr, data, size);
}

void CFormattedTextValue::DropBuffer(const CNetUser* sender, const char* why, LogLevel level)
{
    std::string from = sender ? "'" : "the host";
    if (sender)
    {
        from += sender->GetName();
        from += '\'';
    }
    LogConsoleFormat(LogNetwork, level, "The formatted text of \"%s\" from %s %s; the text stays as it was",
                     ShownPath(m_node).c_str(), from.c_str(), why);
}

void CFormattedTextValue::DropAtAllowance(const CNetUser* sender, const std::string& logged,
                                          const std::string& told)
{
    if (!sender || !m_node)
        return DropBuffer(sender, logged.c_str());
    const std::string path = ShownPath(m_node);
    CNodeSharingReceiver::KeepHostCopy(sender, LogNetwork,
                                       "The formatted text of \"" + path + "\" from '" + sender->GetName() +
                                           "' " + logged + "; the text stays as it was",
                                       CRefusalAnswers::NotTakenText("your text of", path, "it " + told),
                                       m_node->GetPathString(true));
}

void CFormattedTextValue::DropAtAllowance(const CNetUser* sender, CSharedAllowance::SWhy why)
{
    DropAtAllowance(sender, why.logged, why.told);
}

bool CFormattedTextValue::ApplyPayloadFrom(const CNetUser* sender, const uint8_t* data, size_t size)
{
    if (!data || size == 0)
        return false;
    bool final = data[0] != 0;
    const std::string_view piece = ChunkText(data, size);
    const char* chunk = piece.data();
    size_t length = piece.size();

    const CNetConnection* connection = sender ? sender->GetConnection() : nullptr;
    const uint64_t now = qv::NowMs();
    auto found = m_receiveBuffers.find(sender);
    if (found != m_receiveBuffers.end() && found->second.connection != connection)
    {
        // What a lost connection left unfinished is not the start of this text.
        ReleaseBuffer(sender);
        found = m_receiveBuffers.end();
    }
    if (found == m_receiveBuffers.end())
    {
        if (const CSharedAllowance::SWhy why = Charge(sender, kBufferCost))
        {
            // Not even room to note that the rest is to be dropped: this chunk goes alone.
            DropAtAllowance(sender, why);
            return false;
        }
        SReceiveBuffer fresh;
        fresh.connection = connection;
        fresh.waitsUntilMs = now;
        found = m_receiveBuffers.emplace(sender, std::move(fresh)).first;
        PendingTexts().holders.insert(this);
    }
    SReceiveBuffer& buffer = found->second;
    // Every piece of a text that is refused pays toward the answer, not the last alone.
    const size_t asked = CRefusalAnswers::Instance().TakeQuestion(sender);
    if (buffer.discarding && !buffer.lapsed)
        CRefusalAnswers::Instance().PayFromEarlier(sender, asked);
    else
        buffer.asked += asked;
    // A piece keeps its text waiting for as long as what it brings is worth, from when the text
    // was due: a whole piece the full lapse, an empty one nothing. Time is not saved up.
    buffer.waitsUntilMs =
        std::min(now + kUnfinishedTextLapseMs, buffer.waitsUntilMs + kUnfinishedTextLapseMs * length / kChunkSize);
    if (buffer.tooLong > 0)
        buffer.tooLong += length;
    else if (!buffer.discarding)
    {
        const bool tooLong = buffer.text.size() + length > kMaxReceivedText;
        const CSharedAllowance::SWhy why = tooLong ? CSharedAllowance::SWhy() : Charge(sender, length);
        if (tooLong || why)
        {
            CRefusalAnswers::Instance().PayFromEarlier(sender, std::exchange(buffer.asked, 0));
            // A text too long is told when its last piece says how long it is.
            if (tooLong)
                buffer.tooLong = buffer.text.size() + length;
            else
                DropAtAllowance(sender, why);
            Refund(sender, buffer.text.size());
            buffer.text = std::string();
            buffer.discarding = true;
        }
        else
            buffer.text.append(chunk, length);
    }
    if (!final)
        return false;
    bool discarded = buffer.discarding;
    const size_t tooLong = buffer.lapsed ? 0 : buffer.tooLong;
    const bool madeNode = buffer.madeNode;
    std::string text;
    text.swap(buffer.text);
    Refund(sender, text.size());
    ReleaseBuffer(sender);
    if (tooLong > 0)
        DropTooLong(sender, tooLong, 0);
    if (discarded)
    {
        LetMadeNodeGo(madeNode);
        return false;
    }

    std::unique_ptr<CFormattedTextNode> tree = ParseNetworkText(text);
    if (!tree)
    {
        DropBuffer(sender, "cannot be read");
        LetMadeNodeGo(madeNode);
        return false;
    }
    if (const size_t length = CFormattedTextXml::TextLength(*tree); length > kMaxTextLength)
    {
        tree.reset();
        DropTooLong(sender, text.size(), length);
        LetMadeNodeGo(madeNode);
        return false;
    }
    // A player's text was let in by what it holds beside the text it replaces, measured alike;
    // what it really holds once read stays within the player's allowances.
    if (sender && m_node && NetIsHostRole())
        if (const CPlayerHoldings::SRefusal why = CPlayerHoldings::Instance().RefusalToKeep(
                sender, *m_node, ValueHolding{CFormattedTextXml::Holding(*tree), false, 0}, int64_t(text.size())))
        {
            tree.reset();
            constexpr std::string_view kIt = "it ";
            const std::string_view told = why.told;
            DropAtAllowance(sender, "would hold more than it may: " + why.logged,
                            std::string(told.starts_with(kIt) ? told.substr(kIt.size()) : told));
            LetMadeNodeGo(madeNode);
            return false;
        }
    SetRoot(std::move(tree));
    // What the host sends is what a change it does not take puts back; the program whose change
    // the host took keeps the text from before it for that, until the host sends it the text.
    if (!sender && NetIsClientRole())
    {
        m_hostText = std::move(text);
        m_changedSinceHostText = false;
    }
    else if (sender && NetIsHostRole())
        m_tookChangeFrom.insert(sender);
    return true;
}

std::unique_ptr<CFormattedTextNode> CFormattedTextValue::ParseNetworkText(const std::string& text)
{
    std::string document = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<root version=\"2.02\">\n";
    document += text;
    document += "</root>";
    std::unique_ptr<TiXmlDocument> parsed =
        ParseXmlDocument(document.c_str(), "", nullptr, nullptr, size_t(CFormattedTextXml::kMostAttributes));
    document = std::string();
    TiXmlElement* root = parsed ? parsed->RootElement() : nullptr;
    if (!root)
        return nullptr;
    // The document goes node by node as the tree is read from it.
    auto tree = std::make_unique<CFormattedTextNode>();
    ParseElements(root, *tree, SReadContext{nullptr, kCurrentVersion, false, true});
    return tree;
}

void CFormattedTextValue::DropTooLong(const CNetUser* sender, size_t received, size_t kept)
{
    const std::string length = qv::ExactByteCountText(int64_t(received));
    const std::string most = qv::ExactByteCountText(int64_t(kMaxTextLength));
    // How the host counts it, where that is not its own length.
    const std::string asKept =
        kept > 0 && kept != received ? ", " + qv::ExactByteCountText(int64_t(kept)) + " as the host keeps it" : "";
    DropAtAllowance(sender, "is too long (" + length + asKept + "; the host takes " + most + " of a text)",
                    "is " + length + " long" + asKept + (asKept.empty() ? "" : ",") + " and the host takes " + most +
                        " of a text at most");
}

std::string CFormattedTextValue::TooLongToSend() const
{
    const size_t length = m_root ? CFormattedTextXml::TextLength(*m_root) : 0;
    if (length <= kMaxTextLength)
        return {};
    const size_t written = SerializeContent().size();
    const std::string asKept =
        written != length ? ", " + qv::ExactByteCountText(int64_t(length)) + " as the host keeps it," : "";
    return "is " + qv::ExactByteCountText(int64_t(written)) + " long" + asKept + " and the host takes " +
           qv::ExactByteCountText(int64_t(kMaxTextLength)) + " of a text at most";
}

int CFormattedTextValue::NotifyChanged(bool fromNetwork)
{
    if (!m_node)
        return -1;
    if (!fromNetwork)
    {
        m_sentAsItIs.clear();
        if (NetIsHostRole())
            m_node->ShareWithHolders(nullptr, false);
        else if (NetIsClientRole())
            m_node->ShareWithUser(nullptr, false);
    }
    if (CDataBaseNode* parent = m_node->GetParent())
        parent->NotifyChildUpdated(1);
    return 0;
}
