// The results of one's own throw go to the chat window's OnDiceLanded with the throw's drag data
// (a tray throw gets one of type "dice" naming its dice); what the script does not take becomes
// die boxes in the chat.
#pragma once

#include "chat/DiceResultSink.h"

#include <memory>
#include <string>
#include <vector>

class CDieBox;

// A box of results, each with its die, in order; names no die shape holds are skipped.
std::unique_ptr<CDieBox> DiceResultBox(const std::vector<DiceResult>& results, int modifier, bool secret);

// A throw's box: it waits in the entry box for the line being typed (posted at once, the
// description as its text, when the line is empty); without an entry box it goes out as an
// entry of its own, from the current identity or the local user.
void PostDiceResultBox(std::unique_ptr<CDieBox> box, const std::string& description);

class CChatDiceResults : public IDiceResultSink
{
public:
    void OnDiceLanded(const std::vector<DiceResult>& results, std::unique_ptr<CDragDropToken> data) override;
};
