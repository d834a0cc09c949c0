// What a player may change on the table, as the host decides it.
#include "table/TableRights.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/PlayerNodeAccess.h"
#include "net/IdentityManager.h"
#include "net/NetUser.h"
#include "net/ProgramMode.h"
#include "net/SharedAllowance.h"
#include "ruleset/TokenPrototype.h"
#include "table/PointerContainer.h"
#include "table/PointerInstance.h"
#include "table/TableNetwork.h"
#include "table/TokenContainer.h"
#include "table/TokenInstance.h"

#include <cstring>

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

namespace
{
// The user whose identity (or name) the id is; nullptr when no user answers for it. A
// character whose player has left is still that player's: its record's owner says whose.
const CNetUser* UserOfId(const std::string& id)
{
    if (id.empty())
        return nullptr;
    if (const IdentityRecord* record = IdentityManager().FindIdentity(id); record && !record->owner.empty())
        return FindKnownUser(record->owner);
    for (const std::string& path : CPlayerNodeAccess::IdentityParents())
        if (const CDataBaseNode* parent = CampaignRoot().FindNode(path, false))
            if (const CDataBaseNode* character = parent->GetChildByKey(id); character && character->GetOwner())
                return character->GetOwner();
    return FindKnownUser(id);
}

// Why the user may not place one more thing on the picture where players placed these (by
// the player that placed each, nullptr when no name answers for it): a share per name, the
// names of one address a few names' worth, and the players together the picture's limit,
// shared evenly by the addresses once it is reached, up to hard in all.
// The picture's owner (a player the game master gave it to) keeps its share whatever the
// others placed.
CSharedAllowance::SWhy ShareRefusal(const CDataBaseNode* picture, const std::vector<const CNetUser*>& placedBy,
                                   const CNetUser* user, int64_t perName, int64_t allPlayers, int64_t hard,
                                   const CSharedAllowance::SWhy why[3])
{
    const CNetUser* owner = picture ? picture->GetOwner() : nullptr;
    const int64_t others = owner ? perName : 0;
    CSharedAllowance placed(CSharedAllowance::PerName(perName, allPlayers - others, hard - others));
    int64_t owners = 0;
    for (const CNetUser* by : placedBy)
    {
        if (owner && by == owner)
            ++owners;
        else if (by)
            placed.Add(by, 1);
        else
            placed.AddUnnamed(1);
    }
    if (user && user == owner)
        return owners >= perName ? why[0] : CSharedAllowance::SWhy();
    return CSharedAllowance::Worded(placed.Exceeded(user, 1), why);
}
} // namespace

CSharedAllowance::SWhy TokenShareRefusal(const CTokenContainer& container, const CNetUser* user)
{
    static const CSharedAllowance::SWhy kWhy[3] = {
        {"the player has as many tokens on the picture as it may", "you have as many tokens on the picture as you may"},
        {"the players of the player's address have as many tokens on the picture as they may",
         "the players of your address have as many tokens on the picture as they may"},
        {"the players have as many tokens on the picture as they may"},
    };
    std::vector<const CNetUser*> placedBy;
    for (const auto& token : container.Tokens())
        if (token->IsPlacedByPlayer())
            placedBy.push_back(token->GetPlacedBy());
    return ShareRefusal(container.GetNode(), placedBy, user, kPlayerTokensPerPicture,
                        CTokenContainer::kMaxTokens, CTokenContainer::kMaxPlayersTokens, kWhy);
}

const char* TokenDeleteRefusal(const CTokenInstance& token, const CNetUser* user)
{
    const CTokenContainer* container = token.GetContainer();
    if (container && IsUsersToken(token, user))
        return container->GetTokenLock() ? "the picture's tokens are locked" : nullptr;
    return TokenChangeRefusal(token, user);
}

CSharedAllowance::SWhy PointerShareRefusal(const CPointerContainer& container, const CNetUser* user)
{
    static const CSharedAllowance::SWhy kWhy[3] = {
        {"the player has as many pointers on the picture as it may",
         "you have as many pointers on the picture as you may"},
        {"the players of the player's address have as many pointers on the picture as they may",
         "the players of your address have as many pointers on the picture as they may"},
        {"the players have as many pointers on the picture as they may"},
    };
    // A player's pointers carry one of its identities as their owner; the host's none.
    std::vector<const CNetUser*> placedBy;
    for (const auto& pointer : container.Pointers())
        if (!pointer->owner.empty())
            placedBy.push_back(UserOfId(pointer->owner));
    // The picture holds the game master's pointers besides: the players' never pass their limit.
    return ShareRefusal(container.GetNode(), placedBy, user, kPlayerPointersPerPicture,
                        CPointerContainer::kMaxPointers, CPointerContainer::kMaxPointers, kWhy);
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
    return ActsAsHost() || (token.IsVisible() && token.IsModifiable());
}

bool MayChangeTokensHere(const CTokenContainer& container)
{
    return ActsAsHost() || !container.GetTokenLock();
}

bool MayPlaceTokensHere(bool sharableWindow)
{
    return ActsAsHost() || sharableWindow;
}
