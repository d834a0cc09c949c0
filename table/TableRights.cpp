// What a player may change on the table, as the host decides it.
#include "table/TableRights.h"

#include "database/DataBaseNode.h"
#include "net/IdentityManager.h"
#include "net/NetUser.h"
#include "net/ProgramMode.h"
#include "ruleset/TokenPrototype.h"
#include "table/PointerContainer.h"
#include "table/PointerInstance.h"
#include "table/TableNetwork.h"
#include "table/TokenContainer.h"
#include "table/TokenInstance.h"

const char* TokenContainerRefusal(const CTokenContainer& container, const CNetUser* user)
{
    const CDataBaseNode* node = container.GetNode();
    if (!node || !user)
        return "the picture is not there";
    if (!MaySeePicture(node, user))
        return "the picture was not shared with the player";
    return nullptr;
}

const char* TokenPrototypeRefusal(const CTokenPrototype& prototype, const CNetUser*)
{
    // Portraits and module pictures are every user's to place; the host's own folders are not.
    if (prototype.SourceKind() == TokenHostOnly && !prototype.Hidden() && prototype.ModuleName().empty())
        return "the picture is the game master's";
    return nullptr;
}

namespace
{
bool IsUsersToken(const CTokenInstance& token, const CNetUser* user)
{
    return user && (token.GetPlacedBy() == user || IsUsersOwnId(token.GetOwnerIdentity(), user));
}
} // namespace

const char* TokenShareRefusal(const CTokenContainer& container, const CNetUser* user)
{
    size_t own = 0, players = 0;
    for (const auto& token : container.Tokens())
    {
        own += IsUsersToken(*token, user);
        players += token->GetPlacedBy() != nullptr;
    }
    if (own >= kPlayerTokensPerPicture)
        return "the player has as many tokens on the picture as it may";
    if (players >= CTokenContainer::kMaxTokens)
        return "the players have as many tokens on the picture as they may";
    return nullptr;
}

const char* TokenDeleteRefusal(const CTokenInstance& token, const CNetUser* user)
{
    const CTokenContainer* container = token.GetContainer();
    if (container && IsUsersToken(token, user))
        return container->GetTokenLock() ? "the picture's tokens are locked" : nullptr;
    return TokenChangeRefusal(token, user);
}

const char* PointerShareRefusal(const CPointerContainer& container, const CNetUser* user)
{
    size_t own = 0, players = 0;
    for (const auto& pointer : container.Pointers())
    {
        own += IsUsersOwnId(pointer->owner, user);
        players += !pointer->owner.empty();
    }
    if (own >= kPlayerPointersPerPicture)
        return "the player has as many pointers on the picture as it may";
    if (players >= CPointerContainer::kMaxPointers)
        return "the players have as many pointers on the picture as they may";
    return nullptr;
}

bool IsHeldByAny(const CDataBaseNode& node, const std::vector<const CNetUser*>& users)
{
    for (const CNetUser* user : users)
        if (MaySeePicture(&node, user))
            return true;
    return false;
}

bool IsUsersOwnId(const std::string& id, const CNetUser* user)
{
    if (!user || id.empty())
        return false;
    if (id == user->GetName())
        return true;
    const IdentityRecord* record = IdentityManager().FindIdentity(id);
    return record && record->owner == user->GetName();
}

const char* TokenChangeRefusal(const CTokenInstance& token, const CNetUser* user)
{
    const CTokenContainer* container = token.GetContainer();
    if (!container || !token.IsVisible())
        return "the token is not there";
    if (container->GetTokenLock())
        return "the picture's tokens are locked";
    if (!IsUsersOwnId(token.GetOwnerIdentity(), user) && !token.IsModifiable())
        return "the token is not the player's to change";
    return nullptr;
}

const char* TokenUpdateRefusal(const CTokenInstance& token, TokenUpdate& update, const CNetUser* user)
{
    const CTokenContainer* container = token.GetContainer();
    if (!container || !token.IsVisible())
        return "the token is not there";
    if (update.Has(TokenUpdateState))
        return "only the game master changes a token's flags";
    const bool controls = IsUsersOwnId(token.GetOwnerIdentity(), user) || token.IsModifiable();
    if (update.Has(TokenUpdatePosition))
    {
        if (!controls)
            return "the token is not the player's to change";
        if (container->GetTokenLock())
        {
            // On a locked picture a player only proposes a path.
            if (!(update.position == token.GetPosition()))
                return "the picture's tokens are locked";
            update.path = token.GetMovementPath();
        }
    }
    if (update.flags & (TokenUpdateOrientation | TokenUpdateScale | TokenUpdateName))
        if (const char* why = TokenChangeRefusal(token, user))
            return why;
    if (update.Has(TokenUpdateTargets))
    {
        if (!token.IsTargetable())
            return "the token cannot be targeted";
        for (const auto& [id, flag] : update.targets)
            if (!IsUsersOwnId(id, user))
                return "a player targets only as its own identities";
    }
    // A player has no underlays to give: the part is not taken.
    update.hasUnderlays = false;
    return nullptr;
}

bool MayChangeTokenHere(const CTokenInstance& token)
{
    return ActsAsHost() || token.IsModifiable();
}

bool MayChangeTokensHere(const CTokenContainer& container)
{
    return ActsAsHost() || !container.GetTokenLock();
}

bool MayPlaceTokensHere(bool sharableWindow)
{
    return ActsAsHost() || sharableWindow;
}
