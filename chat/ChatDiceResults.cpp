// The landed dice of one's own throw as a chat line in the local user's name.
#include "chat/ChatDiceResults.h"

#include "chat/ChatEntry.h"
#include "chat/ChatWindow.h"
#include "chat/ModCollector.h"
#include "net/NetUser.h"

#include <memory>

std::string DiceResultText(const std::vector<DiceResult>& results, const std::vector<CModCollector::Entry>& modifiers)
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
    for (const CModCollector::Entry& modifier : modifiers)
    {
        text += ", " + modifier.label + (modifier.label.empty() ? "" : " ") + (modifier.value >= 0 ? "+" : "") +
                std::to_string(modifier.value);
        total += modifier.value;
    }
    return text + " (total " + std::to_string(total) + ")";
}

void CChatDiceResults::OnDiceLanded(const std::vector<DiceResult>& results)
{
    if (results.empty())
        return;
    // The modifiers collected on the tray count towards this throw and leave the box.
    CModCollector& box = ModCollector();
    const std::string text = DiceResultText(results, box.GetEntries());
    box.Clear();
    auto entry = std::make_unique<CChatEntry>(text, LocalUserName(), "oocfont");
    CChatEntry::Deliver(std::move(entry), TheChatWindow(), nullptr);
}
