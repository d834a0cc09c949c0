// The results of one's own throw as a chat line, delivered like any other (shown, relayed by
// the host, sent to the host by a player). The line is text until the die box exists.
#pragma once

#include "chat/DiceResultSink.h"

#include <string>
#include <vector>

// "d6=4, d20=17 (total 21)".
std::string DiceResultText(const std::vector<DiceResult>& results);

class CChatDiceResults : public IDiceResultSink
{
public:
    void OnDiceLanded(const std::vector<DiceResult>& results) override;
};
