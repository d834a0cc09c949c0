// What a client sends on its own: portrait chunks and identity list requests, as the host
// receives them; and which portrait a client fetches when the host announces one.
#include "app/ProgramState.h"
#include "database/DataFile.h"
#include "database/DataFileContext.h"
#include "database/SHA1.h"
#include "net/NetManager.h"
#include "net/NetMessageTable.h"
#include "net/NetUser.h"
#include "net/PortraitReceiver.h"
#include "net/PortraitUpload.h"
#include "tests/net/NetTestHelpers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace nettest;

namespace
{
// Fixture: a listening host and a client logged in as "bob", both in this one process, with
// captured log lines and a scoped data folder that the portrait files are written under.
class ClientSends : public testing::Test
{
protected:
    void SetUp() override
    {
        SetLocalUserName("GM");
        // Port 0 lets the system pick a free port; ListeningPort() reports the chosen one so the
        // client can connect to it.
        ASSERT_EQ(host.StartListening(0), 0);
        client.Connect("bob", "127.0.0.1", host.ListeningPort());
        int result = 0;
        // Host and client share this thread, so the host is pumped inside the loop or the login
        // could never finish; the loop runs while PollLogin reports 0, and the test then needs
        // exactly 1.
        ASSERT_TRUE(Until([&] { return result != 0; },
                          [&]
                          {
                              host.Pump();
                              result = client.PollLogin("bob");
                          }));
        ASSERT_EQ(result, 1);
    }
    void TearDown() override
    {
        // Registered handlers stay in the singleton table, and the tests' lambdas capture locals
        // by reference, so resetting them keeps later tests from calling into a finished test's
        // stack.
        CNetMessageTable::Instance().ResetHandler("CHPDQ");
        CNetMessageTable::Instance().ResetHandler("IDLSQ");
    }
    LogCapture log;
    qvtest::ScopedDataFolder data;
    CNetManager host{true};
    CNetManager client{false};
};

// Repeatable bytes that vary with position, so a missing, repeated or misordered chunk changes the
// joined result; e.g. byte 1 is 7, byte 2 is 14, wrapping through char as i grows.
std::string Bytes(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char(i * 7 + i / 251);
    return s;
}
} // namespace

TEST_F(ClientSends, PortraitChunksReassembleAtTheHost)
{
    // One CHPDQ as the handler reads it: a two-byte head of chunk number and chunk count, the
    // whole file's size, this chunk's length, the id, then that many bytes, plus the sender's
    // name.
    struct Chunk
    {
        int number, count, size, length;
        std::string id, bytes;
        std::string sender;
    };
    std::vector<Chunk> chunks;
    RegisterNetMessageHandler(
        "CHPDQ",
        [&](NetIncoming& in)
        {
            Chunk c;
            // A null result from ReadBytes records -1 rather than being dereferenced, so a short
            // payload fails the checks below.
            const uint8_t* head = in.message.ReadBytes(2);
            c.number = head ? head[0] : -1;
            c.count = head ? head[1] : -1;
            c.size = in.message.ReadInt();
            c.length = in.message.ReadInt();
            c.id = in.message.ReadString();
            const uint8_t* bytes = in.message.ReadBytes(c.length);
            c.bytes = bytes ? std::string(reinterpret_cast<const char*>(bytes), size_t(c.length)) : "";
            c.sender = in.user ? in.user->GetName() : "";
            chunks.push_back(c);
            return NetHandled::Applied;
        });
    // Two full chunks plus one byte, so exactly three chunks are needed and the last carries a
    // single byte.
    std::string picture = Bytes(2 * kPortraitChunkSize + 1);
    qvtest::WriteFile(data.Path() + "portraits/hero.png", picture);
    EXPECT_EQ(SendPortraitData(client, "hero.png", "id-00003"), 3);
    // Both managers are pumped, since the client's frames reach the handler only once the host
    // reads them.
    ASSERT_TRUE(PumpUntil([&] { return chunks.size() == 3; }, {&host, &client}));
    std::string joined;
    for (size_t i = 0; i < chunks.size(); ++i)
    {
        // Chunk numbers start at 1 and arrive in the order they were sent.
        EXPECT_EQ(chunks[i].number, int(i + 1));
        EXPECT_EQ(chunks[i].count, 3);
        EXPECT_EQ(chunks[i].size, int(picture.size()));
        EXPECT_EQ(chunks[i].id, "id-00003");
        EXPECT_EQ(chunks[i].sender, "bob");
        joined += chunks[i].bytes;
    }
    EXPECT_EQ(chunks[2].length, 1);
    // Joining the bodies in arrival order must give the file back byte for byte.
    EXPECT_TRUE(joined == picture);

    // What cannot be sent is refused before anything goes out.
    qvtest::WriteFile(data.Path() + "portraits/huge.png",
                      std::string(kMaxPortraitChunks * kPortraitChunkSize + 1, 'h'));
    // One byte past kMaxPortraitChunks full chunks is refused with -1, as are a path leading out
    // of the portrait folder and a 120-character id; a missing file returns 0 and sends nothing.
    EXPECT_EQ(SendPortraitData(client, "huge.png", nullptr), -1);
    EXPECT_EQ(SendPortraitData(client, "../secret.txt", nullptr), -1);
    EXPECT_EQ(SendPortraitData(client, "hero.png", std::string(120, 'i').c_str()), -1);
    EXPECT_EQ(SendPortraitData(client, "missing.png", nullptr), 0);
    // A condition that never holds pumps for the whole 50 ms, so any refused chunk that was sent
    // anyway would arrive before the count is checked.
    PumpUntil([] { return false; }, {&host, &client}, {}, 50);
    EXPECT_EQ(chunks.size(), 3u);
}

TEST_F(ClientSends, IdentityListRequestCarriesTagAndPaths)
{
    std::vector<std::string> seen;
    RegisterNetMessageHandler("IDLSQ",
                              [&](NetIncoming& in)
                              {
                                  // Payload order is an int tag, then the node string, then the
                                  // field string.
                                  int tag = in.message.ReadInt();
                                  std::string node = in.message.ReadString();
                                  std::string field = in.message.ReadString();
                                  seen.push_back(std::to_string(tag) + " " + node + " " + field);
                                  return NetHandled::Applied;
                              });
    // An empty or null node returns -1 before anything goes out; only the third request should
    // reach the host.
    EXPECT_EQ(client.SendIdentityListRequest(7, "", "name"), -1);
    EXPECT_EQ(client.SendIdentityListRequest(7, nullptr, "name"), -1);
    EXPECT_EQ(client.SendIdentityListRequest(9, "charsheet", "name"), 0);
    ASSERT_TRUE(PumpUntil([&] { return !seen.empty(); }, {&host, &client}));
    // Extra pumping after the first arrival, so a refused request that was sent anyway would show
    // up as a second entry.
    PumpUntil([] { return false; }, {&host, &client}, {}, 50);
    EXPECT_EQ(seen, std::vector<std::string>{"9 charsheet name"});
}

TEST_F(ClientSends, OnlyAnAnnouncedPortraitOfAPlainIdentityIdIsFetchedUnderItsOwnName)
{
    // Builds a CHPRR announcement of a name followed by a kDigestSize-byte digest, rewound so
    // ReceiveAnnouncement reads it from the start as if just received.
    auto announce = [&](const std::string& name)
    {
        CNetMessage message("CHPRR");
        message.WriteStdString(name);
        const unsigned char digest[CSHA1::kDigestSize] = {};
        message.WriteBytes(digest, CSHA1::kDigestSize);
        message.SetReadPosition(0);
        return PortraitReceiver().ReceiveAnnouncement(message, client);
    };
    // Parent references, an empty name, a dotted name, a backslash path and a 120-character name
    // are each refused and queue no download.
    for (const std::string& name :
         std::vector<std::string>{"..", "", "x.y", "a/..", "evil\\..", std::string(120, 'i')})
    {
        EXPECT_FALSE(announce(name)) << name;
        EXPECT_EQ(client.QueuedDownloadCount(), 0u) << name;
    }
    // The name after the last separator is the id, and the file is asked for by that id.
    EXPECT_TRUE(announce("campaign/portraits/id-00002"));
    EXPECT_EQ(client.QueuedDownloadCount(), 1u);
}

TEST_F(ClientSends, ACachedPortraitWithTheAnnouncedDigestIsBuiltWithoutFetching)
{
    // This process holds the host too: the client's files are looked up as the player's.
    SetNetSender(&client);
    // ProgramMode is global, so its old value is kept here and put back at the end.
    const int mode = ProgramMode;
    ProgramMode = ModeClient;
    CDataFileContext context = DataFileContext();
    // The cached portrait goes into a pack at this session cache path, under the
    // campaign/portraits key that the announced id maps to.
    context.sessionCachePath = data.Path() + "cache/Camp/campaign.dat";
    SetDataFileContext(context);
    CDataFile cached;
    // 13 is the length of "a cached face"; the write must return 1 before any announcement is
    // tried.
    cached.SetContents("a cached face", 13);
    ASSERT_EQ(cached.WriteIntoPack("campaign/portraits/id-00004", context.sessionCachePath), 1);
    std::vector<std::string> built;
    // The builder records each id built from a cached copy, instead of building a portrait.
    PortraitReceiver().SetBuilder([&](const std::string& id) { built.push_back(id); });
    auto announce = [&](const unsigned char* digest)
    {
        CNetMessage message("CHPRR");
        message.WriteStdString("id-00004");
        message.WriteBytes(digest, CSHA1::kDigestSize);
        message.SetReadPosition(0);
        return PortraitReceiver().ReceiveAnnouncement(message, client);
    };
    unsigned char digest[CSHA1::kDigestSize];
    // The announced digest is the cached file's own, so the copy is built from cache and no
    // download is queued.
    cached.GetDigest(digest);
    EXPECT_TRUE(announce(digest));
    EXPECT_EQ(built, std::vector<std::string>{"id-00004"});
    EXPECT_EQ(client.QueuedDownloadCount(), 0u);
    // Another digest: the host's copy is newer, so it is fetched.
    digest[0] ^= 1;
    EXPECT_TRUE(announce(digest));
    EXPECT_EQ(client.QueuedDownloadCount(), 1u);
    // Builder, data-file context, sender and mode are put back so that later tests start from the
    // usual host setup.
    PortraitReceiver().SetBuilder(nullptr);
    SetDataFileContext(CDataFileContext());
    SetNetSender(&host);
    ProgramMode = mode;
}
