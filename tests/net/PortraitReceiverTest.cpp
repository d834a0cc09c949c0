// Portrait uploads at the host: chunks put together into the campaign's "portraits/" under
// the identity's id, announced with their digest; what the host refuses (other users'
// identities, ids that are not plain names, sizes over the cap, chunks outside the file).
#include "net/PortraitReceiver.h"
#include "database/DataFileContext.h"
#include "database/SHA1.h"
#include "net/IdentityManager.h"
#include "net/NetMessage.h"
#include "net/NetUser.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "tests/database/DataBaseTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// Each test starts with campaign folder "Camp", no leftover identities or uploads, bob owning
// "hero" (his current identity) and eve owning "rival". Every finished portrait's id lands in
// `built`.
class PortraitUploads : public dbtest::CDataBaseTest
{
protected:
    void SetUp() override
    {
        dbtest::CDataBaseTest::SetUp();
        // The recording sender keeps what the host broadcasts, so tests read `sender.messages` and
        // `sender.sent` instead of a network.
        SetNetSender(&sender);
        CDataFileContext context = DataFileContext();
        context.campaignFolder = "Camp";
        SetDataFileContext(context);
        // The identity manager and the receiver are reached through functions shared by every
        // test. They are cleared here and in TearDown so no identity or half-finished upload
        // carries from one test to the next.
        IdentityManager().Clear();
        PortraitReceiver().Clear();
        // The builder is called with the id of each completed portrait. Tests compare `built` with
        // the ids they expect.
        PortraitReceiver().SetBuilder([this](const std::string& id) { built.push_back(id); });
        bob = dbtest::ConnectedUser("bob");
        eve = dbtest::ConnectedUser("eve");
        IdentityManager().AddIdentity("hero", "bob", 0);
        IdentityManager().AddIdentity("rival", "eve", 0);
        // The first test sends an empty id and expects the file under "hero", so this current
        // identity is what an empty id stands for.
        bob->SetCurrentIdentity("hero");
    }
    void TearDown() override
    {
        PortraitReceiver().Clear();
        // The builder captures `this`, so it is removed before the fixture goes away.
        PortraitReceiver().SetBuilder(nullptr);
        IdentityManager().Clear();
        SetDataFileContext(CDataFileContext());
        dbtest::CDataBaseTest::TearDown();
    }

    // Builds one upload chunk in the order written: chunk number and count as one byte each, the
    // whole file's size, this chunk's length, the id, then the bytes. Number and count are cut to
    // a byte, so a count above 255 wraps, which the over-cap case allows for with `% 256`.
    static CNetMessage Chunk(int number, int count, int32_t size, const std::string& id,
                             const std::string& bytes)
    {
        CNetMessage message("CHPDQ");
        uint8_t head[2] = {uint8_t(number), uint8_t(count)};
        message.WriteBytes(head, 2);
        message.WriteInt(size);
        message.WriteInt(int32_t(bytes.size()));
        message.WriteStdString(id);
        message.WriteBytes(bytes.data(), int(bytes.size()));
        // The receiver reads the message from its start.
        message.SetReadPosition(0);
        return message;
    }
    bool Send(CNetUser* user, int number, int count, int32_t size, const std::string& id,
              const std::string& bytes)
    {
        CNetMessage message = Chunk(number, count, size, id, bytes);
        return PortraitReceiver().ReceiveChunk(message, user);
    }
    // Tests take an empty result as "no portrait stored under this name".
    std::string Stored(const std::string& name) const
    {
        return qvtest::ReadFile(data.Path() + "campaigns/Camp/portraits/" + name);
    }

    qvtest::ScopedDataFolder data;
    dbtest::CRecordingSender sender;
    dbtest::CLogLines log;
    CNetUser* bob = nullptr;
    CNetUser* eve = nullptr;
    std::vector<std::string> built;
};

// Deterministic filler that differs by seed and position. With seed 'a', byte 0 is 'a' and byte 1
// is 'a' + 13, 'n'. From byte 97 on, `i / 97` shifts the pattern by one more.
std::string Bytes(size_t n, char seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char(seed + i * 13 + i / 97);
    return s;
}

// Most significant byte first, as PNG stores lengths and sizes. For example, 13 becomes 00 00 00
// 0D.
std::string BigEndian(uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// n bytes whose header says PNG of that size: the signature, IHDR (RGBA, 8 bits) and one IDAT
// chunk holding the rest. The host reads only the header; the bytes are never decoded here.
std::string Picture(size_t n, uint32_t width = 8, uint32_t height = 8)
{
    // The 8-byte signature plus the 25-byte header chunk (length, tag, 13 data bytes, check) come
    // to 33 bytes.
    std::string png = "\x89PNG\r\n\x1a\n";
    png += BigEndian(13) + "IHDR" + BigEndian(width) + BigEndian(height) + std::string("\x08\x06\0\0\0", 5) +
           "crc!";
    // The 12 is the IDAT chunk's length, tag and check, so the total is exactly n. For n = 8100,
    // rest = 8100 - 33 - 12 = 8055. n must be at least 45.
    const size_t rest = n - png.size() - 12;
    png += BigEndian(uint32_t(rest)) + "IDAT" + Bytes(rest, 'z') + "crc!";
    return png;
}
} // namespace

TEST_F(PortraitUploads, ChunksBecomeTheCampaignPortraitOfTheIdentityAndEveryoneHearsItsDigest)
{
    // Three chunks: two full ones and a last one of 5 bytes.
    const std::string picture = Picture(2 * kPortraitChunkSize + 5);
    ASSERT_TRUE(Send(bob, 1, 3, int32_t(picture.size()), "", picture.substr(0, kPortraitChunkSize)));
    ASSERT_TRUE(
        Send(bob, 2, 3, int32_t(picture.size()), "", picture.substr(kPortraitChunkSize, kPortraitChunkSize)));
    EXPECT_TRUE(Stored("hero").empty()); // nothing before the last chunk
    ASSERT_TRUE(Send(bob, 3, 3, int32_t(picture.size()), "", picture.substr(2 * kPortraitChunkSize)));
    EXPECT_TRUE(Stored("hero") == picture);
    EXPECT_EQ(built, std::vector<std::string>{"hero"});
    EXPECT_EQ(PortraitReceiver().UploadsInProgress(), 0u);

    ASSERT_EQ(sender.messages.size(), 1u);
    CNetMessage& announced = sender.messages[0];
    EXPECT_EQ(announced.CodeString(), "CHPRR");
    // The recorded text shows the announcement went to all users, tagged with the identity id.
    EXPECT_EQ(sender.sent[0], "all - CHPRR hero");
    // The announcement carries the id and then a SHA-1 digest, which is checked against one
    // computed here from the same bytes.
    announced.SetReadPosition(0);
    EXPECT_EQ(std::string(announced.ReadString()), "hero");
    const uint8_t* digest = announced.ReadBytes(CSHA1::kDigestSize);
    ASSERT_TRUE(digest);
    CSHA1 sha;
    sha.Update(picture.data(), picture.size());
    sha.Final();
    unsigned char expected[CSHA1::kDigestSize];
    sha.GetDigest(expected);
    EXPECT_EQ(std::memcmp(digest, expected, CSHA1::kDigestSize), 0);
}

// Each refused case must return false and leave no upload open. Afterwards nothing is announced or
// built, no portraits folder exists, and the path id wrote nothing outside the campaign.
TEST_F(PortraitUploads, TheHostStoresOnlyPortraitsOfTheSendersOwnIdentitiesWithinTheCap)
{
    const std::string small = Bytes(100, 's');
    struct Case
    {
        const char* what;
        CNetUser* user;
        int number, count;
        int32_t size;
        std::string id;
        std::string bytes;
    };
    // One byte over the cap. The count in its case is the number of chunks that size needs, so
    // only the cap can refuse it.
    const int32_t over = CPortraitReceiver::kMaxPortraitBytes + 1;
    const Case cases[] = {
        {"another user's identity", bob, 1, 1, 100, "rival", small},
        {"an id that is a path", bob, 1, 1, 100, "../../../escape", small},
        {"an id of no identity", bob, 1, 1, 100, "stranger", small},
        {"a size over the cap", bob, 1, (over + kPortraitChunkSize - 1) / kPortraitChunkSize % 256, over,
         "hero", small},
        {"a negative size", bob, 1, 1, -5, "hero", small},
        {"a count that does not fit the size", bob, 1, 2, 100, "hero", small},
        {"a chunk past the count", bob, 2, 1, 100, "hero", small},
        {"chunk 0", bob, 0, 1, 100, "hero", small},
        {"a chunk longer than the file", bob, 1, 1, 50, "hero", small},
        {"a later chunk without chunk 1", bob, 2, 2, 8100, "hero", small},
    };
    for (const Case& c : cases)
    {
        EXPECT_FALSE(Send(c.user, c.number, c.count, c.size, c.id, c.bytes)) << c.what;
        EXPECT_EQ(PortraitReceiver().UploadsInProgress(), 0u) << c.what;
    }
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_TRUE(built.empty());
    EXPECT_FALSE(qv::FolderExists(data.Path() + "campaigns/Camp/portraits"));
    EXPECT_FALSE(qv::FileExists(data.Path() + "escape"));

    // A chunk of the right upload that would reach past the announced file is dropped too.
    ASSERT_TRUE(Send(bob, 1, 2, 8100, "hero", Bytes(kPortraitChunkSize, 'a')));
    // Chunk 2 starts at `kPortraitChunkSize`, and 200 more bytes would pass the announced 8100.
    EXPECT_FALSE(Send(bob, 2, 2, 8100, "hero", Bytes(200, 'b')));
    // One upload per user at a time: a new start drops the unfinished one.
    IdentityManager().AddIdentity("sidekick", "bob", 0);
    const std::string picture = Picture(8100);
    ASSERT_TRUE(Send(bob, 1, 2, 8100, "sidekick", picture.substr(0, kPortraitChunkSize)));
    EXPECT_EQ(PortraitReceiver().UploadsInProgress(), 1u);
    // bob's open upload is now "sidekick", so a chunk for "hero" is refused.
    EXPECT_FALSE(Send(bob, 2, 2, 8100, "hero", Bytes(100, 'd')));
    // Another user cannot finish bob's upload.
    EXPECT_FALSE(Send(eve, 2, 2, 8100, "sidekick", Bytes(100, 'e')));
    // The rest of the picture, 8100 - `kPortraitChunkSize` bytes, completes the upload.
    EXPECT_TRUE(Send(bob, 2, 2, 8100, "sidekick", picture.substr(kPortraitChunkSize)));
    EXPECT_EQ(Stored("sidekick").size(), 8100u);
    EXPECT_EQ(built, std::vector<std::string>{"sidekick"});
}

TEST_F(PortraitUploads, AFinishedFileThatIsNoSmallPictureIsNotStored)
{
    struct Case
    {
        const char* what;
        std::string file;
    };
    const Case cases[] = {
        {"no picture", Bytes(9000, 't')},
        {"a picture larger than a portrait", Picture(20000, 2000, 2000)},
        {"a picture wider than a portrait", Picture(9000, kMaxPortraitSide + 1, 8)},
    };
    qv::CFakeClock clock;
    qv::SetClock(&clock);
    for (const Case& c : cases)
    {
        // A full interval passes before each case, so pacing never refuses these uploads. Any
        // refusal comes from the file's content.
        clock.Advance(CPortraitReceiver::kUploadIntervalMs);
        const int32_t size = int32_t(c.file.size());
        // Ceiling division: a file one byte past a whole number of chunks needs one chunk more.
        const int count = (size + kPortraitChunkSize - 1) / kPortraitChunkSize;
        // Results are not checked, since a refusal may come at any chunk; only what is stored
        // matters.
        for (int n = 1; n <= count; ++n)
            Send(bob, n, count, size, "hero",
                 c.file.substr(size_t(n - 1) * kPortraitChunkSize, kPortraitChunkSize));
        EXPECT_TRUE(Stored("hero").empty()) << c.what;
        EXPECT_EQ(PortraitReceiver().UploadsInProgress(), 0u) << c.what;
    }
    qv::SetClock(nullptr);
    EXPECT_TRUE(sender.sent.empty());
    EXPECT_TRUE(built.empty());
    // The 2000x2000 and over-wide cases are refused by their header's sides, not by byte size.
    EXPECT_TRUE(log.Contains("larger than 1024 pixels on a side"));
}

TEST_F(PortraitUploads, UploadsArePacedPerUserAndTheRestOfARefusedOneIsDroppedQuietly)
{
    qv::CFakeClock clock;
    // A fixed start time makes the pacing independent of the real clock.
    clock.Set(1000);
    qv::SetClock(&clock);
    const std::string picture = Picture(kPortraitChunkSize + 10);
    const int32_t size = int32_t(picture.size());
    auto upload = [&](CNetUser* user, const char* id)
    {
        bool first = Send(user, 1, 2, size, id, picture.substr(0, kPortraitChunkSize));
        bool last = Send(user, 2, 2, size, id, picture.substr(kPortraitChunkSize));
        return first && last;
    };
    for (int i = 0; i < CPortraitReceiver::kUploadBurst; ++i)
        EXPECT_TRUE(upload(bob, "hero")) << i;
    const size_t linesBefore = log.lines.size();
    // After `kUploadBurst` back-to-back uploads, bob's next start is refused. Its second chunk
    // then has no upload to join and fails too.
    EXPECT_FALSE(upload(bob, "hero"));
    // One line for the refused start, none for the chunk after it.
    EXPECT_EQ(log.lines.size(), linesBefore + 1);
    EXPECT_TRUE(log.Contains("portraits are coming too fast"));
    EXPECT_EQ(PortraitReceiver().UploadsInProgress(), 0u);
    // Another user has an allowance of its own; time gives bob his back.
    EXPECT_TRUE(upload(eve, "rival"));
    clock.Advance(CPortraitReceiver::kUploadIntervalMs);
    // One interval restores exactly one upload for bob; the next one is refused again.
    EXPECT_TRUE(upload(bob, "hero"));
    EXPECT_FALSE(upload(bob, "hero"));
    qv::SetClock(nullptr);
    // The burst, eve's upload and bob's one after the wait: `kUploadBurst` + 2.
    EXPECT_EQ(built.size(), size_t(CPortraitReceiver::kUploadBurst) + 2);
}
