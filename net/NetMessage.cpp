// One message of the game protocol.
#include "net/NetMessage.h"

#include <algorithm>
#include <cstring>

// Zeroing the code makes GetCode and CodeString return defined bytes even before any code is set.
CNetMessage::CNetMessage() { std::memset(m_code, 0, sizeof m_code); }

CNetMessage::CNetMessage(const char* code) : CNetMessage() { SetCode(code); }

void CNetMessage::SetCode(const char* code)
{
    // Clearing first pads a short code with zeros: "ABC" becomes A, B, C, 0, 0. strnlen stops at
    // five, so longer text is cut to its first five letters.
    std::memset(m_code, 0, sizeof m_code);
    if (code)
        std::memcpy(m_code, code, strnlen(code, 5));
}

void CNetMessage::SetCodeBytes(const uint8_t* bytes) { std::memcpy(m_code, bytes, sizeof m_code); }

bool CNetMessage::HasCode(const char* code) const { return code && std::memcmp(m_code, code, 5) == 0; }

bool CNetMessage::Reserve(int count)
{
    // Comparing against the room left, rather than adding count to m_length, keeps the test from
    // overflowing. Negative counts are refused as well.
    if (count < 0 || count > kPayloadSize - m_length)
    {
        m_bad = true;
        return false;
    }
    return true;
}

void CNetMessage::WriteString(const char* text)
{
    size_t length = text ? std::strlen(text) : 0;
    // The length test comes first, so the cast to int cannot wrap. The +1 makes room for the
    // terminating zero: at m_length 8190, a one-letter string needs 2 bytes and exactly fits.
    if (length >= static_cast<size_t>(kPayloadSize) || !Reserve(static_cast<int>(length) + 1))
    {
        m_bad = true;
        return;
    }
    if (length)
        std::memcpy(m_payload + m_length, text, length);
    m_payload[m_length + length] = 0;
    m_length += static_cast<int32_t>(length) + 1;
}

void CNetMessage::WriteStdString(const std::string& text)
{
    // A string object may hold a zero; the text on the wire ends at the first one.
    WriteString(text.c_str());
}

void CNetMessage::WriteInt(int32_t value)
{
    // The byte order is fixed little-endian, whatever the machine: 0x01020304 goes out as 04 03 02
    // 01.
    uint32_t bits = static_cast<uint32_t>(value);
    uint8_t bytes[4] = {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
    WriteBytes(bytes, 4);
}

void CNetMessage::WriteFloat(float value)
{
    uint32_t bits;
    // memcpy carries the float's exact bit pattern, which then travels as an int.
    std::memcpy(&bits, &value, 4);
    WriteInt(static_cast<int32_t>(bits));
}

void CNetMessage::WriteBytes(const void* data, int count)
{
    if (!Reserve(count))
        return;
    // A null pointer with a nonzero count still advances the length, filling the gap with zeros.
    if (count && data)
        std::memcpy(m_payload + m_length, data, static_cast<size_t>(count));
    else if (count)
        std::memset(m_payload + m_length, 0, static_cast<size_t>(count));
    m_length += count;
}

const char* CNetMessage::ReadString()
{
    if (m_readPosition < 0 || m_readPosition >= m_length)
    {
        m_bad = true;
        return "";
    }
    const uint8_t* start = m_payload + m_readPosition;
    // The search for the terminator stays within the written length, not the whole payload buffer.
    const void* zero = std::memchr(start, 0, static_cast<size_t>(m_length - m_readPosition));
    if (!zero)
    {
        m_bad = true;
        m_readPosition = m_length;
        return "";
    }
    m_readPosition += static_cast<int32_t>(static_cast<const uint8_t*>(zero) - start) + 1;
    return reinterpret_cast<const char*>(start);
}

const uint8_t* CNetMessage::ReadBytes(int count)
{
    // The subtraction form avoids overflow. On failure, the position jumps to the end so that
    // later reads fail as well.
    if (count < 0 || m_readPosition < 0 || count > m_length - m_readPosition)
    {
        m_bad = true;
        m_readPosition = m_length;
        return nullptr;
    }
    const uint8_t* data = m_payload + m_readPosition;
    m_readPosition += count;
    return data;
}

int32_t CNetMessage::ReadInt()
{
    const uint8_t* b = ReadBytes(4);
    if (!b)
        return 0;
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

float CNetMessage::ReadFloat()
{
    uint32_t bits = static_cast<uint32_t>(ReadInt());
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

void CNetMessage::SetLength(int length) { m_length = std::clamp(length, 0, kPayloadSize); }

// Clamping to m_length, not kPayloadSize, keeps reads within the bytes actually written.
void CNetMessage::SetReadPosition(int position) { m_readPosition = std::clamp(position, 0, m_length); }
