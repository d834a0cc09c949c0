// The payload of the chat messages as it is written and read.
#include "net/ChatPayload.h"

#include "net/NetMessage.h"

namespace
{
constexpr uint8_t kDiceBox = 1;
constexpr uint8_t kPollBox = 2;
constexpr int kPollIdBytes = 4;

// What the box writes after its kind byte: the dice string with its zero and one more zero,
// or the poll id.
int BoxBytes(const SChatPayload& payload)
{
    return payload.boxKind == kDiceBox ? int(payload.boxData.size()) + 2 : int(payload.boxData.size());
}
} // namespace

bool WriteChatPayload(CNetMessage& message, const SChatPayload& payload)
{
    message.WriteStdString(payload.sender);
    message.WriteStdString(payload.font);
    // What follows the text: the icon with its zero, the box kind byte and the box.
    const int after = int(payload.icon.size()) + 1 + 1 + BoxBytes(payload);
    const int room = CNetMessage::kMaxFramePayload - message.GetLength() - after - 1;
    if (room < 0)
        return false;
    message.WriteStdString(payload.text.size() > size_t(room) ? payload.text.substr(0, size_t(room))
                                                              : payload.text);
    message.WriteStdString(payload.icon);
    message.WriteBytes(&payload.boxKind, 1);
    if (payload.boxKind == kDiceBox)
    {
        message.WriteStdString(payload.boxData);
        message.WriteBytes("", 1);
    }
    else if (!payload.boxData.empty())
        message.WriteBytes(payload.boxData.data(), int(payload.boxData.size()));
    return !message.IsBad();
}

bool ReadChatPayload(CNetMessage& message, SChatPayload& payload)
{
    payload = SChatPayload();
    for (std::string* field : {&payload.sender, &payload.font, &payload.text, &payload.icon})
    {
        *field = message.ReadString();
        if (message.IsBad())
            return false;
    }
    const uint8_t* kind = message.Remaining() > 0 ? message.ReadBytes(1) : nullptr;
    payload.boxKind = kind ? *kind : 0;
    if (payload.boxKind == kDiceBox)
        payload.boxData = message.ReadString();
    else if (payload.boxKind == kPollBox)
    {
        if (const uint8_t* id = message.ReadBytes(kPollIdBytes))
            payload.boxData.assign(reinterpret_cast<const char*>(id), kPollIdBytes);
    }
    return !message.IsBad();
}

bool WriteHostChatLine(CNetMessage& message, const std::string& text)
{
    SChatPayload line;
    line.font = "systemfont";
    line.text = text;
    return WriteChatPayload(message, line);
}
