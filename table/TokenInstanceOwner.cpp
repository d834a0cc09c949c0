// Who controls a token besides the game master: its owner identity, and the modifiable bit
// each user is told.
#include "table/TokenInstance.h"

#include "table/TableNetwork.h"
#include "table/TableRights.h"

#include <utility>

void CTokenInstance::SetOwner(const std::string& id, bool local)
{
    const std::string owner = id.substr(0, kMaxIdentityLength);
    if (m_deleted || owner == m_ownerIdentity)
        return;
    m_ownerIdentity = owner;
    // A modifiable token is every user's to move whoever owns it: nobody's word changes.
    if (!m_modifiable)
        SendIfShared(TokenUpdateState, local);
}

int32_t CTokenInstance::StateWordFor(const CNetUser* user) const
{
    int32_t word = GetStateWord();
    if (user && TableTellsUsers() && IsUsersOwnId(m_ownerIdentity, user))
        word |= TokenStateModifiable;
    return word;
}

int32_t CTokenInstance::ReleaseHeldUpdates()
{
    m_holding = false;
    return std::exchange(m_heldParts, 0);
}
