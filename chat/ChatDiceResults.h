// The results of one's own throw go to the chat window's OnDiceLanded with the throw's drag data
// (a tray throw gets one of type "dice" naming its dice). A results line is text until the die
// box exists.
#pragma once

#include "chat/DiceResultSink.h"

#include <string>
#include <vector>

// "d6=4, d20=17 (total 21)"; a modifier shows before the total: "d6=4 +2 (total 6)".
std::string DiceResultText(const std::vector<DiceResult>& results, int modifier = 0);

class CChatDiceResults : public IDiceResultSink
{
public:
    void OnDiceLanded(const std::vector<DiceResult>& results, std::unique_ptr<CDragDropToken> data) override;
};
