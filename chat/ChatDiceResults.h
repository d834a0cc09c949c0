// The results of one's own throw as a die box in the chat: it waits in the entry box while a
// line is being typed, else it is posted at once (shown, relayed by the host, sent to the host
// by a player). The host's own rolls are its secret.
#pragma once

#include "chat/DiceResultSink.h"

#include <memory>
#include <vector>

class CDieBox;

// The box of a throw: every result with its die, in throw order; secret on the host.
std::unique_ptr<CDieBox> DiceResultBox(const std::vector<DiceResult>& results);

class CChatDiceResults : public IDiceResultSink
{
public:
    void OnDiceLanded(const std::vector<DiceResult>& results) override;
};
