// Writing and reading message payloads, bounded by the payload.
#include "net/NetMessage.h"

#include <cstring>
#include <gtest/gtest.h>

TEST(NetMessage, FieldsRoundTripInOrderLittleEndian)
{
    CNetMessage m("CHATQ");
    EXPECT_EQ(m.CodeString(), "CHATQ");
    m.WriteString("hello");
    m.WriteString(nullptr);
    m.WriteInt(-2);
    m.WriteFloat(1.5f);
    m.WriteBytes("\x01\x02", 2);
    m.WriteStdString(std::string("std"));
    // The sizes are "hello" with its zero (6), the zero written for nullptr (1), the int (4), the
    // float (4), the two raw bytes (2), and "std" with its zero (4), which makes 21.
    EXPECT_EQ(m.GetLength(), 6 + 1 + 4 + 4 + 2 + 4);
    // The int starts at offset 7, just after the two strings, and -2 is stored low byte first.
    EXPECT_EQ(std::memcmp(m.Payload() + 7, "\xfe\xff\xff\xff", 4), 0);

    CNetMessage copy = m;
    EXPECT_STREQ(copy.ReadString(), "hello");
    EXPECT_STREQ(copy.ReadString(), "");
    EXPECT_EQ(copy.ReadInt(), -2);
    EXPECT_EQ(copy.ReadFloat(), 1.5f);
    const uint8_t* bytes = copy.ReadBytes(2);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes[1], 2);
    // Text written with WriteStdString reads back through ReadString, so it is also zero-ended.
    EXPECT_STREQ(copy.ReadString(), "std");
    EXPECT_FALSE(copy.IsBad());
    EXPECT_EQ(copy.Remaining(), 0);
}

TEST(NetMessage, ReadsPastTheEndFailSafely)
{
    CNetMessage m("DATAR");
    m.WriteBytes("abc", 3); // a text without its zero
    // With no zero inside the payload, the read gives an empty string and marks the message bad.
    EXPECT_STREQ(m.ReadString(), "");
    EXPECT_TRUE(m.IsBad());

    CNetMessage n("DATAR");
    n.WriteBytes("ab", 2);
    EXPECT_EQ(n.ReadInt(), 0);
    EXPECT_TRUE(n.IsBad());

    CNetMessage o("DATAR");
    EXPECT_EQ(o.ReadBytes(-1), nullptr);
    EXPECT_EQ(o.ReadBytes(1), nullptr);
    EXPECT_TRUE(o.IsBad());
}

TEST(NetMessage, WritesPastThePayloadAreRefused)
{
    CNetMessage m("IMGPR");
    std::string big(CNetMessage::kPayloadSize - 2, 'x');
    m.WriteBytes(big.data(), static_cast<int>(big.size()));
    EXPECT_FALSE(m.IsBad());
    // Only 2 bytes are free, so the 4-byte int is refused.
    m.WriteInt(7);
    EXPECT_TRUE(m.IsBad());
    EXPECT_EQ(m.GetLength(), CNetMessage::kPayloadSize - 2);
    // "x" with its zero takes exactly the 2 free bytes, even after the bad mark.
    m.WriteString("x");
    EXPECT_EQ(m.GetLength(), CNetMessage::kPayloadSize);
    // Even an empty string needs 1 byte for its zero, so nothing more fits.
    m.WriteString("");
    EXPECT_EQ(m.GetLength(), CNetMessage::kPayloadSize);
}
