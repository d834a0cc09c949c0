// The frame of a message on a TCP connection.
#include "net/NetFrame.h"

#include "net/NetMessage.h"
#include "platform/net/NetConnection.h"

#include <cstring>

// Only the four length bytes are peeked at first, so an incomplete frame stays buffered whole. For
// example, a length of 100 needs kHeaderSize + 100 bytes available before anything is consumed.
CNetFrame::Result CNetFrame::Take(CNetConnection& connection, CNetMessage& message)
{
    uint8_t header[CNetMessage::kHeaderSize];
    size_t have = connection.RecvBytesAvailable();
    if (have < 4)
        return None;
    connection.PeekBytes(header, 4);
    uint32_t length = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                      uint32_t(header[3]) << 24;
    // A file request's marker counts as length 0, so only the header is taken and the HTTP text
    // after it stays buffered.
    if (length == kFileRequestLength)
        length = 0;
    else if (length > static_cast<uint32_t>(CNetMessage::kMaxFramePayload))
        return Malformed;
    // Oversized lengths are refused before this wait, so the connection never waits for a frame
    // that could never fit.
    if (have < CNetMessage::kHeaderSize + static_cast<size_t>(length))
        return None;
    connection.RecvBytes(header, CNetMessage::kHeaderSize);
    message.SetCodeBytes(header + 4);
    connection.RecvBytes(message.Payload(), length);
    message.SetLength(static_cast<int>(length));
    message.SetReadPosition(0);
    message.ClearBad();
    return Complete;
}

int CNetFrame::FrameSize(const CNetMessage& message)
{
    return CNetMessage::kHeaderSize + message.GetLength();
}

// The length is stored byte by byte, lowest first, so the layout is the same on any host byte
// order; the five code bytes follow it.
void CNetFrame::Encode(const CNetMessage& message, std::vector<uint8_t>& out)
{
    uint32_t length = static_cast<uint32_t>(message.GetLength());
    out.resize(static_cast<size_t>(FrameSize(message)));
    out[0] = uint8_t(length);
    out[1] = uint8_t(length >> 8);
    out[2] = uint8_t(length >> 16);
    out[3] = uint8_t(length >> 24);
    std::memcpy(out.data() + 4, message.GetCode(), 5);
    if (length)
        std::memcpy(out.data() + CNetMessage::kHeaderSize, message.Payload(), length);
}

bool CNetFrame::Write(CNetConnection& connection, const CNetMessage& message)
{
    size_t size = static_cast<size_t>(FrameSize(message));
    // Room is checked for the whole frame first, so a partial frame never enters the send buffer.
    if (connection.SendBytesAvailable() < size)
        return false;
    uint32_t length = static_cast<uint32_t>(message.GetLength());
    uint8_t header[CNetMessage::kHeaderSize] = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16),
                                                uint8_t(length >> 24)};
    std::memcpy(header + 4, message.GetCode(), 5);
    connection.SendBytes(header, sizeof header);
    connection.SendBytes(message.Payload(), length);
    return true;
}
