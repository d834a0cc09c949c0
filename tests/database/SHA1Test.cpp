// SHA-1 digests against the published vectors and the system's sha1sum.
#include "database/SHA1.h"
#include "tests/database/PackTestSupport.h"

#include <gtest/gtest.h>
#include <random>

namespace
{
// Feeds the data to Update in consecutive pieces of pieceSize bytes, the last one shorter. For
// example, 130 bytes in pieces of 64 go in as 64, 64 and 2. Empty data makes no Update call at
// all, so the empty vector checks Final on an object that was never fed. The digest is returned as
// 40 lowercase hex digits.
std::string Digest(const std::string& data, size_t pieceSize)
{
    CSHA1 sha;
    for (size_t pos = 0; pos < data.size(); pos += pieceSize)
        sha.Update(data.data() + pos, std::min(pieceSize, data.size() - pos));
    sha.Final();
    unsigned char digest[CSHA1::kDigestSize];
    sha.GetDigest(digest);
    return packtest::Hex(digest, sizeof digest);
}
} // namespace

TEST(SHA1, PublishedVectorsInAnyPieceSize)
{
    struct Case
    {
        std::string data, digest;
    };
    const Case cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    // The piece sizes 63, 64 and 65 sit on both sides of the 64-byte SHA-1 block, so partial,
    // exact and overflowing block buffering are each exercised.
    for (const Case& c : cases)
        for (size_t piece : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(4096), size_t(1) << 20})
        {
            // Only the million-byte input skips one-byte pieces; the other five sizes still cover
            // it.
            if (piece == 1 && c.data.size() > 100000)
                continue;
            EXPECT_EQ(Digest(c.data, piece), c.digest) << c.data.substr(0, 10) << " in pieces of " << piece;
        }
}

TEST(SHA1, MatchesSha1sumOnRandomData)
{
    qvtest::TempDir dir;
    // A fixed seed gives the same bytes on every run. Sizes 55 and 56 straddle the point where
    // SHA-1 padding needs a second block, and 119 is 64 + 55, the same edge one block later.
    std::mt19937 random(1802);
    for (size_t size : {size_t(55), size_t(56), size_t(119), size_t(100003)})
    {
        std::string data(size, '\0');
        for (char& c : data)
            c = char(random());
        qvtest::WriteFile(dir / "data.bin", data);
        std::string out;
        // sha1sum prints 40 hex digits before the file name, hence substr(0, 40). Pieces of 77
        // never line up with the 64-byte block.
        ASSERT_EQ(qvtest::RunCommand("sha1sum " + packtest::Quote(dir / "data.bin"), &out), 0);
        EXPECT_EQ(Digest(data, 77), out.substr(0, 40)) << size;
    }
}

TEST(SHA1, FinalStartsAfreshAndResetDropsFedData)
{
    CSHA1 sha;
    unsigned char digest[CSHA1::kDigestSize];
    // An object that has never reached Final reports all-zero digest bytes.
    sha.GetDigest(digest);
    EXPECT_EQ(packtest::Hex(digest, sizeof digest), std::string(40, '0'));

    sha.Update("abc", 3);
    sha.Final();
    sha.GetDigest(digest);
    EXPECT_EQ(packtest::Hex(digest, sizeof digest), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // After Final the next digest knows nothing of the last.
    sha.Update("abc", 3);
    sha.Final();
    sha.GetDigest(digest);
    EXPECT_EQ(packtest::Hex(digest, sizeof digest), "a9993e364706816aba3e25717850c26c9cd0d89d");

    // Reset discards the fed bytes, so Final yields the empty-input digest.
    sha.Update("garbage", 7);
    sha.Reset();
    sha.Final();
    sha.GetDigest(digest);
    EXPECT_EQ(packtest::Hex(digest, sizeof digest), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}
