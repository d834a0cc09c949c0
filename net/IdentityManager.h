// Every identity at the table: who owns it, which one each user speaks as, its label, colour
// and character node, who has the turn, and the users' chat states. The host grants
// identities and keeps every program in step with the identity messages.
#pragma once

#include "database/DataBaseNodeObserver.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CDataBaseNode;
class CNetMessage;
class CNetUser;

// An identity of the local user, made when the host grants one.
struct CIdentity
{
    static constexpr const char* kUnnamed = "(Unnamed)";
    std::string id;    // at most 119 characters
    std::string label; // at most 119 characters; kUnnamed for an empty one
    std::string mood;  // at most 99 characters
    std::string chatFont = "chatfont";
};

// One identity known to this program, whoever owns it.
struct IdentityRecord
{
    std::string id;
    std::string label;
    std::string owner;
    uint32_t colour = 0xFFFFFFFF;
    bool current = false;
    CDataBaseNode* node = nullptr;
    CDataBaseNode* labelNode = nullptr;
};

enum UserState
{
    UserActive = 0,
    UserTyping = 1,
    UserIdle = 2,
};

// Results of an identity request.
enum IdentityGrant
{
    IdentityGranted = 0,
    IdentityInUse = 1,      // another user's current identity
    IdentityOwnedElsewhere = 2, // also: not a plain name, the root, or too many
};

class CIdentityManager : public IDataBaseNodeObserver
{
public:
    static constexpr size_t kMaxIdLength = 119;
    static constexpr size_t kMaxLabelLength = 119;
    // Identities one user may hold at once.
    static constexpr size_t kMaxIdentitiesPerUser = 64;

    // What scripts and other parts hear (the script package plugs in here).
    struct Events
    {
        std::function<void(const std::string& id, const std::string& owner, bool active)> activation;
        std::function<void(const std::string& id, const std::string& owner, const std::string& what,
                           const std::string& value)>
            stateChange;
        std::function<void(const std::string& user, int state)> userState;
        // Host: a user logged in (true) or left (false).
        std::function<void(const std::string& user, bool loggedIn)> login;
        // Client: the host answered an identity request (after the grant is recorded).
        std::function<void(bool granted, const std::string& requested, const std::string& id)> reply;
        // An identity is known here: its portraits are built, without a file until one comes.
        std::function<void(const std::string& id)> needsPortrait;
        // Client: one IDLSR entry (an empty name ends the list).
        std::function<void(int32_t tag, const std::string& name, const std::string& text)> listEntry;
        // The identity the local user speaks as, or its name, is about to change; it has changed;
        // its name has changed (the hot keys of the old one are saved, then the new one's read).
        std::function<void()> activeChanging;
        std::function<void()> activeChanged;
        std::function<void()> activeRenamed;
        // An identity's colour changed (the rings of the tokens it targets follow it).
        std::function<void(const std::string& id)> colourChanged;
        // The colour an identity already has at the table when it is added (its pointers'
        // colour, from the campaign file or a message); nothing when it has none yet.
        std::function<std::optional<uint32_t>(const std::string& id)> knownColour;
        // An identity was added or removed here, or (deleted) its character node went: the
        // tokens it controls follow it.
        std::function<void(const std::string& id, bool deleted)> ownership;
    };

    CIdentityManager();
    ~CIdentityManager() override;

    void AddIdentity(const std::string& id, const std::string& owner, uint8_t flag);
    void RemoveIdentity(const std::string& id);
    void RemoveUserIdentities(const std::string& user);
    void SetCurrentIdentityOfUser(const std::string& id, const std::string& user);
    void SetIdentityLabel(const std::string& id, const std::string* label);
    void SetIdentityColor(uint32_t colour, const std::string& id);
    void SetTurn(const std::string& id);
    void SetUserState(const std::string& user, int state, bool fromNetwork);
    void BindIdentityNode(const std::string& id, const std::string& parentPath, const std::string& labelPath);
    void SendIdentitiesToUser(CNetUser* user);
    // Client: IDENQ on the host connection.
    void SendIdentityRequest(const std::string& id, const std::string& parentPath, const std::string& labelPath,
                             int32_t flags);
    // Client: the IDENR handler.
    void OnIdentityReply(int32_t result, const std::string& requested, const std::string& granted, int32_t flags);
    // Host: the IDLSQ answer: the children of an identity parent that the user owns or nobody
    // owns, each with the text at the field path below it, then the end entry (alone for any
    // other node, or a field path that leaves the child).
    void SendIdentityList(CNetUser* user, int32_t tag, const std::string& parentPath, const std::string& fieldPath);
    // Host: the IDENQ handler's decision and its messages; the result. A player takes or
    // makes a character only as a child of an identity parent (CPlayerNodeAccess), with a
    // label inside it; every other request is refused with 2 and logged.
    int GrantIdentity(CNetUser* requester, const std::string& requested, const std::string& parentPath,
                      const std::string& labelPath, int32_t flags);

    IdentityRecord* FindIdentity(const std::string& id);
    const std::vector<IdentityRecord>& Records() const { return m_records; }
    const IdentityRecord* TurnHolder() const { return m_turn.empty() ? nullptr : FindConst(m_turn); }

    // The local user's identities and the one it speaks as (none on the host).
    const std::vector<std::unique_ptr<CIdentity>>& LocalIdentities() const { return m_local; }
    CIdentity* CurrentIdentity() const { return m_currentLocal; }
    bool SetActiveIdentity(const std::string& id);

    Events& GetEvents() { return m_events; }
    // Stops observing every record's node and label node (the client's characters are saved).
    void StopObservingNodes();
    // Empties every list (at exit and between sessions).
    void Clear();

    // An identity id is a plain child name: not empty, at most 119 characters, no path
    // characters, no control characters.
    static bool IsPlainId(const std::string& id);

    void OnNodeUpdated(CDataBaseNode* node) override;
    void OnNodeDeleted(CDataBaseNode* node) override;

private:
    const IdentityRecord* FindConst(const std::string& id) const;
    void Unobserve(IdentityRecord& record);
    void RemoveLocalIdentity(const std::string& id);
    void SetCurrentLocal(CIdentity* identity);
    size_t CountOwnedBy(const std::string& user) const;
    // Why the host refuses the request; nullptr when it may be granted.
    const char* GrantRefusal(CNetUser* requester, const std::string& key, CDataBaseNode* parent,
                             const std::string& labelPath) const;

    std::vector<IdentityRecord> m_records;
    std::vector<std::unique_ptr<CIdentity>> m_local;
    CIdentity* m_currentLocal = nullptr;
    std::string m_turn;
    struct Pending
    {
        std::string parentPath;
        std::string labelPath;
    };
    std::vector<std::pair<std::string, Pending>> m_pending;
    Events m_events;
};

// The one identity manager of the program.
CIdentityManager& IdentityManager();

class INetSessionObserver;
// Plugs the identity messages into the message table.
void RegisterIdentityHandlers();
// What the host's network manager tells the identities: a user who leaves loses them all.
INetSessionObserver& IdentitySessionObserver();
