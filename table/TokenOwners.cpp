// The tokens an identity owns follow the identity.
#include "table/TokenOwners.h"

#include "table/TableNetwork.h"
#include "table/TokenContainer.h"
#include "table/TokenInstance.h"

#include <vector>

void FollowTokenOwner(const std::string& id, bool deleted)
{
    if (id.empty() || !TableDecidesHere())
        return;
    // Neither taking a token back nor telling the users runs a script: the lists hold still.
    for (CTokenContainer* container : TokenContainers())
        for (const auto& token : container->Tokens())
        {
            if (token->GetOwnerIdentity() != id)
                continue;
            if (deleted)
                token->SetOwner(std::string(), false);
            else if (!token->IsModifiable())
                token->SendUpdate(TokenUpdateState, nullptr);
        }
}
