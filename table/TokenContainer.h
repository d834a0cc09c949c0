// The tokens placed on one picture: it makes and deletes them, hands out their ids, holds the
// picture's token lock (players may only propose moves) and scale lock, shares all of this
// with the token messages, and writes and reads the <tokens> element.
//
// A picture's image value is a token container: it derives from this class and supplies what
// the container cannot know itself (its node, its mask, its controls). Every container is in
// TokenContainers() while it exists; the messages find a picture's container there by node.
#pragma once

#include "ruleset/TokenPrototype.h"

#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class CDataBaseNode;
class CDataNode;
class CNetUser;
class CTokenInstance;
class CTokenInterface;

class CTokenContainer
{
public:
    // Tokens one picture may hold from players' requests before the addresses share it evenly,
    // and what they never pass.
    static constexpr size_t kMaxTokens = 1000;
    static constexpr size_t kMaxPlayersTokens = 2 * kMaxTokens;

    CTokenContainer();
    virtual ~CTokenContainer();
    CTokenContainer(const CTokenContainer&) = delete;
    CTokenContainer& operator=(const CTokenContainer&) = delete;

    // --- What the picture supplies
    // Something about the tokens changed: the controls that show them are redrawn.
    virtual void InvalidateControls() = 0;
    // 1 when a token standing at that point of the picture is visible to the players.
    virtual int IsVisibleAt(int x, int y) = 0;
    // Not 0 when the picture names a mask layer.
    virtual int HasMask() = 0;
    // The path of the picture's node, with "@" and the module for a node of a module tree.
    virtual std::string GetNodePath() const = 0;
    virtual CDataBaseNode* GetNode() const = 0;

    // --- Tokens
    using TokenList = std::list<std::unique_ptr<CTokenInstance>>;
    // Drawing order: the last is on top.
    const TokenList& Tokens() const { return m_tokens; }
    // On the host (or with local set) makes the token with the given id, or the next one for
    // -1; the host sends TOKAR to every user. A player's program sends TOKAQ and returns
    // nullptr: its token comes with the host's TOKAR. An id already used returns that token.
    CTokenInstance* AddToken(CTokenPrototype* prototype, int x, int y, int id, bool local);
    // On the host (or with local set) deletes the token (its onDelete fires); the host sends
    // TOKDR. A player's program only sends TOKDQ.
    void DeleteToken(int id, bool local);
    void DeleteAllTokens(bool local);
    CTokenInstance* FindToken(int id) const;
    // The highest id handed out or read so far.
    int GetNextId() const { return m_nextId; }
    // Puts the token last in the list (drawn on top).
    void MoveToTop(CTokenInstance* token);

    bool GetTokenLock() const { return m_tokenLock; }
    bool GetScaleLock() const { return m_scaleLock; }
    float GetLockedScale() const { return m_lockedScale; }
    // Stores the lock (a change clears every token's proposed move); the host sends TOKLR.
    void SetTokenLock(bool locked);
    // The host sends TOKSR.
    void SetScaleLock(bool locked, float scale);
    // Every token without a visibility lock follows the mask at its current position.
    void UpdateVisibility();

    // The host's whole announcement of the container to a user who joins (every user without
    // one): the locks, then each token with its full state, to that user only. Nobody's
    // proposed move is touched.
    void SendAllTokens(CNetUser* user);
    // On the host: a token the players no longer see leaves their programs (TOKDR), one they
    // see again comes back with its whole state. Players are never sent a hidden token.
    void ShowTokenToPlayers(CTokenInstance& token, bool shown);

    // --- The token layers of the image controls that show this container
    void NotifyTokenAdded(CTokenInstance* token);
    void AttachLayer(CTokenInterface* layer);
    void DetachLayer(CTokenInterface* layer);

    // --- The <tokens> element: the campaign file form (CR LF), which says which player placed
    // a token, and the export form (LF) of modules and character files, which names no player.
    void WriteXml(std::string& out, int indent) const;
    void ExportXml(std::string& out, int indent) const;
    // Tokens one element gives a picture at most: far above any table (the players together
    // hold kMaxPlayersTokens), so that only a file grown past all use is cut, not a campaign.
    static constexpr size_t kMaxFileTokens = 10 * kMaxPlayersTokens;
    // Reads the element (nothing without one); tokens naming unknown prototypes or lacking a
    // place or id are skipped. A token counts as the player's its <placedby> names; one without
    // (the game master's, and every token of a file older than that record) and every token of
    // a module count as the game master's. Token elements past kMaxFileTokens are left out
    // with a Database notice: returns how many, so that the caller keeps the file aside.
    size_t ReadXml(CDataNode* element, bool fromModule = false);
    // How many token elements of the element ReadXml leaves out.
    static size_t TokensLeftOut(const CDataNode* element);

    // One 30 ms movement step of every token: true when any moved.
    bool StepMoves();
    // After the prototype map was rebuilt: every token points at the prototype of its name,
    // or is deleted here when the name is gone.
    void RebindTokens();

    // While the container exists (a check for loops that run scripts).
    std::weak_ptr<int> Lifetime() const { return m_lifetime; }

private:
    void WriteElement(std::string& out, int indent, const char* lineEnd, bool namesPlayers) const;
    // AddToken past its look-up of the id.
    CTokenInstance* MakeToken(CTokenPrototype* prototype, int x, int y, int id, bool local);
    void SendLock(CNetUser* user) const;
    void SendScaleLock(CNetUser* user) const;
    void SendTokenAdded(const CTokenInstance& token, CNetUser* user) const;
    void SendTokenDeleted(int id) const;

    int m_nextId = 0;
    TokenList m_tokens;
    bool m_tokenLock = false;
    bool m_scaleLock = false;
    float m_lockedScale = 1.0f;
    std::vector<CTokenInterface*> m_layers;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

// Every token container in existence, in the order they were made.
const std::vector<CTokenContainer*>& TokenContainers();
// The container of a picture node, or nullptr.
CTokenContainer* FindTokenContainer(const CDataBaseNode* node);
// The container of the picture a message's node path names, or nullptr.
CTokenContainer* FindTokenContainer(const std::string& nodePath);

// After the prototype map was rebuilt (a reload): RebindTokens on every container.
void RebindAllTokens();
// The 30 ms movement tick of every container; each container whose tokens moved has its
// controls redrawn once.
void AnimateTokenMoves();
