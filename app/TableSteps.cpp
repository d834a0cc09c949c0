// Plugs maps, tokens and pointers into the program.
#include "app/TableSteps.h"

#include "app/ShellSteps.h"
#include "net/IdentityManager.h"
#include "render/FrameLayers.h"
#include "ruleset/TokenPrototype.h"
#include "table/PointerMessages.h"
#include "table/TokenBagControl.h"
#include "table/TokenContainer.h"
#include "table/TokenControl.h"
#include "table/TokenFloater.h"
#include "table/TokenInstance.h"
#include "table/TokenMessages.h"
#include "table/TokenOwners.h"
#include "windows/DesktopDrop.h"

void InstallTableSteps(CShellSteps& steps)
{
    InstallTokenValueBinding();
    RegisterTokenMessageHandlers();
    RegisterPointerMessageHandlers();
    RegisterTokenBagMaker();
    RegisterTokenControlMakers();
    // Each lambda calls its function and then returns 0 through the comma operator, since a step
    // must return an int.
    steps.Set(ShellStep::RebindAllTokens, [](const ShellStepArgs&) { return RebindAllTokens(), 0; });
    steps.Set(ShellStep::DeleteTokenFloaters, [](const ShellStepArgs&) { return DeleteTokenFloaters(), 0; });
    steps.Set(ShellStep::AnimateTokenMoves, [](const ShellStepArgs&) { return AnimateTokenMoves(), 0; });
    // Floating tokens are drawn in their own frame layer by DrawTokenFloaters.
    CFrameLayers::Instance().Set(FrameLayer::FloatingTokens, &DrawTokenFloaters);
    DesktopDropTokens drops;
    drops.floatToken = [](CTokenPrototype& prototype, int x, int y) { FloatToken(prototype, x, y); };
    drops.deleteToken = [](CTokenInstance* token)
    {
        // A token that sits in no container is left alone; otherwise its container deletes it by
        // its id.
        if (CTokenContainer* container = token->GetContainer())
            container->DeleteToken(token->GetId(), false);
    };
    SetDesktopDropTokens(std::move(drops));
    // Assigning replaces any colourChanged handler set before; every token in every container is
    // then told of the id whose colour changed.
    IdentityManager().GetEvents().colourChanged = [](const std::string& id)
    {
        for (CTokenContainer* container : TokenContainers())
            for (const auto& token : container->Tokens())
                token->OnIdentityChanged(id);
    };
    // Ownership events go straight to FollowTokenOwner, replacing any earlier handler.
    IdentityManager().GetEvents().ownership = &FollowTokenOwner;
}
