// The landed dice of one's own throw as a chat line in the local user's name.
#include "chat/ChatDiceResults.h"

#include "chat/ChatEntry.h"
#include "chat/ChatWindow.h"
#include "net/NetUser.h"

#include <memory>

std::string DiceResultText(const std::vector<DiceResult>& results)
{
    std::string text;
    int total = 0;
    for (const DiceResult& result : results)
    {
        if (!text.empty())
            text += ", ";
        // A custom die may land below zero (a fudge die's -1): every value counts as it came.
        text += result.dieName + "=" + std::to_string(result.value);
        total += result.value;
    }
    return text + " (total " + std::to_string(total) + ")";
}

void CChatDiceResults::OnDiceLanded(const std::vector<DiceResult>& results)
{
    if (results.empty())
        return;
    auto entry = std::make_unique<CChatEntry>(DiceResultText(results), LocalUserName(), "oocfont");
    CChatEntry::Deliver(std::move(entry), TheChatWindow(), nullptr);
}
