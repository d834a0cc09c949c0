// The payload of the chat messages as it is written.
#include "net/ChatPayload.h"

#include "net/NetMessage.h"

bool WriteChatPayload(CNetMessage& message, const SChatPayload& payload)
{
    message.WriteStdString(payload.sender);
    message.WriteStdString(payload.font);
    // What follows the text: the icon with its zero, the box kind byte and the box.
    const int after = int(payload.icon.size()) + 1 + 1 + int(payload.boxData.size());
    const int room = CNetMessage::kMaxFramePayload - message.GetLength() - after - 1;
    if (room < 0)
        return false;
    message.WriteStdString(payload.text.size() > size_t(room) ? payload.text.substr(0, size_t(room))
                                                              : payload.text);
    message.WriteStdString(payload.icon);
    message.WriteBytes(&payload.boxKind, 1);
    if (!payload.boxData.empty())
        message.WriteBytes(payload.boxData.data(), int(payload.boxData.size()));
    return !message.IsBad();
}

bool WriteHostChatLine(CNetMessage& message, const std::string& text)
{
    SChatPayload line;
    line.font = "systemfont";
    line.text = text;
    return WriteChatPayload(message, line);
}
