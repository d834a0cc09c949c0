// The base of the typed values of database nodes: the five value operations every type
// provides (file writer, export writer, file reader, DATAR value part, DATAR receiver) and
// the change notification. The node creates the value of its type with CreateDataBaseValue.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

class CDataBaseNode;
class CDataNode;
class CNetMessage;
class CNetUser;
class CDataBaseImportInfo;
class IDataBaseExportRecord;

// A value's element as its writer opens it: the name, and what follows the type in the opening
// tag (in the campaign file, what a player is counted for; nothing in other forms).
struct ValueElement
{
    std::string_view name;
    std::string_view attributes;
};

// What a value makes the host hold, as the players' allowances count it: its bytes, and for an
// image the players draw on (one without a picture of the host's) its pixels.
struct ValueHolding
{
    int64_t bytes = 0;
    bool image = false;
    int64_t pixels = 0;
};
// What a value part from a player does to what the value holds.
struct ValueHoldingChange
{
    bool malformed = false; // the part cannot be read: nothing is taken
    bool changes = true;    // false: a piece of a text whose rest is still to come
    ValueHolding after;     // what the value holds once the part is taken in
    int64_t length = -1;    // the value's own bytes as its sender sent them; -1: the part's
};

class CDataBaseValue
{
public:
    // node: the owning node, or nullptr for a free-standing value of a window control.
    explicit CDataBaseValue(CDataBaseNode* node) : m_node(node) {}
    virtual ~CDataBaseValue() = default;
    CDataBaseValue(const CDataBaseValue&) = delete;
    CDataBaseValue& operator=(const CDataBaseValue&) = delete;

    CDataBaseNode* GetNode() const { return m_node; }

    // The campaign file form: depth tabs, one element of that name with the attribute `type`
    // and the node's holding attributes (CPlayerHoldings), lines ending with CR LF. Some types
    // write nothing for an empty value.
    void WriteXml(std::string& out, std::string_view elementName, int depth) const;
    // The module and character file form: the same element with lines ending in LF.
    virtual void ExportXml(std::string& out, std::string_view elementName, int depth,
                           IDataBaseExportRecord* record) const;
    // Replaces the value from an element of a file of that version (major*1000+minor),
    // without notification.
    virtual void ReadXml(CDataNode& element, const CDataBaseImportInfo* import, int version) = 0;
    // What the last ReadXml did not take of its element: it is missing from the next save.
    virtual size_t PartsLeftOut() const { return 0; }
    // Appends the type's value part of a DATAR payload; false when the type has no value part
    // to give (the node is then announced without one).
    virtual bool AppendValuePart(CNetMessage& message) const = 0;
    // Replaces the value from the value part of a received DATAR, without notification.
    virtual void ApplyPayload(const uint8_t* data, size_t size) = 0;
    // ApplyPayload for a value part from that sender (nullptr: the host). False while the
    // value is still incomplete (a text that arrives in pieces) or was not taken.
    virtual bool ApplyPayloadFrom(const CNetUser* sender, const uint8_t* data, size_t size)
    {
        (void)sender;
        ApplyPayload(data, size);
        return true;
    }
    // What the value holds now (by default its value part).
    virtual ValueHolding Holding() const;
    // What this value part from the sender does to it (by default: it holds the part).
    virtual ValueHoldingChange HoldingAfter(const CNetUser* sender, const uint8_t* data, size_t size) const;
    // The value as it is now, measured as HoldingAfter measures a part that would make it so; -1
    // when HoldingAfter measures what Holding counts. Where HoldingAfter bounds what a part may
    // cost, a change is compared with the value by this: like with like.
    virtual int64_t HoldingAsPriced() const { return -1; }
    // Whether the value part from the sender would leave the value as it is (by default: it
    // is the part the value gives). A change the host refuses that changes nothing needs no
    // answer.
    virtual bool IsSameAs(const CNetUser* sender, const uint8_t* data, size_t size) const;
    // The sender's change was refused: what it sent of the value so far goes too.
    virtual void DropIncoming(const CNetUser* sender) { (void)sender; }
    // Host: the node was made for the sender's value part just handled. False when nothing of
    // it was taken nor is still to come, and the node is to go again; a value whose rest is to
    // come lets its node go itself when that rest is not taken.
    virtual bool KeepsNodeMadeFor(const CNetUser* sender)
    {
        (void)sender;
        return true;
    }
    // Host: whether the player's program was sent the value as it is now, on the connection it
    // has now, and keeps it to put back when the host announces the node to it.
    virtual bool SentAsItIs(const CNetUser& player) const
    {
        (void)player;
        return false;
    }
    // Client: the host announced the node: when this program sent a change of the value since
    // the host last sent it, the host did not take that change, and the value as the host last
    // sent it is put back. True when it was.
    virtual bool PutBackHostCopy() { return false; }
    // Host: whether the node's announcement alone would put back, in the player's program, a
    // value older than the host's (the host took a change the program sent since it last sent
    // the program the value): the value goes instead.
    virtual bool AnnouncementPutsBackOlder(const CNetUser& player) const
    {
        (void)player;
        return false;
    }
    // Host: a send of the value to the user (nullptr: every user) that would not tell the truth
    // yet (an image's picture digest is still being taken) is held back: true when the value took
    // it, to send itself once it can. The node is only announced meanwhile.
    virtual bool HoldBackSend(CNetUser* user)
    {
        (void)user;
        return false;
    }
    // Releases picture data before the node is deleted (image values only).
    virtual void ReleaseImageData() {}
    // Called after the value's DATAR went to one user (host; nullptr: every logged-in user)
    // or to the host (client): an image sends what goes with it (its tokens and pointers).
    virtual void OnValueSent(CNetUser* user) const { (void)user; }
    // Host: the user no longer holds the node (its copy was taken back); what went along
    // with the value goes again when the node is shared with the user once more.
    virtual void OnHolderRemoved(CNetUser* user) { (void)user; }

    // Tells the owning node that the value changed (CDataBaseNode::NotifyUpdated): 0, or -1
    // for a value without node.
    int NotifyChanged(bool fromNetwork);

protected:
    virtual void WriteElement(std::string& out, const ValueElement& element, int depth,
                              std::string_view lineEnd) const = 0;

    CDataBaseNode* m_node;
};

// The value object of a node type, or nullptr for a plain node and codes outside the table.
std::unique_ptr<CDataBaseValue> CreateDataBaseValue(unsigned type, CDataBaseNode* node);
// The value class of a type built above the database (the image value, which needs pictures
// and the network) plugs its maker in here; a type without a maker keeps the element it was
// read from unchanged (CKeptXmlValue), so that nothing of a file is lost.
using DataBaseValueMaker = std::unique_ptr<CDataBaseValue> (*)(CDataBaseNode* node);
void SetDataBaseValueMaker(unsigned type, DataBaseValueMaker maker);
DataBaseValueMaker GetDataBaseValueMaker(unsigned type);

// Helpers of the value writers.
void AppendTabs(std::string& out, int depth);
// The value written as "<name type="typename" attributes>" (after the tabs).
void AppendOpeningTag(std::string& out, const ValueElement& element, const char* typeName);
void AppendClosingTag(std::string& out, std::string_view elementName, std::string_view lineEnd);
