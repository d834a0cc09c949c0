// The frame of a message on a TCP connection: a 32-bit little-endian payload length, the
// five code letters and the payload. A whole frame fits the 8192-byte connection buffers;
// the length 0xFFFFFFFF marks a file request (length 0, an HTTP request follows).
#pragma once

#include <cstdint>
#include <vector>

class CNetConnection;
class CNetMessage;

class CNetFrame
{
public:
    static constexpr uint32_t kFileRequestLength = 0xFFFFFFFFu;
    static constexpr int kMaxFrameSize = 8192;

    enum Result
    {
        None,      // no complete frame buffered; nothing consumed
        Complete,  // one frame taken into the message
        Malformed, // the header announces a frame that can never fit: refuse the peer
    };

    // Takes one complete frame from the connection's receive buffer into message (whose
    // read position is reset). Never reads past what is buffered.
    static Result Take(CNetConnection& connection, CNetMessage& message);

    // The bytes of the whole frame.
    static void Encode(const CNetMessage& message, std::vector<uint8_t>& out);
    static int FrameSize(const CNetMessage& message);
    // Writes the whole frame into the send buffer when it has room for all of it; false
    // (and nothing written) otherwise.
    static bool Write(CNetConnection& connection, const CNetMessage& message);
};
