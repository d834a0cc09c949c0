// The landed dice of one's own throw, handed to the chat window.
#include "chat/ChatDiceResults.h"

#include "chat/ChatWindow.h"

std::string DiceResultText(const std::vector<DiceResult>& results, int modifier)
{
    std::string text;
    // Values and modifiers are bounded where they come in (CDieShape::kValueLimit): no overflow.
    long long total = modifier;
    for (const DiceResult& result : results)
    {
        if (!text.empty())
            text += ", ";
        // A custom die may land below zero (a fudge die's -1): every value counts as it came.
        text += result.dieName + "=" + std::to_string(result.value);
        total += result.value;
    }
    if (modifier != 0)
        text += (modifier > 0 ? " +" : " ") + std::to_string(modifier);
    return text + " (total " + std::to_string(total) + ")";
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
