// One message of the game protocol: a five-letter code and a payload written and read
// field by field in order. Every read and write is bounded by the payload: going past the
// end marks the message bad and yields an empty value, never memory outside the message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CNetMessage
{
public:
    static constexpr int kPayloadSize = 8192;
    static constexpr int kHeaderSize = 9; // length (4) and code (5) on the wire
    static constexpr int kMaxFramePayload = kPayloadSize - kHeaderSize;

    CNetMessage();
    explicit CNetMessage(const char* code);
    virtual ~CNetMessage() = default;
    CNetMessage(const CNetMessage&) = default;
    CNetMessage& operator=(const CNetMessage&) = default;

    // The five code letters (not terminated) and as a string.
    const char* GetCode() const { return m_code; }
    std::string CodeString() const { return std::string(m_code, 5); }
    void SetCode(const char* code);
    // Sets the code from exactly five bytes as they came off the wire.
    void SetCodeBytes(const uint8_t* bytes);
    bool HasCode(const char* code) const;

    void WriteString(const char* text);
    void WriteStdString(const std::string& text);
    void WriteInt(int32_t value);
    void WriteFloat(float value);
    void WriteBytes(const void* data, int count);

    // The text at the read position (a pointer into the payload, valid while the message
    // lives); "" and the message marked bad when no terminating zero lies within the payload.
    const char* ReadString();
    int32_t ReadInt();
    float ReadFloat();
    // A pointer to the next count bytes; nullptr and the message marked bad when fewer remain.
    const uint8_t* ReadBytes(int count);

    // The payload and its length, for direct layouts and for the framing.
    uint8_t* Payload() { return m_payload; }
    const uint8_t* Payload() const { return m_payload; }
    int GetLength() const { return m_length; }
    // Sets the written length directly (clamped to the payload).
    void SetLength(int length);
    int GetReadPosition() const { return m_readPosition; }
    void SetReadPosition(int position);
    int Remaining() const { return m_length - m_readPosition; }

    // True once a read or write went past the payload.
    bool IsBad() const { return m_bad; }
    void ClearBad() { m_bad = false; }

private:
    bool Reserve(int count);

    char m_code[5];
    uint8_t m_payload[kPayloadSize];
    int32_t m_length = 0;
    int32_t m_readPosition = 0;
    bool m_bad = false;
};
