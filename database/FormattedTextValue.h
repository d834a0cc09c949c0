// The value of a formatted-text node (type 4): a tree of formatted-text elements, its XML
// form in files and on the network, and the reassembly of a text that arrives in chunks.
#pragma once

#include "database/DataBaseValue.h"
#include "database/FormattedTextNode.h"
#include "database/FormattedTextXml.h"
#include "net/SharedAllowance.h"
#include "platform/ConsoleLog.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CNetConnection;
class CNetUser;

class CFormattedTextValue : public CDataBaseValue
{
public:
    // Characters of the XML form in one DATAR message.
    static constexpr size_t kChunkSize = 4000;
    // The longest text the host takes, counted as it keeps the text (CFormattedTextXml::
    // TextLength): a text and the host's own form of it count alike, so that what it took it
    // takes again.
    static constexpr size_t kMaxTextLength = 1u << 20;
    // Largest text collected from one sender for one node before it is dropped: room for the
    // host's own form of a text of kMaxTextLength, which adds a line break and a space to each
    // paragraph and tabs to lists and tables (a compact megabyte of 20-character paragraphs
    // comes back at 1.08 MB).
    static constexpr size_t kMaxReceivedText = kMaxTextLength + kMaxTextLength / 2;
    // Largest amount of unfinished text one sender may have across all nodes (a sender
    // sends one text after the other); each unfinished text also counts kBufferCost. The
    // names of one address share kNamesPerAddress senders' worth, and all players together
    // kMaxReceivedAllPlayers.
    static constexpr size_t kMaxReceivedPerSender = 2 * kMaxTextLength;
    static constexpr size_t kMaxReceivedAllPlayers = 32 * kMaxTextLength;
    static constexpr size_t kBufferCost = 256;
    // A program sends a text's pieces one after the other: an unfinished text that has had no
    // piece for this long no longer holds its sender's allowance when another needs room (a
    // piece shorter than kChunkSize holds it for its share of the time, an empty one not at
    // all). The rest of it is dropped when it comes, and the mark that says so is forgotten
    // after as long again.
    static constexpr uint64_t kUnfinishedTextLapseMs = 30000;
    // The current form: what ReadFromElement reads.
    static constexpr int kCurrentVersion = 2002;

    explicit CFormattedTextValue(CDataBaseNode* node);
    ~CFormattedTextValue() override;

    // The tree, or nullptr until it is read or made.
    CFormattedTextNode* GetRoot() const { return m_root.get(); }
    // Takes over a tree (nullptr frees it).
    void SetRoot(std::unique_ptr<CFormattedTextNode> root)
    {
        m_root = std::move(root);
        TreeReplaced();
    }
    void FreeTree()
    {
        m_root.reset();
        TreeReplaced();
    }
    // Changes whenever the tree is replaced or freed: what points into the old tree is stale.
    unsigned TreeGeneration() const { return m_generation; }
    // When there is no tree: a root, one paragraph and one empty text run, which is returned.
    // With a tree: nullptr and nothing changes.
    CFormattedTextNode* CreateDefaultTree();

    void ReadXml(CDataNode& element, const CDataBaseImportInfo* import, int version) override;
    // Reads the element's content in the current form (no old escapes). 0.
    int ReadFromElement(CDataNode& element, const CDataBaseImportInfo* import);

    // One element and its subtree in the XML form; lines end with lineEnd.
    static void SerializeElement(std::string& out, const CFormattedTextNode& element, int depth, bool inlined,
                                 std::string_view lineEnd = "\n");
    // Every child of the root at depth 0, not inline: the text of the network form.
    std::string SerializeContent() const;
    // The network text cut into pieces of at most kChunkSize characters; none for "".
    static std::vector<std::string_view> SplitIntoChunks(std::string_view text);

    // The value is sent in chunks by SendValue, never as one value part.
    bool AppendValuePart(CNetMessage& message) const override;
    // Sends the value as DATAR chunks: the host to the user (every logged-in user without
    // one), a client to the host; an empty text as an announcement. 0, or -1 when something
    // could not be sent.
    int SendValue(CNetUser* user) const;
    // Host: sends the user the whole text as it is now, an empty one as an empty last piece
    // (which clears a copy, where an announcement would leave it). The bytes sent.
    size_t SendWholeText(CNetUser* user) const;
    void ApplyPayload(const uint8_t* data, size_t size) override;
    // Collects a chunk from that sender; true when a final chunk replaced the tree. A text
    // that would take the sender past kMaxReceivedPerSender is dropped.
    bool ApplyPayloadFrom(const CNetUser* sender, const uint8_t* data, size_t size) override;
    // The sender left: every text it had not finished, on any node, is dropped.
    static void DropUnfinishedTexts(const CNetUser* sender);
    // The tree's elements and their texts.
    ValueHolding Holding() const override;
    // The sender's last piece: the whole text as assembled, counted as what it becomes once
    // read; the pieces before it change nothing yet.
    ValueHoldingChange HoldingAfter(const CNetUser* sender, const uint8_t* data, size_t size) const override;
    // The text as it is now, in the form a player's program sends it, measured as HoldingAfter
    // measures a text.
    int64_t HoldingAsPriced() const override;
    // A last piece from the sender, with nothing of it before, that is the text as it is.
    bool IsSameAs(const CNetUser* sender, const uint8_t* data, size_t size) const override;
    // What the sender had sent of a text that was refused is dropped with it, and pays toward
    // the answer; a record made for it goes again.
    void DropIncoming(const CNetUser* sender) override;
    // Host: the node was made for the sender's text. False when nothing of it was taken nor is
    // to come; while its rest is to come the node goes again if the text is not taken.
    bool KeepsNodeMadeFor(const CNetUser* sender) override;
    // Why the host would not take the text as it is now (too long, as the sender is told it);
    // empty when it would.
    std::string TooLongToSend() const;
    // Host: the player's program was sent the text as it is now, on its connection now.
    bool SentAsItIs(const CNetUser& player) const override;
    // Client: the text as the host last sent it is back when this program sent a change since.
    bool PutBackHostCopy() override;
    // Host: whether the player's program keeps, to put back, a text from before a change of its
    // that the host took.
    bool AnnouncementPutsBackOlder(const CNetUser& player) const override
    {
        return m_tookChangeFrom.count(&player) != 0;
    }
    // The most a text of the XML form makes the tree hold once read.
    static int64_t HoldingOfText(std::string_view text);
    // Without a node -1. Unless fromNetwork, shares the node (host: its holders; client: the
    // host); then tells the parent that a child changed. The node's own update handlers do
    // not run. On the host an edit in place ends here: no player holds the text as it is now
    // until it is sent again.
    int NotifyChanged(bool fromNetwork);

    // "#" and two hexadecimal digits become that character (the old form of version 1.003
    // and older).
    static std::string DecodeHexEscapes(std::string_view text);
    static bool UsesOldEscapes(int version);

protected:
    void WriteElement(std::string& out, const ValueElement& element, int depth,
                      std::string_view lineEnd) const override;

private:
    struct SReceiveBuffer
    {
        const CNetConnection* connection = nullptr; // a reconnected sender starts afresh
        std::string text;
        bool discarding = false; // the rest of a text that was refused: dropped until its end
        bool lapsed = false;     // dropped for want of pieces: it counts nothing any more
        size_t tooLong = 0;      // the length of a text found too long, counted on to its end
        uint64_t waitsUntilMs = 0; // when it lapses without another piece
        size_t asked = 0;          // the bytes of the messages that brought it: a refusal's pay
        bool madeNode = false;     // the node was made for it: it goes when the text is not taken
        // What it counts against its sender's allowance.
        size_t Cost() const { return lapsed ? 0 : kBufferCost + text.size(); }
    };
    void Read(CDataNode& element, const CDataBaseImportInfo* import, int version, bool oldEscapes);
    // The tree of the network form of a text (as the host or a player sent it); nullptr when it
    // does not parse.
    static std::unique_ptr<CFormattedTextNode> ParseNetworkText(const std::string& text);
    // The tree is another now: what points into the old one is stale, and no player's program
    // holds it as it is.
    void TreeReplaced()
    {
        ++m_generation;
        m_sentAsItIs.clear();
    }
    void DropBuffer(const CNetUser* sender, const char* why, LogLevel level = LogWarning);
    // Counts that many more bytes pending for the sender when it may have them; else why not
    // (whose room is full). When the allowances are full, the texts that lapsed give their room
    // back first.
    static CSharedAllowance::SWhy Charge(const CNetUser* sender, size_t bytes);
    static void LapseIdleTexts(uint64_t nowMs);
    // Lets the buffer lapse when no piece came for kUnfinishedTextLapseMs; true when it is the
    // mark of a text that lapsed before and is to be forgotten.
    bool Lapse(const CNetUser* sender, SReceiveBuffer& buffer, uint64_t nowMs);
    static void Refund(const CNetUser* sender, size_t bytes);
    // Forgets the sender's buffer and what it counted.
    void ReleaseBuffer(const CNetUser* sender);
    // A text the node was made for (made) was not taken: the node goes, when it holds nothing,
    // so that no empty record stays. The value may be gone after it: nothing may follow.
    void LetMadeNodeGo(bool made);
    // What the sender has sent of its unfinished text on this value; empty without one.
    std::string_view PendingText(const CNetUser* sender) const;
    // The sender's text is dropped at an allowance (its length, what its sender has
    // unfinished): an honest program's, told and answered with the host's text. Why, as the
    // host's log says it of the text and as its sender is told it.
    void DropAtAllowance(const CNetUser* sender, const std::string& logged, const std::string& told);
    void DropAtAllowance(const CNetUser* sender, CSharedAllowance::SWhy why);
    // The sender's text is too long: received bytes of it came, kept as long as the host keeps
    // it (0: not read).
    void DropTooLong(const CNetUser* sender, size_t received, size_t kept);
    // The DATAR pieces of the text: the host to the user (every logged-in user without one), a
    // client to the host; an empty text as an announcement unless emptyAsText. -1 when
    // something could not be sent; the bytes sent are added to *bytes.
    int SendPieces(CNetUser* user, bool emptyAsText, size_t* bytes) const;

    std::unique_ptr<CFormattedTextNode> m_root;
    unsigned m_generation = 0;
    std::map<const CNetUser*, SReceiveBuffer> m_receiveBuffers; // per sender; nullptr: the host
    // Host: the players whose programs were sent the text as it is now, by the connection it
    // went on (a program that connects again starts without it). What was sent, not the value:
    // sending notes it.
    mutable std::unordered_map<const CNetUser*, const CNetConnection*> m_sentAsItIs;
    // Host: the players whose change of the text the host took since it last sent them the text.
    mutable std::unordered_set<const CNetUser*> m_tookChangeFrom;
    // Client: the text as the host last sent it, and whether this program sent a change since.
    std::string m_hostText;
    mutable bool m_changedSinceHostText = false;
};
