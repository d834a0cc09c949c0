// The payload of the chat messages (CHATQ, CHATR, MESGQ) as it is written and read: the chat's
// entries, the host's own lines to one player and the host's refusals of a line all go through
// this one form.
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
    std::string boxData; // kind 1: the dice string; kind 2: the poll id's 4 bytes
};

// Writes the payload; the text is cut where the payload would not fit a frame. False (the
// message unusable) when the rest alone does not fit.
bool WriteChatPayload(CNetMessage& message, const SChatPayload& payload);
// Reads the payload from the read position, which it leaves after the box (a poll id's 4 bytes
// end there). A payload may end after its icon (no box); a box kind of neither box has no
// data. False for a damaged payload: a text without its zero, a die box without its dice
// string, a poll box without its id; what was read before the damage is kept.
bool ReadChatPayload(CNetMessage& message, SChatPayload& payload);
// A line of the host's own: no sender, the system font, no icon and no box.
bool WriteHostChatLine(CNetMessage& message, const std::string& text);
