// Shared pieces of the image tests: the recording drawing device, a campaign folder in a
// temporary data folder, a network sender that records every frame, a view that counts
// redraws and lock answers, and pixel readers.
#pragma once

#include "app/ProgramState.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataFile.h"
#include "database/DataFileContext.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "table/ImageMessages.h"
#include "table/ImageValue.h"
#include "table/ImageValueView.h"
#include "table/LayerFileReader.h"
#include "table/LayerFileWriter.h"
#include "table/LayerSnapshots.h"
#include "table/PictureDigests.h"
#include "table/SnapshotFiles.h"
#include "table/StrokeBudget.h"
#include "tests/database/DataBaseTestSupport.h"
#include "tests/gfx/TestPictures.h"
#include "tests/table/TableFixture.h"
#include "tests/support/TestSupport.h"

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace imagetest
{
// Every frame sent, with where it went ("host", "all" or a user name); its users are found by name.
class CFrameRecorder : public tabletest::CRecordingSender
{
public:
    CFrameRecorder() : CRecordingSender(true) {}
    CNetUser* FindUser(const char* name) const override
    {
        for (CNetUser* user : users)
            if (user->GetName() == name)
                return user;
        return nullptr;
    }
    // The round trip of each user's link as the system says it: a near one, unless set.
    std::optional<uint64_t> RoundTripMs(const CNetUser* user) const override
    {
        auto found = user ? roundTrips.find(user->GetName()) : roundTrips.end();
        return found == roundTrips.end() ? kNearMs : found->second;
    }
    static constexpr uint64_t kNearMs = 20;
    std::map<std::string, uint64_t> roundTrips;
    // The frames of one code, in order.
    std::vector<Sent> Of(const char* code) const
    {
        std::vector<Sent> out;
        for (const Sent& s : sent)
            if (s.message.CodeString() == code)
                out.push_back(s);
        return out;
    }
};

// The announced paths of the IMSSR frames sent to a user, in order.
inline std::vector<std::string> AnnouncedTo(const CFrameRecorder& recorder, const std::string& user)
{
    std::vector<std::string> paths;
    for (const auto& sent : recorder.sent)
        if (sent.to == user && sent.message.CodeString() == "IMSSR")
        {
            CNetMessage answer = sent.message;
            answer.SetReadPosition(0);
            answer.ReadString();
            answer.ReadInt();
            paths.push_back(answer.ReadString());
        }
    return paths;
}

// The payload bytes of a message.
inline std::string PayloadOf(const CNetMessage& message)
{
    return std::string(reinterpret_cast<const char*>(message.Payload()), static_cast<size_t>(message.GetLength()));
}

inline std::string Int32(int32_t v)
{
    uint32_t u = static_cast<uint32_t>(v);
    return std::string{char(u & 255), char((u >> 8) & 255), char((u >> 16) & 255), char((u >> 24) & 255)};
}

inline std::string Text(const std::string& s)
{
    return s + std::string(1, '\0');
}

class CCountingView : public IImageValueView
{
public:
    int redraws = 0;
    int invalidPictures = 0;
    std::vector<std::pair<bool, bool>> lockAnswers;
    void OnImageChanged() override { ++redraws; }
    void OnPictureInvalid() override { ++invalidPictures; }
    void OnDrawingLockChanged(bool granted, bool locked) override { lockAnswers.push_back({granted, locked}); }
};

using dbtest::CLogLines;
using dbtest::ConnectedUser;

class ImageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The writer and reader serve the whole process: what a test hands them is its own.
        ASSERT_TRUE(CLayerFileWriter::Instance().Idle()) << "a test before left the layer file writer busy";
        ASSERT_TRUE(CLayerFileReader::Instance().Idle()) << "a test before left the layer file reader busy";
        auto device = std::make_unique<qv::gfx::RecordingDevice>(320, 240);
        CDXCore::Instance().AttachDevice(std::move(device), 320, 240);
        SetDataBaseValueMaker(NodeTypeImage, &CImageValue::Make);
        CDataFileContext context;
        context.campaignFolder = "Camp";
        context.sessionCachePath = m_data.Path() + "cache/Camp/campaign.dat";
        SetDataFileContext(context);
        ProgramMode = ModeHost;
        SetLocalUserName("");
        SetNetSender(nullptr);
        campaign = m_data.Path() + "campaigns/Camp/";
        qv::CreateFolders(campaign);
    }
    void TearDown() override
    {
        // What the test handed to the workers is done before its folder goes, and nothing of it
        // is left for the next test (no waiter told what a finished test held).
        CLayerFileReader::Instance().Finish();
        CLayerFileWriter::Instance().Finish();
        EXPECT_TRUE(CLayerFileReader::Instance().Idle()) << "the layer file reader is left busy";
        EXPECT_TRUE(CLayerFileWriter::Instance().Idle()) << "the layer file writer is left busy";
        CLayerFileReader::Instance().Reset();
        CLayerFileWriter::Instance().Reset();
        CPictureDigests::Instance().Reset();
        DeleteAllTopLevelNodes();
        SetNetSender(nullptr);
        SetImageFileRequester(nullptr);
        CLayerSnapshots::Instance().Reset();
        CSnapshotFiles::Instance().EmptyFolder();
        CStrokeBudget::Instance().Clear();
        SetDataFileContext(CDataFileContext());
        SetDataBaseValueMaker(NodeTypeImage, nullptr);
        ProgramMode = ModeHost;
        CDXCore::Instance().ReleaseDevice();
    }

    // A picture file of the campaign (every pixel argb(x, y)).
    void WritePicture(const std::string& name, int width, int height,
                      const std::function<uint32_t(int, int)>& argb)
    {
        std::string path = campaign + name;
        qv::CreateFolders(path.substr(0, path.find_last_of('/')));
        ASSERT_TRUE(qv::gfx::SaveImagePng(qvtest::MakePicture(width, height, argb), path));
    }
    // The same at 24 bits a pixel, as most maps are (the alpha is not written).
    void WritePicture24(const std::string& name, int width, int height,
                        const std::function<uint32_t(int, int)>& argb)
    {
        std::string path = campaign + name;
        qv::CreateFolders(path.substr(0, path.find_last_of('/')));
        FIBITMAP* dib = FreeImage_Allocate(width, height, 24);
        ASSERT_TRUE(dib);
        for (int y = 0; y < height; ++y)
        {
            BYTE* row = FreeImage_GetScanLine(dib, height - 1 - y);
            for (int x = 0; x < width; ++x)
            {
                const uint32_t c = argb(x, y);
                row[x * 3] = BYTE(c), row[x * 3 + 1] = BYTE(c >> 8), row[x * 3 + 2] = BYTE(c >> 16);
            }
        }
        const bool saved = FreeImage_Save(FIF_PNG, dib, path.c_str(), 0);
        FreeImage_Unload(dib);
        ASSERT_TRUE(saved);
    }
    // A picture as a player keeps it: an entry "campaign/<name>" of its session cache.
    void CachePicture(const std::string& name, int width, int height, const std::function<uint32_t(int, int)>& argb)
    {
        std::optional<std::string> png = qv::gfx::EncodeImagePng(qvtest::MakePicture(width, height, argb));
        ASSERT_TRUE(png);
        CDataFile file;
        file.SetContents(png->data(), static_cast<uint32_t>(png->size()));
        qv::CreateFolders(m_data.Path() + "cache/Camp");
        ASSERT_EQ(file.WriteIntoPack("campaign/" + name, DataFileContext().sessionCachePath), 1);
    }
    // The PNG bytes of a grey layer.
    static std::string LayerPng(int width, int height, const std::function<int(int, int)>& alpha)
    {
        std::optional<std::string> png = qv::gfx::EncodeImagePng(qvtest::MakePicture(
            width, height, [&](int x, int y) { return qvtest::Argb(255, alpha(x, y), alpha(x, y), alpha(x, y)); }));
        return png ? *png : std::string();
    }
    // A grey layer file whose grey level is alpha(x, y).
    void WriteLayer(const std::string& name, int width, int height, const std::function<int(int, int)>& alpha)
    {
        WritePicture(name, width, height,
                     [&](int x, int y)
                     {
                         int a = alpha(x, y);
                         return qvtest::Argb(255, a, a, a);
                     });
    }
    // An image node of the campaign, "maps.<name>.image".
    CImageValue& Image(const std::string& name = "map")
    {
        CDataBaseNode* node = CampaignRoot().FindOrCreateNode("maps." + name + ".image", false, NodeTypeImage);
        EXPECT_TRUE(node);
        CImageValue* image = node->GetValueAs<CImageValue>();
        EXPECT_TRUE(image);
        return *image;
    }

    qvtest::ScopedDataFolder m_data;
    std::string campaign;
};

// One pixel's alpha (the bitmap is locked for it).
inline int AlphaAt(CBitmap* bitmap, int x, int y)
{
    if (!bitmap)
        return -1;
    RECT one{x, y, x + 1, y + 1};
    if (!bitmap->Lock(&one))
        return -1;
    int alpha = bitmap->GetAlpha(x, y);
    bitmap->Unlock();
    return alpha;
}

// One pixel as 0xAARRGGBB.
inline uint32_t PixelAt(CBitmap* bitmap, int x, int y)
{
    if (!bitmap)
        return 0xDEADBEEF;
    RECT one{x, y, x + 1, y + 1};
    uint8_t p[4] = {};
    if (bitmap->Lock(&one))
    {
        bitmap->GetPixel(p, x, y, true);
        bitmap->Unlock();
    }
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Every alpha of a layer, row by row.
inline std::vector<uint8_t> Alphas(CBitmap* bitmap)
{
    std::vector<uint8_t> out;
    if (!bitmap || !bitmap->Lock(nullptr))
        return out;
    for (int y = 0; y < bitmap->GetHeight(); ++y)
        for (int x = 0; x < bitmap->GetWidth(); ++x)
            out.push_back(bitmap->GetAlpha(x, y));
    bitmap->Unlock();
    return out;
}

inline ImageStroke Freehand(std::vector<ImagePoint> points, int strength = 255)
{
    ImageStroke stroke;
    stroke.layer = ImageLayerDrawing;
    stroke.kind = StrokeFreehand;
    stroke.mode = StrokeAdd;
    stroke.points = std::move(points);
    stroke.values.assign(stroke.points.size(), strength);
    return stroke;
}

inline ImageStroke Polygon(int layer, int mode, std::vector<ImagePoint> points)
{
    ImageStroke stroke;
    stroke.layer = layer;
    stroke.kind = StrokePolygon;
    stroke.mode = mode;
    stroke.points = std::move(points);
    return stroke;
}
} // namespace imagetest
