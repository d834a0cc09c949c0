// The pointers of one picture: it adds, moves and removes them, shares them with PNTRQ,
// PNTRR, PNTDQ and PNTDR, and writes and reads the <pointers> element. A picture's image
// value is a pointer container (as it is a token container); every container is in
// PointerContainers() while it exists.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

class CDataBaseNode;
class CDataNode;
class CNetMessage;
class CNetUser;
class CPointerInstance;
class CPointerInterface;

class CPointerContainer
{
public:
    // Pointers the game master may have on one picture, and the players together; a picture
    // holds at most both.
    static constexpr size_t kMaxPointers = 1000;
    static constexpr size_t kMaxHeldPointers = 2 * kMaxPointers;
    // The id of each owner's quick pointer; pointers drawn from the menu start above it.
    static constexpr int32_t kQuickPointerId = 0;
    static constexpr int32_t kFirstMenuPointerId = 1;

    CPointerContainer();
    virtual ~CPointerContainer();
    CPointerContainer(const CPointerContainer&) = delete;
    CPointerContainer& operator=(const CPointerContainer&) = delete;

    CPointerContainer* GetPointerContainer() { return this; }
    // The path of the picture's node, with "@" and the module for a node of a module tree.
    virtual std::string GetNodePath() const = 0;
    virtual CDataBaseNode* GetNode() const = 0;

    void AddInterface(CPointerInterface* layer);
    void RemoveInterface(CPointerInterface* layer);

    // Drawing order, oldest first.
    const std::list<std::unique_ptr<CPointerInstance>>& Pointers() const { return m_pointers; }
    CPointerInstance* FindPointer(const std::string& owner, int32_t id) const;
    // Replaces the start, end and type of the owner's pointer of that id (its custom type
    // stays), or appends a new one. Nothing is sent. nullptr when a new pointer would pass
    // kMaxHeldPointers.
    CPointerInstance* AddOrUpdatePointer(const std::string& owner, int32_t id, int32_t startX, int32_t startY,
                                         int32_t endX, int32_t endY, int32_t type,
                                         const std::string& customType);
    // The user's own removal: the layers are told, the removal is sent, the pointer goes.
    void RemovePointer(const std::string& owner, int32_t id);
    // A removal from a message: nothing is sent.
    void RemovePointerQuietly(const std::string& owner, int32_t id);
    // Every pointer (on a player's program only its current identity's), each removal sent
    // unless noSend; nothing on a player's program without a current identity.
    void RemoveAllPointers(bool noSend);

    // The id for the next pointer drawn from the menu.
    int32_t GetNextPointerId() const { return m_nextId; }
    int32_t TakeNextPointerId() { return m_nextId++; }
    // The id of a new pointer the owner draws from the menu: the next one that none of the
    // owner's pointers has (one it drew before this program knew it as its own keeps its place).
    int32_t TakeFreePointerId(const std::string& owner);
    // A received pointer of the local user's identities is not given its id again.
    void NoteUsedId(int32_t id);

    // PNTRR to the user (every user without one) from the host, PNTRQ to the host from a
    // player's program.
    void SendPointer(CNetUser* user, const CPointerInstance& pointer) const;
    void SendPointerDelete(CNetUser* user, const CPointerInstance& pointer) const;
    void SendContainerPointers(CNetUser* user) const;

    // The <pointers> element: the campaign file form (CR LF) and the export form (LF).
    void WritePointersXml(std::string& out, int depth) const;
    void ExportPointersXml(std::string& out, int depth) const;
    // Reads a <pointers> element (nothing changes without one).
    void ReadPointersXml(CDataNode* element);

private:
    // Only the controls that show the picture are redrawn.
    void RedrawLayers() const;
    void WriteElement(std::string& out, int depth, const char* lineEnd) const;
    void Remove(std::list<std::unique_ptr<CPointerInstance>>::iterator it, bool send);

    int32_t m_nextId = kFirstMenuPointerId;
    std::list<std::unique_ptr<CPointerInstance>> m_pointers;
    std::vector<CPointerInterface*> m_layers;
};

// Every pointer container in existence, in the order they were made.
const std::vector<CPointerContainer*>& PointerContainers();
CPointerContainer* FindPointerContainer(const CDataBaseNode* node);
CPointerContainer* FindPointerContainer(const std::string& nodePath);
// For a user who joins: every pointer of every picture, then every owner's colour.
void SendAllPointers(CNetUser* user);
