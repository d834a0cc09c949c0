// The payload of the chat messages (CHATQ, CHATR, MESGQ) as it is written: the chat's entries
// and the host's own lines to one player go out the same way.
#pragma once

#include <cstdint>
#include <string>

class CNetMessage;

struct SChatPayload
{
    std::string sender; // the label without its ":"; empty for none
    std::string font;
    std::string text;
    std::string icon;    // empty for none
    uint8_t boxKind = 0; // 0 none, 1 die box, 2 poll box
    std::string boxData; // what the box writes after its kind byte
};

// Writes the payload; the text is cut where the payload would not fit a frame. False (the
// message unusable) when the rest alone does not fit.
bool WriteChatPayload(CNetMessage& message, const SChatPayload& payload);
// A line of the host's own: no sender, the system font, no icon and no box.
bool WriteHostChatLine(CNetMessage& message, const std::string& text);
