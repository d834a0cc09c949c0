// Where the results of one's own throw go once its last die has settled (the chat).
#pragma once

#include "desktop/DragDropToken.h"

#include <memory>
#include <string>
#include <vector>

struct DiceResult
{
    std::string dieName; // the die as it was taken into the hand ("d6", a custom die's name)
    int value;           // after the custom die's onValue; -1 when no die of that shape reported
};

class IDiceResultSink
{
public:
    virtual ~IDiceResultSink() = default;
    // data: the drag data the dice were thrown with (a script's throwDice), or null for dice
    // taken from the tray.
    virtual void OnDiceLanded(const std::vector<DiceResult>& results,
                              std::unique_ptr<CDragDropToken> data) = 0;
};
