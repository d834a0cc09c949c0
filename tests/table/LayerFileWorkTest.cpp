// The host's layer files read and written off the pump thread: a save hands each changed layer
// over and the pump copies it a slice a step, the file is written whole on a worker and in the
// order of the saves, and a closed map's first stroke has its drawing read there while the
// strokes that come meanwhile wait in order; what a closed map keeps between saves.
#include "platform/Clock.h"
#include "platform/Files.h"
#include "tests/table/HostImageFixture.h"

#include <chrono>
#include <random>
#include <thread>

using namespace imagetest;

namespace
{
class LayerFileWork : public HostImages
{
protected:
    void SetUp() override
    {
        HostImages::SetUp();
        ann = Player("ann");
        bob = Player("bob");
    }
    // A map without a picture of that size that ann and bob hold.
    CImageValue& BlankMap(const std::string& name, int width, int height)
    {
        CImageValue& image = Image(name);
        image.GetNode()->AddHolder("ann", false, true);
        image.GetNode()->AddHolder("bob", false, true);
        image.SetBlankSize(width, height);
        return image;
    }
    // A layer file's alpha at a point, as the next start reads it (-1 when it does not read).
    int SavedAlpha(const std::string& name, int x, int y) const
    {
        CBitmap saved;
        if (!saved.LoadMask(campaign, name, 0, true))
            return -1;
        return AlphaAt(&saved, x, y);
    }
    // One step of the host's pump.
    static void Step() { RunImageTimers(qv::NowMs()); }
    // Pump steps until the condition holds, a few milliseconds apart, within a generous bound.
    static bool StepUntil(const std::function<bool()>& condition)
    {
        for (int i = 0; i < 6000 && !condition(); ++i)
        {
            Step();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return condition();
    }
    // ann's stroke on the map as her program sends it: the lock taken, the stroke, the lock back.
    void Draws(CNetUser* player, const CImageValue& image, const ImageStroke& stroke)
    {
        const std::string path = image.GetNodePath();
        FromPlayer(player, Frame("IMGLQ", Text(path) + std::string(1, '\1')));
        Stroke(player, path, stroke);
        FromPlayer(player, Frame("IMGLQ", Text(path) + std::string(1, '\0')));
    }
    static ImageStroke Line(int x0, int x1, int y)
    {
        std::vector<ImagePoint> points;
        for (int x = x0; x <= x1; x += 10)
            points.push_back({int16_t(x), int16_t(y)});
        return Freehand(points);
    }

    CNetUser* ann = nullptr;
    CNetUser* bob = nullptr;
};
} // namespace

// A save of a drawing larger than a pump step's slice: the save itself writes nothing, the pump
// copies the layer a slice a step, ink drawn while it is copied stays out of this save's file
// (and goes into the next one's), and the file that was there stays whole until the new one
// replaces it. A file that cannot be written is logged and written at the next save.
TEST_F(LayerFileWork, ASaveHandsTheLayerOverAndThePumpCopiesItASliceAStep)
{
    const int width = 2048, height = int(CLayerFileWriter::kCopyPixelsPerStep / width) + 64;
    CImageValue& image = BlankMap("wide", width, height);
    Draws(ann, image, Line(10, 60, 5));
    // A layer this large is made off the pump thread.
    ASSERT_TRUE(StepUntil([&] { return image.GetDrawing() != nullptr; }));
    CImageValue::SaveAllLayerFiles();
    const std::string name = image.GetDrawingName();
    const std::string file = campaign + name;
    ASSERT_FALSE(name.empty());
    EXPECT_FALSE(qv::FileExists(file)) << "the save encoded the drawing itself";
    CLayerFileWriter::Instance().Finish();
    const std::optional<std::string> first = qv::ReadWholeFile(file);
    ASSERT_TRUE(first);
    EXPECT_GT(SavedAlpha(name, 30, 5), 200);

    Draws(ann, image, Line(10, 60, 50));
    CImageValue::SaveAllLayerFiles();
    ASSERT_TRUE(CLayerFileWriter::Instance().Copies(&image, ImageLayerDrawing));
    // Drawn after the save, on rows not copied yet.
    Draws(ann, image, Line(10, 60, height - 3));
    // The layer is a slice and a bit: it takes two steps (once the copy's memory is there), and
    // the file stays as it was meanwhile.
    int steps = 0;
    for (int wait = 0; wait < 6000 && CLayerFileWriter::Instance().Copies(&image, ImageLayerDrawing); ++wait)
    {
        const int64_t before = CLayerFileWriter::Instance().CopiedPixels();
        Step();
        const int64_t copied = CLayerFileWriter::Instance().CopiedPixels() - before;
        EXPECT_LE(copied, CLayerFileWriter::kCopyPixelsPerStep);
        steps += copied > 0;
        EXPECT_EQ(qv::ReadWholeFile(file), first);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(steps, 2);
    CLayerFileWriter::Instance().Finish();
    EXPECT_GT(SavedAlpha(name, 30, 50), 200);
    EXPECT_EQ(SavedAlpha(name, 30, height - 3), 0);
    CImageValue::SaveAllLayerFiles();
    CLayerFileWriter::Instance().Finish();
    EXPECT_GT(SavedAlpha(name, 30, height - 3), 200);

    // The drawings folder is taken by a file: the save says so (its log, and those waiting for
    // its files are told they were not written), and the next one writes it.
    CImageValue& other = BlankMap("other", 64, 64);
    Draws(ann, other, Line(5, 40, 8));
    const std::string folder = campaign + "drawings";
    const std::string kept = campaign + "kept";
    ASSERT_TRUE(qv::RenameFile(folder, kept));
    qvtest::WriteFile(folder, "in the way");
    CLogLines log;
    std::vector<bool> told;
    CImageValue::SaveAllLayerFiles();
    CLayerFileWriter::Instance().WhenWritten([&](bool written) { told.push_back(written); });
    CLayerFileWriter::Instance().Finish();
    EXPECT_TRUE(log.Contains("The drawing \"" + other.GetDrawingName() + "\" could not be saved"));
    ASSERT_TRUE(qv::RemoveFile(folder));
    ASSERT_TRUE(qv::RenameFile(kept, folder));
    CImageValue::SaveAllLayerFiles();
    CLayerFileWriter::Instance().WhenWritten([&](bool written) { told.push_back(written); });
    CLayerFileWriter::Instance().Finish();
    EXPECT_GT(SavedAlpha(other.GetDrawingName(), 20, 8), 200);
    EXPECT_EQ(told, (std::vector<bool>{false, true}));
}

// Two saves of one drawing in a row, the first slow to encode (ink everywhere) and the second
// quick (all of it erased): the file holds the second, whichever worker ends first.
TEST_F(LayerFileWork, ASaveRightAfterAnotherNeverLeavesTheOlderLayerInTheFile)
{
    const int width = 2048, height = 1024;
    CImageValue& image = BlankMap("noisy", width, height);
    Draws(ann, image, Line(10, 60, 5));
    CLayerFileReader::Instance().Finish();
    CBitmap* drawing = image.GetDrawing();
    ASSERT_TRUE(drawing && drawing->Lock(nullptr));
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            drawing->SetAlpha(x, y, uint8_t(random()));
    drawing->Unlock();
    CImageValue::SaveAllLayerFiles();
    ASSERT_TRUE(StepUntil([&] { return !CLayerFileWriter::Instance().Copies(&image, ImageLayerDrawing); }));
    // The first is being written; everything is erased and saved again.
    const int16_t right = int16_t(width - 1), bottom = int16_t(height - 1);
    Draws(ann, image, Polygon(ImageLayerDrawing, StrokeErase, {{0, 0}, {right, 0}, {right, bottom}, {0, bottom}}));
    const std::vector<uint8_t> held = Alphas(image.GetDrawing());
    ASSERT_EQ(held.size(), size_t(width) * height);
    ASSERT_EQ(std::count(held.begin(), held.end(), 0), std::ptrdiff_t(held.size()));
    CImageValue::SaveAllLayerFiles();
    ASSERT_TRUE(StepUntil([&] { return !CLayerFileWriter::Instance().Copies(&image, ImageLayerDrawing); }));
    CLayerFileWriter::Instance().Finish();
    CBitmap saved;
    ASSERT_TRUE(saved.LoadMask(campaign, image.GetDrawingName(), 0, true));
    const std::vector<uint8_t> alphas = Alphas(&saved);
    EXPECT_EQ(std::count(alphas.begin(), alphas.end(), 0), std::ptrdiff_t(alphas.size()));
}

// The first stroke on a map the game master has not opened since the drawing was let go: the
// host decodes no picture and reads no file on its pump thread; the stroke goes on to bob at
// once, and it and the erase that follows are painted in order on the drawing as its file held
// it, once read. bob's snapshot asked meanwhile holds them all. A read still under way when the
// session ends is painted and written.
TEST_F(LayerFileWork, AClosedMapsFirstStrokeIsPaintedOnItsDrawingReadOffThePumpThread)
{
    WritePicture24("images/mill.png", 1024, 768, [](int x, int y) { return qvtest::Argb(255, x, y, 90); });
    WriteLayer("drawings/mill.png", 1024, 768, [](int x, int y) { return y == 100 && x < 300 ? 220 : 0; });
    CImageValue& image = Image("mill");
    image.SetFileNames("images/mill.png", nullptr, "drawings/mill.png");
    image.GetNode()->AddHolder("ann", false, true);
    image.GetNode()->AddHolder("bob", false, true);

    Draws(ann, image, Line(10, 200, 300));
    EXPECT_EQ(image.GetPicture(), nullptr) << "the picture was decoded on the pump thread";
    EXPECT_EQ(image.GetDrawing(), nullptr) << "the drawing was read on the pump thread";
    size_t relayed = 0;
    for (const CFrameRecorder::Sent& sent : recorder.Of("IMSTR"))
        relayed += sent.to == "bob";
    EXPECT_EQ(relayed, 1u);
    FromPlayer(bob, Frame("IMSSQ", Text(image.GetNodePath()) + Int32(ImageLayerDrawing)));
    Draws(ann, image, Polygon(ImageLayerDrawing, StrokeErase, {{100, 290}, {150, 290}, {150, 310}, {100, 310}}));
    EXPECT_TRUE(AnnouncedTo(recorder, "bob").empty()) << "a snapshot without the strokes";

    ASSERT_TRUE(StepUntil([&] { return image.GetDrawing() != nullptr; }));
    EXPECT_EQ(image.GetPicture(), nullptr);
    int width = 0, height = 0;
    image.GetSize(width, height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(1024, 768));
    EXPECT_EQ(AlphaAt(image.GetDrawing(), 50, 100), 220);
    EXPECT_GT(AlphaAt(image.GetDrawing(), 50, 300), 200);
    EXPECT_EQ(AlphaAt(image.GetDrawing(), 120, 300), 0);
    EXPECT_GT(AlphaAt(image.GetDrawing(), 170, 300), 200);

    CLayerSnapshots::Instance().Finish();
    const std::vector<std::string> announced = AnnouncedTo(recorder, "bob");
    ASSERT_EQ(announced.size(), 1u);
    const std::string snapshot = announced[0].substr(std::string("campaign/").size());
    EXPECT_EQ(SavedAlpha(snapshot, 50, 100), 220);
    EXPECT_GT(SavedAlpha(snapshot, 50, 300), 200);
    EXPECT_EQ(SavedAlpha(snapshot, 120, 300), 0);

    // A map never opened and never drawn on: its first ink is named at once, and the end of the
    // session paints it and writes it.
    WritePicture24("images/cave.png", 640, 480, [](int x, int y) { return qvtest::Argb(255, y, x, 40); });
    CImageValue& cave = Image("cave");
    cave.SetFileNames("images/cave.png", nullptr, nullptr);
    cave.GetNode()->AddHolder("ann", false, true);
    Draws(ann, cave, Line(10, 200, 40));
    EXPECT_EQ(cave.GetDrawing(), nullptr);
    const std::string name = cave.GetDrawingName();
    EXPECT_TRUE(name.starts_with("drawings/")) << name;
    CImageValue::FinishLayerFiles();
    EXPECT_GT(SavedAlpha(name, 50, 40), 200);
}

// A closed map keeps the drawing a player at the table drew on within an autosave's period,
// however many times a save writes it (a module's map is written twice by one save), and lets it
// go at the first save after that.
TEST_F(LayerFileWork, AClosedMapKeepsADrawingDrawnOnLatelyHoweverOftenItIsSaved)
{
    qv::CFakeClock clock;
    clock.Set(5000000);
    qv::SetClock(&clock);
    CImageValue& image = BlankMap("board", 256, 256);
    Draws(ann, image, Line(10, 100, 20));
    image.SaveLayerFiles();
    image.SaveLayerFiles();
    CLayerFileWriter::Instance().Finish();
    image.SaveLayerFiles();
    EXPECT_NE(image.GetDrawing(), nullptr);
    clock.Advance(CImageValue::kKeepDrawnMs - 1);
    Draws(ann, image, Line(10, 100, 40));
    image.SaveLayerFiles();
    image.SaveLayerFiles();
    CLayerFileWriter::Instance().Finish();
    clock.Advance(CImageValue::kKeepDrawnMs - 1);
    image.SaveLayerFiles();
    EXPECT_NE(image.GetDrawing(), nullptr);
    clock.Advance(1);
    image.SaveLayerFiles();
    EXPECT_EQ(image.GetDrawing(), nullptr);
    EXPECT_GT(SavedAlpha(image.GetDrawingName(), 50, 40), 200);
    qv::SetClock(nullptr);
}
