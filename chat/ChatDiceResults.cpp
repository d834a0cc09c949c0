// The landed dice of one's own throw as a die box in the chat.
#include "chat/ChatDiceResults.h"

#include "chat/ChatEntry.h"
#include "chat/ChatEntryBox.h"
#include "chat/ChatWindow.h"
#include "chat/DieBox.h"
#include "net/IdentityManager.h"
#include "net/NetSender.h"
#include "net/NetUser.h"

std::unique_ptr<CDieBox> DiceResultBox(const std::vector<DiceResult>& results)
{
    auto box = std::make_unique<CDieBox>();
    box->SetSecret(NetIsHost());
    // A custom die may land below zero (a fudge die's -1): every value counts as it came.
    for (const DiceResult& result : results)
        box->AddDieWithResult(result.value, result.dieName, std::string(), false);
    return box;
}

void CChatDiceResults::OnDiceLanded(const std::vector<DiceResult>& results)
{
    if (results.empty())
        return;
    std::unique_ptr<CDieBox> box = DiceResultBox(results);
    if (CChatEntryBox* entryBox = TheChatEntryBox())
    {
        entryBox->SetPendingDieBox(std::move(box), std::string());
        return;
    }
    const CIdentity* identity = IdentityManager().CurrentIdentity();
    auto entry = identity ? std::make_unique<CChatEntry>(std::string(), identity->label, "systemfont")
                          : std::make_unique<CChatEntry>(std::string(), LocalUserName(), "oocfont");
    entry->SetBox(std::move(box));
    CChatEntry::Deliver(std::move(entry), TheChatWindow(), nullptr);
}
