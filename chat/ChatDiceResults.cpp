// The landed dice of one's own throw, handed to the chat window, and the die boxes made of them.
#include "chat/ChatDiceResults.h"

#include "chat/ChatEntry.h"
#include "chat/ChatEntryBox.h"
#include "chat/ChatWindow.h"
#include "chat/DieBox.h"
#include "desktop/DragDropToken.h"
#include "net/IdentityManager.h"
#include "net/NetSender.h"
#include "net/NetUser.h"

std::unique_ptr<CDieBox> DiceResultBox(const std::vector<DiceResult>& results, int modifier, bool secret)
{
    auto box = std::make_unique<CDieBox>();
    box->SetSecret(secret);
    box->SetModifier(modifier);
    // A custom die may land below zero (a fudge die's -1): every value counts as it came.
    for (const DiceResult& result : results)
        box->AddDieWithResult(result.value, result.dieName, std::string(), false);
    return box;
}

void PostDiceResultBox(std::unique_ptr<CDieBox> box, const std::string& description)
{
    if (CChatEntryBox* entryBox = TheChatEntryBox())
    {
        entryBox->SetPendingDieBox(std::move(box), description);
        return;
    }
    const CIdentity* identity = IdentityManager().CurrentIdentity();
    auto entry = identity ? std::make_unique<CChatEntry>(description, identity->label, "systemfont")
                          : std::make_unique<CChatEntry>(description, LocalUserName(), "oocfont");
    entry->SetBox(std::move(box));
    CChatEntry::Deliver(std::move(entry), TheChatWindow(), nullptr);
}

void CChatDiceResults::OnDiceLanded(const std::vector<DiceResult>& results,
                                    std::unique_ptr<CDragDropToken> data)
{
    if (results.empty())
        return;
    if (!data)
    {
        data = std::make_unique<CDragDropToken>();
        data->SetType("dice");
        for (const DiceResult& result : results)
            data->AddDie(result.dieName.c_str());
    }
    // The values came through the dice's onValue already: each die takes its own in order.
    std::vector<CDragDropToken::DieResult> landed;
    for (const DiceResult& result : results)
        landed.push_back({result.dieName, result.value});
    data->ApplyDiceResults(std::move(landed), nullptr);
    if (CChatWindow* window = TheChatWindow())
        window->OnDiceLanded(*data);
}
