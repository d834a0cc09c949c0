// Cutting frames out of a connection's receive buffer, over a real loopback connection.
#include "net/NetFrame.h"
#include "net/NetManager.h"
#include "net/NetMessage.h"
#include "platform/net/NetListener.h"
#include "tests/net/NetTestHelpers.h"

#include <gtest/gtest.h>

using namespace nettest;

namespace
{
// A connected pair: bytes written into `writer` arrive in `reader`'s 8192-byte buffer.
struct LoopbackPair
{
    LoopbackPair() : listener(0, 0x7F000001)
    {
        writer.Connect("127.0.0.1", listener.GetPort());
        // Both the connect and the accept need repeated Run and Accept calls on this one thread;
        // the loop ends once the reader exists and the writer reports connected.
        Until([&] { return reader != nullptr && writer.GetState() == CNetConnection::StateConnected; },
              [&]
              {
                  writer.Run();
                  if (!reader)
                      reader = listener.Accept();
              });
    }
    // Sends the bytes and runs the reader until it holds `expect` bytes.
    void Deliver(const std::string& bytes, size_t expect)
    {
        // The wait ends once the reader holds at least expect bytes, so a caller delivering the
        // rest of a frame passes the total to wait for the whole frame.
        writer.SendBytes(bytes.data(), bytes.size());
        Until([&] { return reader->RecvBytesAvailable() >= expect; },
              [&]
              {
                  writer.Run();
                  reader->Run();
              });
    }
    CNetListener listener;
    CNetConnection writer{65536, 8192};
    std::unique_ptr<CNetConnection> reader;
};
} // namespace

TEST(NetFrame, CompleteFramesComeOutOneByOneInOrder)
{
    LoopbackPair pair;
    ASSERT_TRUE(pair.reader);
    // Two frames in one delivery: an empty CON2Q and a CHATQ carrying a zero-terminated "hi".
    std::string two = FrameBytes("CON2Q", "") + FrameBytes("CHATQ", std::string("hi\0", 3));
    pair.Deliver(two, two.size());
    CNetMessage m;
    ASSERT_EQ(CNetFrame::Take(*pair.reader, m), CNetFrame::Complete);
    EXPECT_EQ(m.CodeString(), "CON2Q");
    EXPECT_EQ(m.GetLength(), 0);
    ASSERT_EQ(CNetFrame::Take(*pair.reader, m), CNetFrame::Complete);
    EXPECT_EQ(m.CodeString(), "CHATQ");
    EXPECT_STREQ(m.ReadString(), "hi");
    // With both frames taken the buffer is empty, and Take returns None instead of waiting.
    EXPECT_EQ(CNetFrame::Take(*pair.reader, m), CNetFrame::None);
}

TEST(NetFrame, PartialFramesWaitUntouched)
{
    // Every cut of one frame: nothing is consumed until the last byte arrives.
    std::string frame = FrameBytes("DATAQ", std::string("node.path\0", 10));
    // The frame is 19 bytes: a four-byte length, a five-byte code and a ten-byte payload. Cuts
    // fall inside the length, just after it, inside and after the code, and one byte short; a
    // fresh pair for each cut keeps the cases apart.
    for (size_t cut : {1u, 3u, 4u, 8u, 9u, 18u})
    {
        LoopbackPair pair;
        ASSERT_TRUE(pair.reader);
        pair.Deliver(frame.substr(0, cut), cut);
        CNetMessage m;
        EXPECT_EQ(CNetFrame::Take(*pair.reader, m), CNetFrame::None) << cut;
        // None must leave every received byte in place, so the rest completes the same frame.
        EXPECT_EQ(pair.reader->RecvBytesAvailable(), cut);
        pair.Deliver(frame.substr(cut), frame.size());
        ASSERT_EQ(CNetFrame::Take(*pair.reader, m), CNetFrame::Complete) << cut;
        EXPECT_STREQ(m.ReadString(), "node.path");
    }
}

TEST(NetFrame, LengthsAtAndBeyondTheBuffer)
{
    struct Case
    {
        uint32_t length;
        CNetFrame::Result expect;
    };
    // 8183 plus the 9-byte header fills the 8192-byte buffer exactly and is Complete; 8184, far
    // larger lengths and lengths with the top bit set are all Malformed.
    const Case cases[] = {
        {8183, CNetFrame::Complete},         {8184, CNetFrame::Malformed},
        {65536, CNetFrame::Malformed},       {0x80000000u, CNetFrame::Malformed},
        {0xFFFFFFFEu, CNetFrame::Malformed},
    };
    for (const Case& c : cases)
    {
        LoopbackPair pair;
        ASSERT_TRUE(pair.reader);
        // The length goes out little-endian, lowest byte first.
        std::string header = {char(c.length & 255), char((c.length >> 8) & 255), char((c.length >> 16) & 255),
                              char(c.length >> 24)};
        std::string bytes = header + "CHATQ";
        // Malformed cases send only the header, so the length alone must be enough for Take to
        // reject the frame, with no body to wait for.
        if (c.expect == CNetFrame::Complete)
            bytes += std::string(c.length, 'a');
        pair.Deliver(bytes, bytes.size());
        CNetMessage m;
        EXPECT_EQ(CNetFrame::Take(*pair.reader, m), c.expect) << c.length;
        if (c.expect == CNetFrame::Complete)
        {
            EXPECT_EQ(m.GetLength(), int(c.length));
        }
    }
}

TEST(NetFrame, FileRequestMarkerLeavesTheHttpRequestBuffered)
{
    LoopbackPair pair;
    ASSERT_TRUE(pair.reader);
    std::string request = "GET /ruleset/x.pak HTTP/1.0\r\n\r\n";
    // A length field of four 0xFF bytes followed by FILEX comes out as a FILEX message with no
    // payload.
    std::string bytes = std::string("\xFF\xFF\xFF\xFF", 4) + "FILEX" + request;
    pair.Deliver(bytes, bytes.size());
    bool malformed = true;
    std::unique_ptr<CNetMessage> m = CNetManager::ReceiveMessage(pair.reader.get(), &malformed);
    ASSERT_TRUE(m);
    EXPECT_FALSE(malformed);
    EXPECT_EQ(m->CodeString(), "FILEX");
    EXPECT_EQ(m->GetLength(), 0);
    // The HTTP request after the code stays unread in the connection's buffer.
    EXPECT_EQ(pair.reader->RecvBytesAvailable(), request.size());
}

TEST(NetFrame, WriteNeedsRoomForTheWholeFrame)
{
    // Never connected, so written frames stay queued and SendBytesInQueue shows exactly what Write
    // accepted.
    CNetConnection unconnected(100, 100);
    CNetMessage m("CHATQ");
    m.WriteBytes(std::string(91, 'x').data(), 91);
    EXPECT_TRUE(CNetFrame::Write(unconnected, m)); // 9 + 91 = 100
    EXPECT_EQ(unconnected.SendBytesInQueue(), 100u);
    CNetMessage small("CON2Q");
    // The queue is already full, so even a 9-byte frame is refused whole and nothing is added.
    EXPECT_FALSE(CNetFrame::Write(unconnected, small));
    EXPECT_EQ(unconnected.SendBytesInQueue(), 100u);
}
