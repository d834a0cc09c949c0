// The tokens of one picture, their ids and locks, and the messages that share them.
#include "table/TokenContainer.h"

#include "database/DataBaseNode.h"
#include "net/NetMessage.h"
#include "platform/ConsoleLog.h"
#include "table/TableNetwork.h"
#include "table/TokenEventScope.h"
#include "table/TokenInstance.h"
#include "table/TokenInterface.h"

#include <algorithm>

namespace
{
// Never destroyed: containers that outlive the program's statics still find it.
std::vector<CTokenContainer*>& Containers()
{
    // The list is reached only through this function, so a container made while other statics are
    // still being set up also finds it ready.
    static auto* containers = new std::vector<CTokenContainer*>();
    return *containers;
}
} // namespace

const std::vector<CTokenContainer*>& TokenContainers()
{
    return Containers();
}

// Searches by node pointer, in the order the containers were made. A null node returns nullptr
// without walking the list, so a path that names no picture also ends in nullptr.
CTokenContainer* FindTokenContainer(const CDataBaseNode* node)
{
    if (!node)
        return nullptr;
    for (CTokenContainer* container : Containers())
        if (container->GetNode() == node)
            return container;
    return nullptr;
}

CTokenContainer* FindTokenContainer(const std::string& nodePath)
{
    return FindTokenContainer(FindPictureNode(nodePath));
}

CTokenContainer::CTokenContainer()
{
    // The constructor registers the container, so FindTokenContainer finds the picture as soon as
    // it exists. The list keeps the order in which containers were made.
    Containers().push_back(this);
}

CTokenContainer::~CTokenContainer()
{
    auto& containers = Containers();
    // The container leaves the registry before its layers and tokens are released, so a message
    // handled during teardown no longer finds it by node.
    containers.erase(std::remove(containers.begin(), containers.end(), this), containers.end());
    // Each attached layer is told before the tokens go.
    for (CTokenInterface* layer : m_layers)
        layer->ContainerGone();
    // The picture deletes its tokens (with their events) before it goes; what is left is
    // only let go, and kept while an event that holds it still runs.
    TokenList tokens = std::move(m_tokens);
    // The loop walks a local list taken out of the member, so scripts run by a disposal cannot
    // change the list being walked.
    for (auto& token : tokens)
    {
        token->MarkDeleted(false);
        CTokenEventScope::Dispose(std::move(token));
    }
}

// Returns the first token in drawing order with that id, or nullptr.
CTokenInstance* CTokenContainer::FindToken(int id) const
{
    for (const auto& token : m_tokens)
        if (token->GetId() == id)
            return token.get();
    return nullptr;
}

// Splice relinks the node at the end without copying it, so the token's pointer and every other
// iterator stay valid. A token that is not held here changes nothing.
void CTokenContainer::MoveToTop(CTokenInstance* token)
{
    auto it =
        std::find_if(m_tokens.begin(), m_tokens.end(), [&](const auto& held) { return held.get() == token; });
    if (it != m_tokens.end())
        m_tokens.splice(m_tokens.end(), m_tokens, it);
}

// An explicit id that is already held returns that token unchanged, whatever the prototype and
// position are. An id of -1 always goes on to make a new token.
CTokenInstance* CTokenContainer::AddToken(CTokenPrototype* prototype, int x, int y, int id, bool local)
{
    if (id != -1)
        if (CTokenInstance* existing = FindToken(id))
            return existing;
    return MakeToken(prototype, x, y, id, local);
}

CTokenInstance* CTokenContainer::MakeToken(CTokenPrototype* prototype, int x, int y, int id, bool local)
{
    // Rejects a null prototype, ids below -1, and coordinates that CTokenInstance does not accept,
    // before any message or token is made.
    if (!prototype || id < -1 || !CTokenInstance::IsSaneCoordinate(x) || !CTokenInstance::IsSaneCoordinate(y))
        return nullptr;
    // A player's program sends only the path, prototype name and position, with no id. It gets no
    // token now: the token comes later with the host's TOKAR.
    if (!local && TableAsksHost())
    {
        CNetMessage request("TOKAQ");
        request.WriteStdString(GetNodePath());
        request.WriteStdString(prototype->Name());
        request.WriteInt(x);
        request.WriteInt(y);
        // A message that went bad while it was being written is dropped, not sent.
        if (!request.IsBad())
            SendPictureMessage(request, GetNode(), nullptr);
        return nullptr;
    }
    // A layer told of the token may run scripts that delete it, or the picture.
    CTokenEventScope scope;
    // The list owns the token. The raw pointer stays usable only while the token is still held.
    auto made = std::make_unique<CTokenInstance>(prototype, this, x, y);
    CTokenInstance* token = made.get();
    // Choosing the id: with -1 and a counter of 7 the token gets 8. An explicit 12 with a counter
    // of 7 raises the counter to 12, so the next -1 gets 13.
    if (id == -1)
        id = ++m_nextId;
    else if (id > m_nextId)
        m_nextId = id;
    token->SetId(id);
    token->SetVisibility(IsVisibleAt(x, y) != 0, false, true);
    m_tokens.push_back(std::move(made));
    InvalidateControls();
    // The weak pointer expires when the container is destroyed. The check after the layer
    // notification relies on this.
    auto alive = Lifetime();
    const bool announce = !local && TableTellsUsers();
    // On the host, changes that layer scripts make to the new token are held back. Players then
    // get TOKAR first, followed by one update that carries everything collected.
    if (announce)
        token->HoldUpdates();
    NotifyTokenAdded(token);
    // If scripts deleted the picture or the token, the raw pointers can no longer be used, so
    // nothing is sent and nullptr is returned.
    if (alive.expired() || token->IsDeleted())
        return nullptr;
    const int32_t changed = token->ReleaseHeldUpdates();
    if (local)
        return token;
    // Players never get a hidden token. ShowTokenToPlayers sends it when it becomes visible.
    if (token->IsVisible())
        SendTokenAdded(*token, nullptr);
    if (announce && changed)
        token->SendUpdate(changed, nullptr);
    return token;
}

void CTokenContainer::SendTokenAdded(const CTokenInstance& token, CNetUser* user) const
{
    // TOKAR fields in order: path, id, prototype name, x, y, and source kind (TokenHostOnly when
    // the token has no prototype). A null user addresses every user.
    CNetMessage added("TOKAR");
    added.WriteStdString(GetNodePath());
    added.WriteInt(token.GetId());
    added.WriteStdString(token.GetPrototypeName());
    added.WriteInt(token.GetPosition().x);
    added.WriteInt(token.GetPosition().y);
    added.WriteInt(token.GetPrototype() ? token.GetPrototype()->SourceKind() : TokenHostOnly);
    if (!added.IsBad())
        SendPictureMessage(added, GetNode(), user);
}

void CTokenContainer::SendTokenDeleted(int id) const
{
    // A player's program asks with TOKDQ and the host reports with TOKDR. Both carry only the path
    // and the id.
    CNetMessage message(TableAsksHost() ? "TOKDQ" : "TOKDR");
    message.WriteStdString(GetNodePath());
    message.WriteInt(id);
    if (!message.IsBad())
        SendPictureMessage(message, GetNode(), nullptr);
}

void CTokenContainer::ShowTokenToPlayers(CTokenInstance& token, bool shown)
{
    // Only the host sends, and only for the token this container holds under that id. Another
    // object that carries the same id is ignored.
    if (!TableTellsUsers() || FindToken(token.GetId()) != &token)
        return;
    if (!shown)
    {
        SendTokenDeleted(token.GetId());
        return;
    }
    SendTokenAdded(token, nullptr);
    // A token shown again goes out whole, because players dropped it and every change made while
    // it was hidden.
    token.SendUpdate(TokenUpdateAll, nullptr);
}

void CTokenContainer::DeleteToken(int id, bool local)
{
    // The host, or a local call, deletes here. A player's program skips the block and only sends
    // TOKDQ.
    if (local || TableDecidesHere())
    {
        InvalidateControls();
        auto it = std::find_if(m_tokens.begin(), m_tokens.end(),
                               [&](const auto& held) { return held->GetId() == id; });
        if (it == m_tokens.end())
            return;
        CTokenEventScope scope;
        // The token leaves the list before its onDelete runs, so scripts no longer find it by id
        // and cannot delete it a second time.
        std::unique_ptr<CTokenInstance> token = std::move(*it);
        m_tokens.erase(it);
        // Visibility is read before disposal, while the token surely still exists.
        const bool shown = token->IsVisible();
        auto alive = Lifetime();
        token->MarkDeleted(true);
        CTokenEventScope::Dispose(std::move(token));
        // onDelete may have deleted the picture itself; a hidden token the players never had.
        if (local || alive.expired() || !shown)
            return;
    }
    SendTokenDeleted(id);
}

void CTokenContainer::DeleteAllTokens(bool local)
{
    // The ids are collected first because each deletion runs scripts that can change m_tokens. An
    // id already gone by its turn finds nothing in DeleteToken.
    std::vector<int> ids;
    for (const auto& token : m_tokens)
        ids.push_back(token->GetId());
    auto alive = Lifetime();
    for (int id : ids)
    {
        if (alive.expired())
            return;
        DeleteToken(id, local);
    }
}

void CTokenContainer::SetTokenLock(bool locked)
{
    // Proposals belong to one state of the lock: they go when it changes, not when it is
    // only told again.
    if (locked != m_tokenLock)
        for (const auto& token : m_tokens)
            token->ClearPendingMove();
    // The lock is stored, and on the host sent, even when it did not change.
    m_tokenLock = locked;
    if (TableTellsUsers())
        SendLock(nullptr);
}

void CTokenContainer::SetScaleLock(bool locked, float scale)
{
    // Only a locking scale is checked. Unlocking stores the scale as given.
    if (locked && !CTokenInstance::IsSaneScale(scale))
        return;
    m_scaleLock = locked;
    m_lockedScale = scale;
    if (TableTellsUsers())
        SendScaleLock(nullptr);
}

void CTokenContainer::SendLock(CNetUser* user) const
{
    CNetMessage message("TOKLR");
    message.WriteStdString(GetNodePath());
    message.WriteInt(m_tokenLock ? 1 : 0);
    if (!message.IsBad())
        SendPictureMessage(message, GetNode(), user);
}

void CTokenContainer::SendScaleLock(CNetUser* user) const
{
    CNetMessage message("TOKSR");
    message.WriteStdString(GetNodePath());
    message.WriteInt(m_scaleLock ? 1 : 0);
    // The scale travels even while the lock is off.
    message.WriteFloat(m_lockedScale);
    if (!message.IsBad())
        SendPictureMessage(message, GetNode(), user);
}

void CTokenContainer::UpdateVisibility()
{
    // A token with a visibility lock keeps its state. The others are checked against the mask at
    // their current position.
    for (const auto& token : m_tokens)
        if (!token->IsVisibilityLocked())
        {
            TokenPoint at = token->GetCurrentPosition();
            token->SetVisibility(IsVisibleAt(at.x, at.y) != 0, false, true);
        }
}

void CTokenContainer::SendAllTokens(CNetUser* user)
{
    // A null user passes the check and the announcement goes to everyone. A named user who may not
    // see the picture gets nothing.
    if (!TableTellsUsers() || (user && !MaySeePicture(GetNode(), user)))
        return;
    // The locks first, to the one who joins only: the others have them, and a lock that
    // arrived after the tokens would clear the proposals that came with them.
    SendScaleLock(user);
    SendLock(user);
    for (const auto& token : m_tokens)
    {
        if (!token->IsVisible())
            continue;
        SendTokenAdded(*token, user);
        token->SendUpdate(TokenUpdateAll, user);
    }
}

void CTokenContainer::NotifyTokenAdded(CTokenInstance* token)
{
    auto alive = Lifetime();
    // The loop walks a copy because a layer's script may attach or detach layers. Each layer is
    // checked against the live list, so a detached one is not called.
    for (CTokenInterface* layer : std::vector<CTokenInterface*>(m_layers))
    {
        if (alive.expired() || token->IsDeleted())
            return;
        if (std::find(m_layers.begin(), m_layers.end(), layer) != m_layers.end())
            layer->FireOnTokenAdded(*token);
    }
}

void CTokenContainer::AttachLayer(CTokenInterface* layer)
{
    // Null and duplicate layers are ignored, so each layer hears of each new token once.
    if (layer && std::find(m_layers.begin(), m_layers.end(), layer) == m_layers.end())
        m_layers.push_back(layer);
}

void CTokenContainer::DetachLayer(CTokenInterface* layer)
{
    m_layers.erase(std::remove(m_layers.begin(), m_layers.end(), layer), m_layers.end());
}

bool CTokenContainer::StepMoves()
{
    bool moved = false;
    // StepMove comes before the ||, so every token steps even after one has already moved.
    for (const auto& token : m_tokens)
        moved = token->StepMove() || moved;
    return moved;
}

void CTokenContainer::RebindTokens()
{
    // Ids whose prototype is gone are deleted after the loop, since deleting inside it would
    // change the list being walked.
    std::vector<int> gone;
    for (const auto& token : m_tokens)
    {
        // A module's picture that the reload let go of is read from its archive again.
        if (CTokenPrototypeRef prototype = AcquireTokenPrototype(token->GetPrototypeName()))
            token->Rebind(prototype.Get());
        else
            gone.push_back(token->GetId());
    }
    auto alive = Lifetime();
    for (int id : gone)
    {
        if (alive.expired())
            return;
        // Local: this program only. Neither TOKDR nor TOKDQ is sent.
        DeleteToken(id, true);
    }
}

void RebindAllTokens()
{
    // The loop walks a copy of the registry and skips any container that has left it, since
    // deletions in one container can destroy another.
    for (CTokenContainer* container : std::vector<CTokenContainer*>(Containers()))
    {
        // A token's onDelete may have deleted another picture meanwhile.
        if (std::find(Containers().begin(), Containers().end(), container) == Containers().end())
            continue;
        container->RebindTokens();
    }
}

void AnimateTokenMoves()
{
    // A container redraws at most once per tick, and only when one of its tokens moved.
    for (CTokenContainer* container : Containers())
        if (container->StepMoves())
            container->InvalidateControls();
}
