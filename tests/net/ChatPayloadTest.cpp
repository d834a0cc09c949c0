// The chat payload: what its writer writes its reader reads back, byte for byte as the wire
// carries it, and a damaged one is refused.
#include "net/ChatPayload.h"
#include "net/NetMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// A literal's bytes, its zeros within included.
template <size_t N> std::string Wire(const char (&bytes)[N])
{
    return std::string(bytes, N - 1);
}

std::string Bytes(const CNetMessage& message)
{
    return std::string(reinterpret_cast<const char*>(message.Payload()), size_t(message.GetLength()));
}
} // namespace

TEST(ChatPayload, WhatIsWrittenIsReadBackAsTheWireCarriesIt)
{
    struct Case
    {
        SChatPayload payload;
        std::string wire;
    } cases[] = {
        {{"bob", "chatfont", "hello", "", 0, ""}, Wire("bob\0chatfont\0hello\0\0\0")},
        {{"", "systemfont", "a notice", "indicator_stop", 0, ""},
         Wire("\0systemfont\0a notice\0indicator_stop\0\0")},
        // A roll: the dice string with its zero, then one more zero.
        {{"ann", "chatfont", "rolls", "", 1, "?d6=3,d20=17:2"},
         Wire("ann\0chatfont\0rolls\0\0\1?d6=3,d20=17:2\0\0")},
        // A poll: its id, four bytes little-endian.
        {{"gm", "chatfont", "vote?", "", 2, Wire("\x4d\x01\0\0")},
         Wire("gm\0chatfont\0vote?\0\0\2\x4d\x01\0\0")},
    };
    for (const Case& c : cases)
    {
        CNetMessage message("CHATQ");
        ASSERT_TRUE(WriteChatPayload(message, c.payload)) << c.payload.text;
        EXPECT_EQ(Bytes(message), c.wire) << c.payload.text;
        SChatPayload back;
        message.SetReadPosition(0);
        ASSERT_TRUE(ReadChatPayload(message, back)) << c.payload.text;
        EXPECT_EQ(back.sender, c.payload.sender);
        EXPECT_EQ(back.font, c.payload.font);
        EXPECT_EQ(back.text, c.payload.text);
        EXPECT_EQ(back.icon, c.payload.icon);
        EXPECT_EQ(back.boxKind, c.payload.boxKind);
        EXPECT_EQ(back.boxData, c.payload.boxData);
        // A poll's id ends where the reader stops, for the host to number it in place.
        EXPECT_EQ(message.GetReadPosition(), int(c.wire.size()) - (c.payload.boxKind == 1 ? 1 : 0));
    }
}

TEST(ChatPayload, ADamagedPayloadIsRefusedWithWhatCameBeforeTheDamage)
{
    struct Case
    {
        std::string wire;
        bool read;
        std::string text;
    } cases[] = {
        {Wire("bob\0chatfont\0hel"), false, ""},                 // a text without its zero
        {Wire("bob\0chatfont\0hello\0"), false, "hello"},        // no icon
        {Wire("bob\0chatfont\0hello\0\0"), true, "hello"},       // no box kind: no box
        {Wire("bob\0chatfont\0roll\0\0\1d6=3"), false, "roll"},  // dice without their zero
        {Wire("bob\0chatfont\0vote\0\0\2\1\0"), false, "vote"},  // half a poll id
        {Wire("bob\0chatfont\0odd\0\0\7anything"), true, "odd"}, // a kind of no box
    };
    for (const Case& c : cases)
    {
        CNetMessage message("CHATQ");
        message.WriteBytes(c.wire.data(), int(c.wire.size()));
        SChatPayload back;
        EXPECT_EQ(ReadChatPayload(message, back), c.read) << c.wire.size();
        EXPECT_EQ(back.text, c.text) << c.wire.size();
    }
}
