// The results of one's own throw as a chat line, delivered like any other (shown, relayed by
// the host, sent to the host by a player), with the modifiers collected on the dice tray. The
// line is text until the die box exists.
#pragma once

#include "chat/DiceResultSink.h"
#include "chat/ModCollector.h"

#include <string>
#include <vector>

// "d6=4, d20=17 (total 21)"; with modifiers "d6=4, Strength +3 (total 7)".
std::string DiceResultText(const std::vector<DiceResult>& results,
                           const std::vector<CModCollector::Entry>& modifiers = {});

class CChatDiceResults : public IDiceResultSink
{
public:
    void OnDiceLanded(const std::vector<DiceResult>& results) override;
};
