// A map's picture as a player's program gets it: asked for with the digest the host announced,
// decoded off the pump thread once its bytes came, and shown from those bytes.
#include "database/DataFile.h"
#include "database/DataFileLookup.h"
#include "database/FileDigestCache.h"
#include "net/ImageClient.h"
#include "platform/Clock.h"
#include "platform/gfx/Image.h"
#include "table/DownloadedPictures.h"
#include "table/ImageMessages.h"
#include "tests/table/ImageFixtures.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// A player's program: what it sends, and the files it asks the host for (path, kind, digest).
struct PlayerSide
{
    CFrameRecorder recorder;
    struct Request
    {
        std::string path;
        int kind;
        std::string digest; // 20 bytes, or empty when none was announced
    };
    std::vector<Request> requests;
    PlayerSide()
    {
        recorder.host = false;
        ProgramMode = ModeClient;
        SetNetSender(&recorder);
        SetImageFileRequester(
            [this](const std::string& path, int kind, const std::string&, const uint8_t* digest)
            {
                requests.push_back(
                    {path, kind, digest ? std::string(reinterpret_cast<const char*>(digest), 20) : ""});
                return true;
            });
    }
    ~PlayerSide()
    {
        SetNetSender(nullptr);
        SetImageFileRequester(nullptr);
    }
};

std::string PictureBytes(int width, int height, uint32_t argb)
{
    std::optional<std::string> png =
        qv::gfx::EncodeImagePng(qvtest::MakePicture(width, height, [&](int, int) { return argb; }));
    return png ? *png : std::string();
}

std::string DigestOf(const std::string& bytes)
{
    SFileSummary summary = SummaryOfBytes(bytes.data(), bytes.size());
    return std::string(summary.digest.begin(), summary.digest.end());
}

const uint8_t* Bytes(const std::string& digest)
{
    return reinterpret_cast<const uint8_t*>(digest.data());
}

class PictureDownload : public ImageTest
{
protected:
    void TearDown() override
    {
        CDownloadedPictures::Instance().Finish();
        CDownloadedPictures::Instance().TakeDecoded();
        ImageTest::TearDown();
    }
};
} // namespace

// The bytes that came are decoded off the pump thread: the map waits with its hourglass (its
// strokes held, the host not told it has the picture) until the pump takes the picture, which
// is the one that came (the cache is not read for it).
TEST_F(PictureDownload, APictureThatCameIsShownOnceDecodedAndTheMapWaitsMeanwhile)
{
    PlayerSide player;
    CImageValue& image = Image();
    CCountingView view;
    ASSERT_EQ(image.AttachControl(&view), 1);
    const std::string png = PictureBytes(40, 30, qvtest::Argb(255, 200, 40, 10));
    image.ApplyImageData("images/map.png", Bytes(DigestOf(png)), "", 0, 0, 0, 0, 0, 100, 40, 30, false);
    ASSERT_FALSE(player.requests.empty());
    EXPECT_EQ(player.requests.front().path, "campaign/images/map.png");

    CDownloadedPictures::Instance().Hold(true);
    auto file = std::make_unique<CDataFile>();
    file->SetContents(png.data(), uint32_t(png.size()));
    const std::string sum = DigestOf(png);
    CImageClient::Digest digest;
    std::copy(sum.begin(), sum.end(), digest.begin());
    image.OnPictureDownloaded("campaign/images/map.png", std::move(file), digest);
    RunImageTimers(qv::NowMs());
    EXPECT_TRUE(image.IsLoading());
    EXPECT_EQ(image.GetPicture(), nullptr);
    EXPECT_TRUE(player.recorder.Of("IMGAR").empty());
    image.ApplyStroke(Freehand({{0, 20}, {20, 20}}));
    EXPECT_EQ(image.GetDrawing(), nullptr);

    CDownloadedPictures::Instance().Hold(false);
    const uint64_t end = qv::NowMs() + 120000;
    while (image.IsLoading() && qv::NowMs() < end)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        RunImageTimers(qv::NowMs());
    }
    EXPECT_FALSE(image.IsLoading());
    EXPECT_EQ(PixelAt(const_cast<CBitmap*>(image.GetPictureBitmap()), 7, 9), qvtest::Argb(255, 200, 40, 10));
    EXPECT_EQ(AlphaAt(image.GetDrawing(), 10, 20), 254);
    ASSERT_FALSE(player.recorder.Of("IMGAR").empty());
    EXPECT_EQ(PayloadOf(player.recorder.Of("IMGAR").back().message),
              std::string(1, '\1') + Text("maps.map.image"));
    image.DetachControl(&view);
}

// A record that announces the picture the player holds asks for nothing; one that announces
// another digest (the game master changed the picture) asks for it again, and only that
// digest is kept.
TEST_F(PictureDownload, AnotherDigestAnnouncedFetchesThePictureAgainAsAnnounced)
{
    PlayerSide player;
    CachePicture("images/map.png", 40, 30, [](int, int) { return qvtest::Argb(255, 9, 9, 9); });
    std::unique_ptr<CDataFile> cached =
        OpenPackEntry("campaign/images/map.png", DataFileContext().sessionCachePath);
    ASSERT_TRUE(cached);
    const std::string held = DigestOf(std::string(cached->View()));
    const std::string other = DigestOf(PictureBytes(40, 30, qvtest::Argb(255, 1, 2, 3)));
    struct Case
    {
        const char* what;
        bool shown;
    };
    for (const Case& c : {Case{"a map not shown", false}, Case{"a map shown", true}})
    {
        player.requests.clear();
        CImageValue& image = Image(c.shown ? "shown" : "closed");
        CCountingView view;
        image.SetFileNames("images/map.png", nullptr, nullptr);
        if (c.shown)
            ASSERT_EQ(image.AttachControl(&view), 1) << c.what;
        image.ApplyImageData("images/map.png", Bytes(held), "", 0, 0, 0, 0, 0, 100, 40, 30, false);
        EXPECT_TRUE(player.requests.empty()) << c.what;
        image.ApplyImageData("images/map.png", Bytes(other), "", 0, 0, 0, 0, 0, 100, 40, 30, false);
        ASSERT_EQ(player.requests.size(), 1u) << c.what;
        EXPECT_EQ(player.requests[0].path, "campaign/images/map.png") << c.what;
        EXPECT_EQ(player.requests[0].kind, int(TransferPicture)) << c.what;
        EXPECT_TRUE(player.requests[0].digest == other) << c.what;
        if (c.shown)
            image.DetachControl(&view);
    }
}
