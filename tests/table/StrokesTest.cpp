// Strokes as they travel and as they are painted: a stroke too long for one frame, the
// drawing layer's resize, snapshot merges on a player, strokes that wait for a picture or a
// snapshot, strokes from peers that do not fit what they claim, and what players' strokes may
// make the host do.
#include "platform/Clock.h"
#include "platform/Files.h"
#include "net/ImageClient.h"
#include "table/ImageBounds.h"
#include "table/LayerSnapshots.h"
#include "table/StrokeBudget.h"
#include "table/StrokeWork.h"
#include "tests/table/HostImageFixture.h"

#include <climits>
#include <functional>
#include <set>

using namespace imagetest;
using qvtest::Argb;

namespace
{
// A long zigzag of changing strength, as a pen drawn fast across a map makes.
ImageStroke LongInk(int count)
{
    ImageStroke stroke = Freehand({});
    for (int i = 0; i < count; ++i)
    {
        stroke.points.push_back({int16_t(5 + (i * 7) % 290), int16_t(5 + (i * 13) % 190)});
        stroke.values.push_back(40 + (i * 37) % 216);
    }
    return stroke;
}

struct Player
{
    CFrameRecorder recorder;
    std::vector<std::pair<std::string, int>> requests;
    Player()
    {
        recorder.host = false;
        ProgramMode = ModeClient;
        SetNetSender(&recorder);
        SetImageFileRequester(
            [this](const std::string& path, int kind, const std::string&, const uint8_t*)
            {
                requests.push_back({path, kind});
                return true;
            });
    }
    ~Player()
    {
        SetNetSender(nullptr);
        SetImageFileRequester(nullptr);
    }
};

void Download(CImageValue& image, int layer, const std::string& path, const std::string& png)
{
    CDataFile file;
    file.SetContents(png.data(), static_cast<uint32_t>(png.size()));
    image.OnSnapshotDownloaded(layer, path, &file);
}
} // namespace

class Strokes : public ImageTest
{
protected:
    // The campaign's 40x30 map as a player's view shows it, its picture in the player's cache.
    CImageValue& ShownMap(CCountingView& view)
    {
        CachePicture("images/map.png", 40, 30, [](int, int) { return Argb(255, 9, 9, 9); });
        CImageValue& image = Image();
        image.SetFileNames("images/map.png", nullptr, nullptr);
        EXPECT_EQ(image.AttachControl(&view), 1);
        return image;
    }
};

TEST_F(Strokes, AStrokeSplitAcrossFramesPaintsWhatTheWholeStrokePaints)
{
    CImageValue& whole = Image("whole");
    CImageValue& split = Image("split");
    whole.SetBlankSize(300, 200);
    split.SetBlankSize(300, 200);
    const ImageStroke stroke = LongInk(ImageStroke::kMaxPoints);
    whole.ApplyStroke(stroke);

    // The host sends it: every frame fits, and each is read back as a player reads it.
    CFrameRecorder recorder;
    recorder.users.push_back(ConnectedUser("ann"));
    CampaignRoot().FindNode("maps.split.image", false)->AddHolder("ann", false, true);
    SetNetSender(&recorder);
    split.SendStroke(stroke, false);
    SetNetSender(nullptr);
    std::vector<CFrameRecorder::Sent> frames = recorder.Of("IMSTR");
    ASSERT_GE(frames.size(), 4u);
    for (CFrameRecorder::Sent& frame : frames)
    {
        EXPECT_EQ(frame.to, "ann");
        EXPECT_LE(frame.message.GetLength(), CNetMessage::kMaxFramePayload);
        frame.message.SetReadPosition(0);
        EXPECT_EQ(std::string(frame.message.ReadString()), "maps.split.image");
        ImageStroke run;
        ASSERT_TRUE(run.Read(frame.message));
        split.ApplyStroke(run);
    }
    ASSERT_TRUE(whole.GetDrawing());
    EXPECT_EQ(Alphas(split.GetDrawing()), Alphas(whole.GetDrawing()));

    // A polygon keeps the points one frame holds; the sender paints what it sent.
    ImageStroke polygon = Polygon(ImageLayerDrawing, StrokeErase, stroke.points);
    recorder.sent.clear();
    SetNetSender(&recorder);
    split.SendStroke(polygon, false);
    SetNetSender(nullptr);
    ASSERT_EQ(recorder.Of("IMSTR").size(), 1u);
    CNetMessage sent = recorder.Of("IMSTR")[0].message;
    sent.SetReadPosition(0);
    sent.ReadString();
    ImageStroke carried;
    ASSERT_TRUE(carried.Read(sent));
    EXPECT_EQ(int(carried.points.size()), MaxStrokePointsPerFrame(StrokePolygon, int(sizeof "maps.split.image")));
    EXPECT_TRUE(std::equal(carried.points.begin(), carried.points.end(), stroke.points.begin()));
}

TEST_F(Strokes, StrokesFromPeersAreCheckedAgainstWhatTheFrameHolds)
{
    struct Case
    {
        const char* what;
        std::vector<int32_t> fields; // layer, kind, mode, count, then raw ints
        bool ok;
    } cases[] = {
        {"a polygon of two points", {1, 2, 0, 2, 0x00010001, 0x00020002}, true},
        {"more points than bytes", {0, 2, 0, 1000, 1, 2}, false},
        {"a negative count", {0, 2, 0, -1}, false},
        {"an unknown layer", {7, 2, 0, 0}, false},
        {"an unknown kind", {0, 9, 0, 0}, false},
        {"freehand without its strengths", {0, 1, 0, 1, 0x00050005}, false},
        {"freehand with fewer strengths than points", {0, 1, 0, 2, 1, 2, 1, 255}, false},
        {"freehand with a strength each", {0, 1, 0, 2, 1, 2, 2, 255, 9999}, true},
    };
    for (const Case& c : cases)
    {
        CNetMessage message("IMSTR");
        for (int32_t v : c.fields)
            message.WriteInt(v);
        message.SetReadPosition(0);
        ImageStroke stroke;
        EXPECT_EQ(stroke.Read(message), c.ok) << c.what;
        if (c.ok && stroke.kind == StrokeFreehand)
        {
            EXPECT_EQ(stroke.values.back(), 255) << "strengths are held within 0..255";
        }
    }
}

TEST_F(Strokes, ResizingTheDrawingMovesItsInkViewpointAndGrid)
{
    CImageValue& image = Image();
    image.SetBlankSize(200, 200);
    image.SetGrid(30, 4, 7);
    image.SetViewpoint(10, 20);
    image.DrawInkLine(0, 0, 199, 0, 255);  // row 0
    image.DrawInkLine(0, 0, 0, 199, 255);  // column 0
    CFrameRecorder recorder;
    recorder.users.push_back(ConnectedUser("ann"));
    CampaignRoot().FindNode("maps.map.image", false)->AddHolder("ann", false, true);
    SetNetSender(&recorder);
    image.ResizeDrawing(0, 100, 0, 0);
    int w = 0, h = 0;
    image.GetSize(w, h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 300);
    EXPECT_EQ(AlphaAt(image.GetDrawing(), 50, 0), 0);
    EXPECT_EQ(AlphaAt(image.GetDrawing(), 50, 100), 254);
    EXPECT_EQ(AlphaAt(image.GetDrawing(), 0, 299), 254);
    EXPECT_EQ(image.GetViewpointY(), -80);
    EXPECT_EQ(image.GetGridOffsetY(), (7 + 100) % 30);
    ASSERT_EQ(recorder.Of("DRSZR").size(), 1u);
    EXPECT_EQ(PayloadOf(recorder.Of("DRSZR")[0].message),
              Text("maps.map.image") + Int32(0) + Int32(100) + Int32(0) + Int32(0));

    // Cropping 50 on the left drops the old columns 0 to 49; the offset stays within a cell.
    image.ResizeDrawing(-50, 0, 0, 0);
    image.GetSize(w, h);
    EXPECT_EQ(w, 150);
    EXPECT_EQ(AlphaAt(image.GetDrawing(), 0, 150), 0);
    EXPECT_EQ(AlphaAt(image.GetDrawing(), 0, 100), 254);
    EXPECT_EQ(image.GetGridOffsetX(), ((4 - 50) % 30 + 30) % 30);
    EXPECT_EQ(image.GetViewpointX(), 60);

    // Amounts from a peer that would overflow or pass the picture cap change nothing.
    image.ResizeDrawing(INT_MAX, 0, INT_MAX, 0);
    image.ResizeDrawing(0, 0, 1 << 20, 1 << 20);
    image.GetSize(w, h);
    EXPECT_EQ(w, 150);
    EXPECT_EQ(h, 300);
    // Amounts beyond the largest side of a picture are refused before anything is worked out
    // with them: the drawing, its size and the view stay, and nobody hears of them.
    const size_t told = recorder.Of("DRSZR").size();
    image.ResizeDrawing(INT_MIN, 0, 0, 0);
    image.ResizeDrawing(0, INT_MIN, 0, INT_MIN);
    image.ResizeDrawing(-(qv::gfx::kMaxImageSide + 1), 0, 0, 0);
    image.GetSize(w, h);
    EXPECT_EQ(w, 150);
    EXPECT_EQ(h, 300);
    EXPECT_NE(image.GetDrawing(), nullptr);
    EXPECT_EQ(image.GetViewpointX(), 60);
    EXPECT_EQ(image.GetViewpointY(), -80);
    EXPECT_EQ(recorder.Of("DRSZR").size(), told);
    // A viewpoint from a peer at the ends of the number range is held to its range and moves
    // without leaving it.
    image.SetViewpoint(INT_MAX, INT_MIN);
    image.ResizeDrawing(-10, 10, 0, 0);
    EXPECT_EQ(image.GetViewpointX(), imagebounds::kMaxViewpoint);
    EXPECT_EQ(image.GetViewpointY(), -imagebounds::kMaxViewpoint);
    // Cropping everything leaves no drawing and no size.
    image.ResizeDrawing(-150, 0, 0, 0);
    EXPECT_EQ(image.GetDrawing(), nullptr);
    SetNetSender(nullptr);
}

// A player applies the host's resize (DRSZR) or clear (DRDLR) of the drawing as it comes and asks
// for nothing, unless its drawing may then not be the host's: its own stroke sent without the
// host's word on its place may lie on either side of the change (only the host's order tells),
// and a snapshot older than a resize, still to merge, brings back the drawing before it. Then it
// asks for the drawing (IMSSQ), and what the host sends puts it right.
TEST_F(Strokes, APlayerAsksForTheDrawingAfterAResizeOrClearOnlyWhenItMayDifferFromTheHosts)
{
    enum Before
    {
        Nothing,
        OwnStrokeSent,
        OlderSnapshotComing,
    };
    struct Case
    {
        const char* what;
        Before before;
        bool resize; // else a clear
        bool asks;
        std::set<int> hostRows; // the rows of ink (column 3) the host's drawing has after it
    } cases[] = {
        {"a resize, nothing in doubt", Nothing, true, false, {15}},
        {"a clear, nothing in doubt", Nothing, false, false, {}},
        {"a resize after the player's own stroke, which the host took after it", OwnStrokeSent, true, true, {15, 25}},
        {"a clear after the player's own stroke, which the host took before it", OwnStrokeSent, false, true, {}},
        {"a resize while an older snapshot is still coming", OlderSnapshotComing, true, true, {15}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Player player;
        CCountingView view;
        CImageValue& image = ShownMap(view);
        auto inkRows = [&image]
        {
            std::set<int> rows;
            for (int y : {5, 15, 25, 35})
                if (AlphaAt(image.GetDrawing(), 3, y) > 0)
                    rows.insert(y);
            return rows;
        };
        // The host's drawing as the map opened: a line on row 5.
        image.FetchSnapshot(ImageLayerDrawing, "campaign/temp/opened");
        Download(image, ImageLayerDrawing, "campaign/temp/opened",
                 LayerPng(40, 30, [](int, int y) { return y == 5 ? 254 : 0; }));
        ASSERT_EQ(inkRows(), std::set<int>{5});
        if (c.before == OwnStrokeSent)
        {
            image.DrawInkLine(0, 25, 39, 25, 255); // painted live while it is drawn
            image.SendStroke(Freehand({{0, 25}, {39, 25}}), false);
        }
        if (c.before == OlderSnapshotComing)
        {
            image.RequestDrawingSnapshot();
            image.FetchSnapshot(ImageLayerDrawing, "campaign/temp/older");
        }
        const size_t asked = player.recorder.Of("IMSSQ").size();
        if (c.resize)
            image.ResizeDrawing(0, 10, 0, 0);
        else
            image.DeleteDrawing();
        EXPECT_EQ(player.recorder.Of("IMSSQ").size() - asked, c.asks ? 1u : 0u);
        if (c.before == OlderSnapshotComing)
            Download(image, ImageLayerDrawing, "campaign/temp/older",
                     LayerPng(40, 30, [](int, int y) { return y == 5 ? 254 : 0; }));
        if (c.asks)
        {
            // Without the snapshot the player's drawing is not the host's; with it, it is.
            EXPECT_NE(inkRows(), c.hostRows);
            image.FetchSnapshot(ImageLayerDrawing, "campaign/temp/after");
            Download(image, ImageLayerDrawing, "campaign/temp/after",
                     LayerPng(40, c.resize ? 40 : 30, [&](int, int y) { return c.hostRows.count(y) ? 254 : 0; }));
        }
        EXPECT_EQ(inkRows(), c.hostRows);
        image.DetachControl(&view);
    }
}

TEST_F(Strokes, APlayerMergingOneSnapshotTwiceHoldsTheHostsInk)
{
    Player player;
    CCountingView view;
    CImageValue& image = ShownMap(view);
    // Showing the image asks for both layers.
    ASSERT_EQ(player.recorder.Of("IMSSQ").size(), 2u);
    // A drawing without ink yet is not held at all.
    image.FetchSnapshot(ImageLayerDrawing, "campaign/temp/blank");
    Download(image, ImageLayerDrawing, "campaign/temp/blank", LayerPng(40, 30, [](int, int) { return 0; }));
    EXPECT_EQ(image.GetDrawing(), nullptr);
    player.requests.clear();

    // The host's drawing has ink 100 at (5, 5); it answers two requests (the one of the
    // showing and the one of a picture download) with the same layer.
    std::string png = LayerPng(40, 30, [](int x, int y) { return x == 5 && y == 5 ? 100 : 0; });
    image.FetchSnapshot(ImageLayerDrawing, "campaign/temp/a");
    image.FetchSnapshot(ImageLayerDrawing, "campaign/temp/b");
    EXPECT_EQ(player.requests, (std::vector<std::pair<std::string, int>>{{"campaign/temp/a", 4}, {"campaign/temp/b", 4}}));
    Download(image, ImageLayerDrawing, "campaign/temp/a", png);
    Download(image, ImageLayerDrawing, "campaign/temp/b", png);
    // Added up, the ink would be 200.
    EXPECT_EQ(AlphaAt(image.GetDrawing(), 5, 5), 100);
    std::vector<CFrameRecorder::Sent> acks = player.recorder.Of("IMSAQ");
    ASSERT_EQ(acks.size(), 3u);
    EXPECT_EQ(PayloadOf(acks[1].message), Text("campaign/temp/a"));
    image.DetachControl(&view);
}

TEST_F(Strokes, StrokesAroundASnapshotArePaintedOnceEach)
{
    Player player;
    CCountingView view;
    CImageValue& image = ShownMap(view);

    // Before the host answers, a stroke arrives that the host painted before it wrote the
    // snapshot: the snapshot holds it (ink 99 on row 10).
    image.ApplyStroke(Freehand({{0, 10}, {39, 10}}, 100));
    image.FetchSnapshot(ImageLayerDrawing, "campaign/temp/a");
    // After the answer and before the file is in, a stroke the snapshot does not hold.
    image.ApplyStroke(Freehand({{3, 20}, {3, 25}}, 100));
    EXPECT_EQ(AlphaAt(image.GetDrawing(), 3, 22), 99);
    Download(image, ImageLayerDrawing, "campaign/temp/a",
             LayerPng(40, 30, [](int, int y) { return y == 10 ? 99 : 0; }));
    EXPECT_EQ(AlphaAt(image.GetDrawing(), 7, 10), 99);
    EXPECT_EQ(AlphaAt(image.GetDrawing(), 3, 22), 99);

    // The player's own stroke sent after it asked for a snapshot is painted again on it.
    image.RequestSnapshot(ImageLayerDrawing);
    ImageStroke own = Freehand({{30, 0}, {30, 5}}, 100);
    image.DrawInkLine(30, 0, 30, 5, 100); // painted live while it is drawn
    image.SendStroke(own, false);
    image.FetchSnapshot(ImageLayerDrawing, "campaign/temp/b");
    Download(image, ImageLayerDrawing, "campaign/temp/b",
             LayerPng(40, 30, [](int x, int y) { return y == 10 ? 99 : (x == 3 && y >= 20 && y <= 25 ? 99 : 0); }));
    EXPECT_EQ(AlphaAt(image.GetDrawing(), 30, 3), 99);
    EXPECT_EQ(AlphaAt(image.GetDrawing(), 3, 22), 99);
    ASSERT_EQ(player.recorder.Of("IMSTQ").size(), 1u);
    image.DetachControl(&view);
}

TEST_F(Strokes, StrokesWaitForThePictureMaskFirst)
{
    Player player;
    CImageValue& image = Image();
    CCountingView view;
    ASSERT_EQ(image.AttachControl(&view), 1);
    // The host shares a picture this player does not have: it is fetched, with both layers.
    uint8_t digest[20] = {1};
    image.ApplyImageData("images/map.png", digest, "maskedimages/1.png", 0, 0, 0, 0, 0, 100, 40, 30, false);
    EXPECT_TRUE(image.IsLoading());
    EXPECT_EQ(player.requests.front(), std::make_pair(std::string("campaign/images/map.png"), 0));
    image.ApplyStroke(Polygon(ImageLayerMask, StrokeAdd, {{0, 0}, {9, 0}, {9, 9}, {0, 9}}));
    image.ApplyStroke(Freehand({{0, 20}, {20, 20}}));
    EXPECT_EQ(image.GetDrawing(), nullptr);
    EXPECT_EQ(image.GetMask(), nullptr);

    CachePicture("images/map.png", 40, 30, [](int, int) { return Argb(255, 9, 9, 9); });
    image.OnBitmapLoaded();
    EXPECT_FALSE(image.IsLoading());
    EXPECT_EQ(AlphaAt(image.GetMask(), 5, 5), 255);
    EXPECT_EQ(AlphaAt(image.GetMask(), 15, 15), 0);
    EXPECT_EQ(AlphaAt(image.GetDrawing(), 10, 20), 254);
    // The player tells the host it has the picture.
    ASSERT_FALSE(player.recorder.Of("IMGAR").empty());
    EXPECT_EQ(PayloadOf(player.recorder.Of("IMGAR").back().message), std::string(1, '\1') + Text("maps.map.image"));
    image.DetachControl(&view);
}

TEST_F(Strokes, APlayerWaitingForADrawingSnapshotAsksAgainAndThenStopsWaiting)
{
    qv::CFakeClock clock;
    clock.Set(1000);
    qv::SetClock(&clock);
    Player player;
    CCountingView view;
    CImageValue& image = ShownMap(view);
    player.recorder.sent.clear();

    image.RequestDrawingSnapshot();
    EXPECT_TRUE(image.IsAwaitingDrawingSnapshot());
    image.ApplyStroke(Freehand({{0, 2}, {10, 2}}));
    EXPECT_EQ(AlphaAt(image.GetDrawing(), 4, 2), 254); // painted on what the player has
    clock.Advance(CImageValue::kSnapshotWaitMs - 1);
    RunImageTimers(clock.NowMs());
    EXPECT_EQ(player.recorder.Of("IMSSQ").size(), 1u);
    clock.Advance(1);
    RunImageTimers(clock.NowMs());
    EXPECT_EQ(player.recorder.Of("IMSSQ").size(), 2u);
    EXPECT_EQ(PayloadOf(player.recorder.Of("IMSSQ")[1].message), Text("maps.map.image") + Int32(0));
    for (int i = 0; i < CImageValue::kSnapshotAsks; ++i)
    {
        clock.Advance(CImageValue::kSnapshotWaitMs);
        RunImageTimers(clock.NowMs());
    }
    EXPECT_FALSE(image.IsAwaitingDrawingSnapshot());
    EXPECT_EQ(int(player.recorder.Of("IMSSQ").size()), CImageValue::kSnapshotAsks);
    image.DetachControl(&view);
    qv::SetClock(nullptr);
}

TEST_F(Strokes, APlayerWithThePictureFetchesOnlyWhatIsNew)
{
    Player player;
    CachePicture("images/map.png", 40, 30, [](int, int) { return Argb(255, 9, 9, 9); });
    CDataFile cached;
    cached.SetPackName(DataFileContext().sessionCachePath);
    ASSERT_EQ(cached.LoadFromPack("campaign/images/map.png"), 1);
    uint8_t digest[20];
    cached.GetDigest(digest);

    // The same picture: nothing is fetched, the picture is reported at once, and only the
    // mask, newly named, is asked for.
    CImageValue& image = Image();
    image.ApplyImageData("images/map.png", digest, "maskedimages/1.png", 0, 0, 0, 0, 0, 100, 40, 30, false);
    EXPECT_TRUE(player.requests.empty());
    ASSERT_EQ(player.recorder.Of("IMSSQ").size(), 1u);
    EXPECT_EQ(PayloadOf(player.recorder.Of("IMSSQ")[0].message), Text("maps.map.image") + Int32(1));
    EXPECT_EQ(player.recorder.Of("IMGAR").size(), 1u);
    // Told again with the same mask, it asks for nothing more.
    image.ApplyImageData("images/map.png", digest, "maskedimages/1.png", 0, 0, 0, 0, 0, 100, 40, 30, false);
    EXPECT_EQ(player.recorder.Of("IMSSQ").size(), 1u);

    // An image of a module fetches its picture from the module by name.
    CDataBaseNode* moduleRoot = CDataBaseManager::Instance().FindOrCreateModuleRoot("Caves");
    ASSERT_TRUE(moduleRoot);
    CDataBaseNode* node = moduleRoot->FindOrCreateNode("maps.deep.image", false, NodeTypeImage);
    ASSERT_TRUE(node);
    uint8_t other[20] = {7};
    node->GetValueAs<CImageValue>()->ApplyImageData("maps/deep.png", other, "", 0, 0, 0, 0, 0, 100, 40, 30, false);
    ASSERT_EQ(player.requests.size(), 1u);
    EXPECT_EQ(player.requests[0], std::make_pair(std::string("maps/deep.png@Caves"), 0));

    // Without picture or drawing the image takes the size it is told.
    CImageValue& blank = Image("blank");
    blank.ApplyImageData("", other, "", 16, 3, 4, -5, -6, 0, 320, 200, false);
    int w = 0, h = 0;
    blank.GetSize(w, h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 200);
    EXPECT_EQ(blank.GetGridOffsetX(), 3);
    EXPECT_EQ(blank.GetViewpointY(), -6);
    EXPECT_EQ(blank.GetZoomPercent(), 100); // a zoom of 0 from a peer is none
    CDataBaseManager::Instance().RemoveModuleTree("Caves");
}

// A module's map names a file of the module, which no value from the host brings: a player
// showing the map fetches the picture (with the layers after it) by its name and the module's,
// once; a picture it holds already is not fetched.
TEST_F(Strokes, APlayerShowingAModulesMapFetchesItsPictureFromTheModule)
{
    Player player;
    CDataBaseNode* root = CDataBaseManager::Instance().FindOrCreateModuleRoot("Bestiary");
    CDataBaseNode* maps = root->CreateChild("image", NodeTypePlain, nullptr, PartModuleCommon);
    CImageValue* cave = maps->CreateChild("cave", NodeTypeImage, nullptr, PartModuleCommon)->GetValueAs<CImageValue>();
    ASSERT_NE(cave, nullptr);
    cave->SetFileNames("cave.png", nullptr, nullptr);
    CCountingView view, second;
    ASSERT_EQ(cave->AttachControl(&view), 1);
    ASSERT_EQ(cave->AttachControl(&second), 1);
    EXPECT_EQ(player.requests,
              (std::vector<std::pair<std::string, int>>{{"cave.png@Bestiary", TransferPicture}}));
    EXPECT_EQ(player.recorder.Of("IMSSQ").size(), 2u);
    cave->DetachControl(&second);
    cave->DetachControl(&view);
    CDataBaseManager::Instance().RemoveModuleTree("Bestiary");
}

// What players' strokes may make the host do: ink priced by its work as fills are, the names of
// one address sharing one budget, and a stroke as large as the largest layer painted once the
// budget has refilled (strokes the budget cannot pay yet wait, in order, rather than being lost).
namespace strokebudget
{
constexpr int64_t kSecond = CStrokeBudget::kWorkPerSecond;
constexpr int64_t kLargest = CStrokeBudget::kLargestStroke;

ImageStroke Ink(std::vector<ImagePoint> points)
{
    return Freehand(std::move(points));
}

// A pen line of that many points, a few pixels apart, wandering within a few tiles.
ImageStroke PenLine(int count)
{
    std::vector<ImagePoint> points;
    for (int i = 0; i < count; ++i)
        points.push_back({int16_t(1000 + (i * 3) % 900), int16_t(1000 + (i / 300) * 3 + i % 2)});
    return Ink(points);
}

// Ink zigzagging between two sides of a 4096x4096 layer, across it (rows) or down it (columns).
ImageStroke Zigzag(bool down)
{
    std::vector<ImagePoint> points;
    for (int i = 0; i < 1000; ++i)
    {
        const int16_t side = i % 2 ? 4095 : 0, along = int16_t(i * 4);
        points.push_back(down ? ImagePoint{along, side} : ImagePoint{side, along});
    }
    return Ink(points);
}

// A polygon of that many points whose every edge crosses every row of the layer.
ImageStroke RowCrossing(int count, int height)
{
    std::vector<ImagePoint> points;
    for (int i = 0; i < count; ++i)
        points.push_back({int16_t(i % 1000), int16_t(i % 2 ? height - 1 : 0)});
    return Polygon(ImageLayerDrawing, StrokeErase, points);
}

int64_t Work(const ImageStroke& stroke, bool shown = false, int side = 4096)
{
    const bool fills = stroke.kind == StrokePolygon;
    return StrokeWork(stroke, side, side, fills, shown ? kShownBlockWork : 0, kLargest);
}

// A second of one name's budget is what the host spends on a second of a fill's: how many
// strokes of each kind it pays for.
TEST(StrokeWorkPrices, InkCostsWhatTheHostSpendsOnIt)
{
    // An honest pen line of 4000 points (drawn in half a minute), two a second.
    EXPECT_LE(Work(PenLine(4000)) * 2, kSecond);
    // One-pixel strokes: each has a cost of its own, a few thousand a second at most.
    const int64_t dot = Work(Ink({{10, 10}, {11, 10}}));
    EXPECT_LE(kSecond / dot, 4096);
    EXPECT_GE(kSecond / dot, 1000);
    // Long segments across the layer: a frame of them is more than a second's worth; down
    // the rows (each step another line of memory) more than along them.
    EXPECT_GT(Work(Zigzag(false)), kSecond);
    EXPECT_GT(Work(Zigzag(true)), Work(Zigzag(false)));
    // A fill of the whole 4096x4096 layer is a second's worth at most a few times over.
    const int64_t fill = Work(Polygon(ImageLayerDrawing, StrokeErase, {{0, 0}, {4095, 0}, {4095, 4095}, {0, 4095}}));
    EXPECT_GE(fill, 4096 * 4096);
    EXPECT_LE(fill, 4096 * 4096 + kSecond / 8);

    // On a drawing the host shows, each 64-pixel block a stroke changes goes to the device
    // again: a dot costs a block, a line along 17 blocks and down 10 (one of them the same) 26;
    // the largest layer's fill costs no more than the largest stroke.
    EXPECT_EQ(Work(Ink({{10, 10}, {11, 10}}), true), dot + kShownBlockWork);
    EXPECT_EQ(Work(Ink({{10, 10}, {1030, 10}, {1030, 600}}), true),
              Work(Ink({{10, 10}, {1030, 10}, {1030, 600}})) + 26 * kShownBlockWork);
    const ImageStroke largest = Polygon(ImageLayerDrawing, StrokeErase, {{0, 0}, {8191, 0}, {8191, 8191}, {0, 8191}});
    EXPECT_EQ(StrokeWork(largest, 8192, 8192, true, kShownBlockWork, kLargest), kLargest);
    EXPECT_LT(StrokeWork(largest, 8192, 8192, true, 0, kLargest), kLargest);
}

// The host's players on a clock of the test's.
class StrokeBudgets : public HostImages
{
protected:
    void SetUp() override
    {
        HostImages::SetUp();
        clock.Set(1000000);
        qv::SetClock(&clock);
    }
    void TearDown() override
    {
        qv::SetClock(nullptr);
        HostImages::TearDown();
    }
    uint64_t Version(const std::string& path) const
    {
        return CImageValue::AtPath(path)->LayerVersion(ImageLayerDrawing);
    }
    qv::CFakeClock clock;
    // The game master's view of the maps it shows, until they go with the test's campaign.
    CCountingView gameMaster;
};

// Six names from one address drawing on their own images, which the game master shows: they
// share kNamesPerAddress names' worth; what the budget cannot pay yet is painted once it can.
TEST_F(StrokeBudgets, TheNamesOfOneAddressShareOneBudget)
{
    constexpr uint32_t kRouter = 0x0700007F;
    std::vector<CNetUser*> names;
    std::vector<std::string> images;
    CCountingView view;
    for (int n = 0; n < 7; ++n)
    {
        // The last one plays from another address.
        names.push_back(Player("ink" + std::to_string(n), n < 6 ? kRouter : kRouter + 0x01000000));
        images.push_back(OwnImage(names.back(), 1024, 1024));
        ASSERT_EQ(CImageValue::AtPath(images.back())->AttachControl(&view), 1);
    }
    // Ink zigzagging across a shown drawing: the address's budget pays three at once.
    std::vector<ImagePoint> across;
    for (int i = 0; i < 701; ++i)
        across.push_back({int16_t(i % 2 ? 1023 : 0), int16_t(i)});
    const ImageStroke stroke = Ink(across);
    const int64_t work = CImageValue::AtPath(images[0])->StrokeWorkOf(stroke);
    ASSERT_LE(work * 3, kLargest);
    ASSERT_GT(work * 4, kLargest);
    std::vector<uint64_t> before;
    for (const std::string& path : images)
        before.push_back(Version(path));
    for (size_t n = 0; n < names.size(); ++n)
        Stroke(names[n], images[n], stroke);
    for (size_t n = 0; n < names.size(); ++n)
    {
        // The first three of the address, and the one of the other address.
        const bool painted = n < 3 || n == 6;
        EXPECT_EQ(Version(images[n]) != before[n], painted) << n;
        EXPECT_EQ(CStrokeBudget::Instance().WaitingFor(names[n]), painted ? 0u : 1u) << n;
    }

    // The rest is painted as the address's budget refills.
    clock.Advance(60000);
    CStrokeBudget::Instance().Run(qv::NowMs());
    for (size_t n = 0; n < names.size(); ++n)
    {
        EXPECT_NE(Version(images[n]), before[n]) << n;
        CImageValue::AtPath(images[n])->DetachControl(&view);
    }
}

// A stroke larger than the old burst but within the largest layer's cost: painted at once with a
// full budget, the next once it has refilled; one costing more than any budget holds is refused.
TEST_F(StrokeBudgets, AStrokeAsLargeAsTheLargestLayerIsPaintedOnceTheBudgetRefilled)
{
    CNetUser* ann = Player("ann");
    const std::string path = OwnImage(ann, 1024, 4096);
    CImageValue& image = *CImageValue::AtPath(path);
    const ImageStroke large = RowCrossing(600, 4096);
    ASSERT_GT(image.StrokeWorkOf(large), int64_t(40) << 20);
    ASSERT_LE(image.StrokeWorkOf(large), kLargest);
    const uint64_t first = Version(path);
    Stroke(ann, path, large);
    const uint64_t second = Version(path);
    EXPECT_NE(second, first);
    Stroke(ann, path, large);
    EXPECT_EQ(Version(path), second);
    EXPECT_EQ(CStrokeBudget::Instance().WaitingFor(ann), 1u);
    clock.Advance(10000);
    CStrokeBudget::Instance().Run(qv::NowMs());
    EXPECT_NE(Version(path), second);

    CLogLines log;
    const ImageStroke beyond = RowCrossing(2000, 4096);
    ASSERT_GT(image.StrokeWorkOf(beyond), kLargest);
    const uint64_t third = Version(path);
    Stroke(ann, path, beyond);
    clock.Advance(60000);
    CStrokeBudget::Instance().Run(qv::NowMs());
    EXPECT_EQ(Version(path), third);
    EXPECT_TRUE(log.Contains("the player's strokes cost the host more than it allows"));
}

// The game master's map, of that side, shared with the players and shown on the host; its path.
std::string ShownMap(const char* name, int side, const std::vector<CNetUser*>& holders, IImageValueView& view)
{
    const std::string path = std::string("maps.") + name + ".image";
    CDataBaseNode* node = CampaignRoot().FindOrCreateNode(path, false, NodeTypeImage);
    for (CNetUser* holder : holders)
        node->AddHolder(holder->GetName(), false, true);
    CImageValue* image = node->GetValueAs<CImageValue>();
    image->SetBlankSize(side, side);
    EXPECT_EQ(image->AttachControl(&view), 1);
    return path;
}

// The strokes one player's frames to another brought, in order: "ink", "erase" (polygons) and
// "clear" (the drawing deleted).
std::vector<std::string> ChangesTo(const CFrameRecorder& recorder, const std::string& name)
{
    std::vector<std::string> out;
    for (const CFrameRecorder::Sent& sent : recorder.sent)
    {
        if (sent.to != name)
            continue;
        if (sent.message.CodeString() == "DRDLR")
            out.push_back("clear");
        else if (sent.message.CodeString() == "IMSTR")
        {
            CNetMessage message = sent.message;
            message.SetReadPosition(0);
            message.ReadString();
            ImageStroke stroke;
            if (stroke.Read(message))
                out.push_back(stroke.kind == StrokeFreehand ? "ink" : "erase");
        }
    }
    return out;
}

// A person drawing on a map the game master has open, as its program does (the lock taken and
// given back around each stroke): short hatching strokes of 12 to 30 points at 2.35 a second for
// two minutes on a 2048x2048 map, and a long line a second for one on a 4096x4096 one (long
// after a budget paying less would have run dry). Every stroke is painted and passed on to the
// other player when it comes: none waits, none is refused.
TEST_F(StrokeBudgets, APersonDrawingOnAMapTheGameMasterShowsIsNeverHeldBack)
{
    struct Case
    {
        const char* what;
        int side;
        uint64_t everyMs;
        int strokes;
        std::function<ImageStroke(int)> stroke;
    };
    const Case cases[] = {
        {"hatching", 2048, 425, 282,
         [](int n)
         {
             std::vector<ImagePoint> points;
             const int count = 12 + n % 19, x = 40 + (n * 97) % 1900, y = 40 + (n * 61) % 1900;
             for (int i = 0; i < count; ++i)
                 points.push_back({int16_t(x + i * 4), int16_t(y + i * (n % 3) + i % 2)});
             return Ink(points);
         }},
        {"a long line", 4096, 1000, 60,
         [](int n)
         {
             std::vector<ImagePoint> points;
             for (int i = 0; i < 300; ++i)
                 points.push_back({int16_t(20 + i * 13), int16_t(20 + (n * 31) % 3000 + i * 3)});
             return Ink(points);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CStrokeBudget::Instance().Clear();
        const std::string side = std::to_string(c.side);
        CNetUser* ann = Player("ann" + side);
        CNetUser* bob = Player("bob" + side);
        const std::string path = ShownMap(("map" + side).c_str(), c.side, {ann, bob}, gameMaster);
        CLogLines log;
        recorder.sent.clear();
        int waited = 0;
        for (int n = 0; n < c.strokes; ++n)
        {
            FromPlayer(ann, Frame("IMGLQ", Text(path) + std::string(1, '\1')));
            Stroke(ann, path, c.stroke(n));
            FromPlayer(ann, Frame("IMGLQ", Text(path) + std::string(1, '\0')));
            waited += CStrokeBudget::Instance().WaitingFor(ann) != 0;
            clock.Advance(c.everyMs);
            CStrokeBudget::Instance().Run(qv::NowMs());
        }
        EXPECT_EQ(waited, 0);
        EXPECT_EQ(ChangesTo(recorder, bob->GetName()), std::vector<std::string>(size_t(c.strokes), "ink"));
        EXPECT_FALSE(log.Contains("Refused")) << (log.lines.empty() ? "" : log.lines.front());
    }
}

// A player's strokes the budget cannot pay yet, then the game master's change of what they
// drew (the drawing cleared, or the area erased once the game master can take the lock): the
// host and the other player end with what the drawer shows, the strokes first and the change
// after them.
TEST_F(StrokeBudgets, StrokesThatWaitTakeEffectBeforeWhatCameAfterThem)
{
    for (const bool clear : {true, false})
    {
        SCOPED_TRACE(clear ? "Clear Drawing" : "an erase");
        CStrokeBudget::Instance().Clear();
        CNetUser* ann = Player(clear ? "ann-c" : "ann-e");
        CNetUser* bob = Player(clear ? "bob-c" : "bob-e");
        const std::string path = ShownMap(clear ? "cleared" : "erased", 1024, {ann, bob}, gameMaster);
        CImageValue& image = *CImageValue::AtPath(path);
        recorder.sent.clear();
        // Eight zigzags up and down the map's rows 100 to 299, the lock given back after each.
        for (int n = 0; n < 8; ++n)
        {
            std::vector<ImagePoint> points;
            for (int i = 0; i < 560; ++i)
                points.push_back({int16_t(n + i * 3 / 2), int16_t(i % 2 ? 299 : 100)});
            FromPlayer(ann, Frame("IMGLQ", Text(path) + std::string(1, '\1')));
            Stroke(ann, path, Ink(points));
            FromPlayer(ann, Frame("IMGLQ", Text(path) + std::string(1, '\0')));
        }
        ASSERT_GT(CStrokeBudget::Instance().WaitingFor(ann), 0u);
        const ImageStroke erase =
            Polygon(ImageLayerDrawing, StrokeErase, {{0, 90}, {1023, 90}, {1023, 310}, {0, 310}});
        if (clear)
            image.DeleteDrawing();
        else
            // The game master erases as soon as the lock is free.
            for (int tries = 0; tries < 600; ++tries)
            {
                image.RequestDrawingLock(true);
                if (image.IsDrawingLocked() && image.GetLockHolder().empty())
                {
                    image.SendStroke(erase, false);
                    image.RequestDrawingLock(false);
                    break;
                }
                clock.Advance(100);
                CStrokeBudget::Instance().Run(qv::NowMs());
            }
        clock.Advance(60000);
        CStrokeBudget::Instance().Run(qv::NowMs());

        std::vector<std::string> expected(8, "ink");
        expected.push_back(clear ? "clear" : "erase");
        EXPECT_EQ(ChangesTo(recorder, bob->GetName()), expected);
        EXPECT_EQ(ChangesTo(recorder, ann->GetName()), std::vector<std::string>{expected.back()});
        int inked = 0;
        if (CBitmap* drawing = image.GetDrawing())
            for (int y = 90; y < 310; y += 3)
                for (int x = 0; x < 1024; x += 5)
                    inked += AlphaAt(drawing, x, y) != 0;
        EXPECT_EQ(inked, 0);
    }
}
// A player's strokes the budget cannot pay yet, then its request for a snapshot of the drawing
// (a player that drew on asks for one after the host's change of the drawing): the snapshot is
// the drawing with those strokes, as the player's own screen has them.
TEST_F(StrokeBudgets, ASnapshotAskedAfterStrokesThatWaitHoldsThem)
{
    CStrokeBudget::Instance().Clear();
    CNetUser* ann = Player("ann-s");
    const std::string path = ShownMap("snapped", 1024, {ann}, gameMaster);
    CImageValue& image = *CImageValue::AtPath(path);
    FromPlayer(ann, Frame("IMGLQ", Text(path) + std::string(1, '\1')));
    for (int n = 0; n < 8; ++n)
    {
        std::vector<ImagePoint> points;
        for (int i = 0; i < 560; ++i)
            points.push_back({int16_t(n + i * 3 / 2), int16_t(i % 2 ? 299 : 100)});
        Stroke(ann, path, Ink(points));
    }
    ASSERT_GT(CStrokeBudget::Instance().WaitingFor(ann), 0u);
    recorder.sent.clear();
    FromPlayer(ann, Frame("IMSSQ", Text(path) + Int32(ImageLayerDrawing)));
    clock.Advance(60000);
    CStrokeBudget::Instance().Run(qv::NowMs());
    ASSERT_EQ(CStrokeBudget::Instance().WaitingFor(ann), 0u);
    CLayerSnapshots::Instance().Finish();
    ASSERT_EQ(AnnouncedTo(recorder, ann->GetName()).size(), 1u);
    const std::string announced = AnnouncedTo(recorder, ann->GetName())[0];
    const std::optional<std::string> png =
        qv::ReadWholeFile(campaign + announced.substr(std::string("campaign/").size()));
    ASSERT_TRUE(png);
    CBitmap snapshot;
    ASSERT_TRUE(snapshot.CreateMaskFromMemory(png->data(), png->size(), 0));
    const std::vector<uint8_t> sent = Alphas(&snapshot), held = Alphas(image.GetDrawing());
    ASSERT_EQ(sent.size(), held.size());
    size_t differing = 0;
    for (size_t i = 0; i < sent.size(); ++i)
        differing += sent[i] != held[i];
    EXPECT_EQ(differing, 0u);
}

} // namespace strokebudget
