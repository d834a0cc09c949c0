// The host's layer files read and written off the pump thread: a save hands each changed layer
// over and the pump copies it a slice a step, the file is written whole on a worker and in the
// order of the saves, and a closed map's first stroke has its drawing read there while the
// strokes that come meanwhile wait in order; what a closed map keeps between saves.
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/ThreadPriority.h"
#include "platform/UsableCores.h"
#include "table/LayerCopy.h"
#include "table/LayerWorkers.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/table/HostImageFixture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <sched.h>
#include <thread>
#include <unistd.h>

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
    // A map larger than is decoded on the pump thread, "keep", of kWidth x kHeight: its picture,
    // its mask that shows x < 500, and withDrawing a drawing of a line of ink (220) along row 100.
    static constexpr int kWidth = 1024, kHeight = 768;
    CImageValue& LargeMap(bool withDrawing)
    {
        WritePicture24("images/keep.png", kWidth, kHeight,
                       [](int x, int y) { return qvtest::Argb(255, x, y, 90); });
        WriteLayer("maskedimages/keep.png", kWidth, kHeight, [](int x, int) { return x < 500 ? 255 : 0; });
        if (withDrawing)
            WriteLayer("drawings/keep.png", kWidth, kHeight, [](int, int y) { return y == 100 ? 220 : 0; });
        CImageValue& image = Image("keep");
        image.SetFileNames("images/keep.png", "maskedimages/keep.png",
                           withDrawing ? "drawings/keep.png" : nullptr);
        return image;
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

// Two saves of one drawing in a row, the second while the first is still being written (held
// here): the second is written after it, the file holds the second, the save says so when its
// file is there, and the saves after it are told too.
TEST_F(LayerFileWork, ASaveRightAfterAnotherNeverLeavesTheOlderLayerInTheFile)
{
    const int width = 512, height = 256;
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
    CLayerFileWriter& writer = CLayerFileWriter::Instance();
    writer.HoldWriting(true);
    std::vector<bool> told;
    CImageValue::SaveAllLayerFiles();
    writer.WhenWritten([&](bool written) { told.push_back(written); });
    ASSERT_TRUE(StepUntil([&] { return !writer.Copies(&image, ImageLayerDrawing); }));
    const std::string file = campaign + image.GetDrawingName();
    EXPECT_FALSE(qv::FileExists(file));
    // The first is being written; everything is erased and saved again.
    const int16_t right = int16_t(width - 1), bottom = int16_t(height - 1);
    Draws(ann, image, Polygon(ImageLayerDrawing, StrokeErase, {{0, 0}, {right, 0}, {right, bottom}, {0, bottom}}));
    const std::vector<uint8_t> held = Alphas(image.GetDrawing());
    ASSERT_EQ(held.size(), size_t(width) * height);
    ASSERT_EQ(std::count(held.begin(), held.end(), 0), std::ptrdiff_t(held.size()));
    CImageValue::SaveAllLayerFiles();
    std::optional<std::vector<uint8_t>> whenTold;
    writer.WhenWritten(
        [&](bool written)
        {
            told.push_back(written);
            CBitmap saved;
            if (saved.LoadMask(campaign, image.GetDrawingName(), 0, true))
                whenTold = Alphas(&saved);
        });
    ASSERT_TRUE(StepUntil([&] { return !writer.Copies(&image, ImageLayerDrawing); }));
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_TRUE(told.empty()) << "told before anything was written";
    writer.HoldWriting(false);
    ASSERT_TRUE(StepUntil([&] { return told.size() == 2; }));
    EXPECT_EQ(told, (std::vector<bool>{true, true}));
    ASSERT_TRUE(whenTold);
    EXPECT_EQ(std::count(whenTold->begin(), whenTold->end(), 0), std::ptrdiff_t(whenTold->size()))
        << "told saved while the file held the older layer";
    // Nothing is left waiting: the next save is told too.
    Draws(ann, image, Line(10, 60, 100));
    CImageValue::SaveAllLayerFiles();
    writer.WhenWritten([&](bool written) { told.push_back(written); });
    ASSERT_TRUE(StepUntil([&] { return told.size() == 3; }));
    EXPECT_TRUE(told.back());
    EXPECT_GT(SavedAlpha(image.GetDrawingName(), 30, 100), 200);
    EXPECT_TRUE(writer.Idle());
}

// A save that comes while a closed map's drawing is read for a player's stroke (the read held
// here): the save is told it is done only once the file holds the stroke; a save of a map whose
// drawing is cleared while it is read waits for nothing.
TEST_F(LayerFileWork, ASaveWhileAClosedMapsDrawingIsReadWaitsForTheStrokesItHolds)
{
    WriteLayer("drawings/mill.png", 640, 480, [](int x, int y) { return y == 100 && x < 300 ? 220 : 0; });
    CImageValue& image = BlankMap("mill", 640, 480);
    image.SetFileNames(nullptr, nullptr, "drawings/mill.png");
    CLayerFileReader& reader = CLayerFileReader::Instance();
    CLayerFileWriter& writer = CLayerFileWriter::Instance();
    reader.HoldReading(true);
    Draws(ann, image, Line(10, 200, 300));
    ASSERT_TRUE(reader.Reads(&image));
    int strokeWhenTold = -1, oldInkWhenTold = -1;
    std::vector<bool> told;
    CImageValue::SaveAllLayerFiles();
    writer.WhenWritten(
        [&](bool written)
        {
            told.push_back(written);
            strokeWhenTold = SavedAlpha("drawings/mill.png", 50, 300);
            oldInkWhenTold = SavedAlpha("drawings/mill.png", 50, 100);
        });
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_TRUE(told.empty()) << "told saved before the drawing was read";
    reader.HoldReading(false);
    ASSERT_TRUE(StepUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told, std::vector<bool>{true});
    EXPECT_GT(strokeWhenTold, 200) << "told saved before the file held the stroke";
    EXPECT_EQ(oldInkWhenTold, 220);

    // A drawing cleared while it is read: the save waits for nothing.
    CImageValue& cave = BlankMap("cave", 640, 480);
    WriteLayer("drawings/cave.png", 640, 480, [](int, int y) { return y == 7 ? 90 : 0; });
    cave.SetFileNames(nullptr, nullptr, "drawings/cave.png");
    reader.HoldReading(true);
    Draws(ann, cave, Line(10, 200, 30));
    ASSERT_TRUE(reader.Reads(&cave));
    CImageValue::SaveAllLayerFiles();
    writer.WhenWritten([&](bool written) { told.push_back(written); });
    Step();
    EXPECT_EQ(told.size(), 1u);
    cave.DeleteDrawing();
    reader.HoldReading(false);
    ASSERT_TRUE(StepUntil([&] { return told.size() == 2; }));
    EXPECT_TRUE(told.back());
    EXPECT_TRUE(writer.Idle());
}

// A map opened while its layer file and another map's are still being written (held here)
// waits for neither on the pump thread: it shows the hourglass, and its drawing comes once its
// own file is written; nothing was written or read on the pump thread meanwhile.
TEST_F(LayerFileWork, OpeningAMapWaitsForItsOwnFileAlone)
{
    CImageValue& first = BlankMap("first", 256, 256);
    // The game master's own map: nobody else draws on it, its drawing goes when it closes.
    CImageValue& second = Image("second");
    second.SetBlankSize(256, 256);
    CCountingView view;
    ASSERT_EQ(second.AttachControl(&view), 1);
    Draws(ann, first, Line(10, 60, 5));
    second.ApplyStroke(Line(10, 60, 9));
    ASSERT_TRUE(StepUntil([&] { return first.GetDrawing() != nullptr; }));
    CLayerFileWriter& writer = CLayerFileWriter::Instance();
    writer.HoldWriting(true);
    CImageValue::SaveAllLayerFiles();
    second.DetachControl(&view);
    ASSERT_EQ(second.GetDrawing(), nullptr);
    ASSERT_TRUE(writer.Writes(second.GetDrawingName()));
    ASSERT_TRUE(writer.Writes(first.GetDrawingName()));
    ASSERT_EQ(second.AttachControl(&view), 1);
    EXPECT_EQ(second.GetDrawing(), nullptr) << "the drawing was read on the pump thread";
    EXPECT_TRUE(second.IsLoading());
    EXPECT_TRUE(writer.Writes(second.GetDrawingName())) << "its file was written on the pump thread";
    EXPECT_TRUE(writer.Writes(first.GetDrawingName())) << "the other map's file was waited for";
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(second.GetDrawing(), nullptr) << "read before its file was written";
    writer.HoldWriting(false);
    ASSERT_TRUE(StepUntil([&] { return second.GetDrawing() != nullptr; }));
    EXPECT_GT(AlphaAt(second.GetDrawing(), 30, 9), 200);
    EXPECT_FALSE(second.IsLoading());
    second.DetachControl(&view);
}

// The game master opens a large map: its picture, mask and drawing are read and decoded off the
// pump thread (held here) and the map shows once they are there, with the hourglass meanwhile.
// Strokes that come meanwhile wait and are painted on it in order, a save meanwhile is told once
// the files hold them, a player's snapshot waits for it, and a map closed before its layers are
// there lets go of them.
TEST_F(LayerFileWork, ALargeMapOpensWithItsLayersReadOffThePumpThread)
{
    const int width = kWidth, height = kHeight;
    CImageValue& image = LargeMap(true);
    image.GetNode()->AddHolder("bob", false, true);
    CLayerFileReader& reader = CLayerFileReader::Instance();
    reader.HoldReading(true);
    CCountingView view;
    ASSERT_EQ(image.AttachControl(&view), 1);
    EXPECT_EQ(image.GetPicture(), nullptr) << "the picture was decoded on the pump thread";
    EXPECT_EQ(image.GetMask(), nullptr);
    EXPECT_EQ(image.GetDrawing(), nullptr);
    EXPECT_TRUE(image.IsLoading());
    // The game master reveals and inks, bob asks for the drawing: all wait for the layers.
    image.ApplyStroke(Polygon(ImageLayerMask, StrokeAdd, {{600, 10}, {700, 10}, {700, 60}, {600, 60}}));
    image.ApplyStroke(Line(10, 200, 300));
    FromPlayer(bob, Frame("IMSSQ", Text(image.GetNodePath()) + Int32(ImageLayerDrawing)));
    // A save meanwhile is told once the files hold what waited.
    std::vector<bool> told;
    int revealWhenTold = -1, inkWhenTold = -1;
    CImageValue::SaveAllLayerFiles();
    CLayerFileWriter::Instance().WhenWritten(
        [&](bool written)
        {
            told.push_back(written);
            revealWhenTold = SavedAlpha(image.GetMaskName(), 650, 30);
            inkWhenTold = SavedAlpha(image.GetDrawingName(), 50, 300);
        });
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_TRUE(AnnouncedTo(recorder, "bob").empty()) << "a snapshot without the layers";
    EXPECT_EQ(image.GetPicture(), nullptr);
    EXPECT_TRUE(told.empty()) << "told saved before the layers were read";
    reader.HoldReading(false);
    ASSERT_TRUE(StepUntil([&] { return image.GetPicture() != nullptr; }));
    ASSERT_TRUE(StepUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told, std::vector<bool>{true});
    EXPECT_EQ(revealWhenTold, 255) << "told saved before the mask's file held the reveal";
    EXPECT_GT(inkWhenTold, 200) << "told saved before the drawing's file held the ink";
    EXPECT_FALSE(image.IsLoading());
    int shownWidth = 0, shownHeight = 0;
    image.GetSize(shownWidth, shownHeight);
    EXPECT_EQ(std::make_pair(shownWidth, shownHeight), std::make_pair(width, height));
    EXPECT_EQ(AlphaAt(image.GetMask(), 100, 10), 255);
    EXPECT_EQ(AlphaAt(image.GetMask(), 650, 30), 255) << "the reveal that waited";
    EXPECT_EQ(AlphaAt(image.GetMask(), 800, 30), 0);
    EXPECT_EQ(AlphaAt(image.GetDrawing(), 50, 100), 220);
    EXPECT_GT(AlphaAt(image.GetDrawing(), 50, 300), 200) << "the ink that waited";
    EXPECT_GT(view.redraws, 0);
    CLayerSnapshots::Instance().Finish();
    EXPECT_EQ(AnnouncedTo(recorder, "bob").size(), 1u);
    image.DetachControl(&view);

    // Closed before its layers are there: nothing of them stays.
    reader.HoldReading(true);
    ASSERT_EQ(image.AttachControl(&view), 1);
    image.DetachControl(&view);
    reader.HoldReading(false);
    ASSERT_TRUE(StepUntil([&] { return !reader.Reads(&image); }));
    EXPECT_EQ(image.GetPicture(), nullptr);
    EXPECT_EQ(image.GetMask(), nullptr);

    // A picture whose body does not decode: the view is told, the map shows without it.
    WritePicture24("images/noise.png", width, height,
                   [](int x, int y) { return qvtest::Argb(255, (x * 7919) ^ y, (y * 104729) ^ x, x * y); });
    std::string broken = *qv::ReadWholeFile(campaign + "images/noise.png");
    ASSERT_GT(broken.size() / 2, CImageValue::kPictureHeaderBytes);
    broken.resize(broken.size() / 2);
    qvtest::WriteFile(campaign + "images/broken.png", broken);
    CImageValue& other = Image("broken");
    other.SetFileNames("images/broken.png", nullptr, nullptr);
    CCountingView seen;
    ASSERT_EQ(other.AttachControl(&seen), 1);
    ASSERT_TRUE(StepUntil([&] { return !reader.Reads(&other); }));
    EXPECT_EQ(other.GetPicture(), nullptr);
    EXPECT_EQ(seen.invalidPictures, 1);
    other.DetachControl(&seen);
}

// The file that was there stays whole until the new one is complete: a write that fails
// half-way (the disk full, here a limit on a file's size) leaves the older file as it was and
// no partial file beside it, and the save says it was not written.
TEST_F(LayerFileWork, AWriteFailingHalfWayLeavesTheOlderFileWhole)
{
    const int width = 512, height = 512;
    CImageValue& image = BlankMap("board", width, height);
    Draws(ann, image, Line(10, 60, 5));
    ASSERT_TRUE(StepUntil([&] { return image.GetDrawing() != nullptr; }));
    CImageValue::SaveAllLayerFiles();
    CLayerFileWriter::Instance().Finish();
    const std::string file = campaign + image.GetDrawingName();
    const std::optional<std::string> older = qv::ReadWholeFile(file);
    ASSERT_TRUE(older);
    // Noise: the new file is far larger than the limit.
    CBitmap* drawing = image.GetDrawing();
    ASSERT_TRUE(drawing->Lock(nullptr));
    std::mt19937 random(11);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            drawing->SetAlpha(x, y, uint8_t(random()));
    drawing->Unlock();
    Draws(ann, image, Line(10, 60, 50));
    std::vector<bool> told;
    {
        qvtest::FileSizeLimit limit(older->size() + 4096);
        CImageValue::SaveAllLayerFiles();
        CLayerFileWriter::Instance().WhenWritten([&](bool written) { told.push_back(written); });
        CLayerFileWriter::Instance().Finish();
    }
    EXPECT_EQ(told, std::vector<bool>{false});
    EXPECT_EQ(qv::ReadWholeFile(file), older) << "the older file was not left whole";
    const std::vector<std::string> files = qv::ListFolder(campaign + "drawings", qv::ListKind::Files);
    EXPECT_EQ(files.size(), 1u) << "a partial file was left";
    // Written at the next save.
    CImageValue::SaveAllLayerFiles();
    CLayerFileWriter::Instance().WhenWritten([&](bool written) { told.push_back(written); });
    CLayerFileWriter::Instance().Finish();
    EXPECT_EQ(told, (std::vector<bool>{false, true}));
    EXPECT_GT(SavedAlpha(image.GetDrawingName(), 30, 50), 200);
}

// A write killed midway left its temporary file beside a closed map's drawing: the read for a
// player's stroke removes it (nothing writes the file then).
TEST_F(LayerFileWork, TheReadForAStrokeRemovesWhatAKilledWriteLeft)
{
    WriteLayer("drawings/mill.png", 320, 240, [](int, int) { return 0; });
    const std::string leftover = campaign + "drawings/mill.png.tmpK1lled";
    qvtest::WriteFile(leftover, std::string(1000, 'x'));
    CImageValue& image = BlankMap("mill", 320, 240);
    image.SetFileNames(nullptr, nullptr, "drawings/mill.png");
    Draws(ann, image, Line(10, 60, 5));
    ASSERT_TRUE(StepUntil([&] { return image.GetDrawing() != nullptr; }));
    EXPECT_FALSE(qv::FileExists(leftover));
}

namespace
{
// The calling thread (and the threads it starts) may use only that many of the cores it may use
// now, while this lives.
class CCoresOfThisThread
{
public:
    explicit CCoresOfThisThread(int cores)
    {
        CPU_ZERO(&m_before);
        sched_getaffinity(0, sizeof m_before, &m_before);
        cpu_set_t fewer;
        CPU_ZERO(&fewer);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
            if (CPU_ISSET(cpu, &m_before))
            {
                CPU_SET(cpu, &fewer);
                ++taken;
            }
        sched_setaffinity(0, sizeof fewer, &fewer);
    }
    ~CCoresOfThisThread() { sched_setaffinity(0, sizeof m_before, &m_before); }
    CCoresOfThisThread(const CCoresOfThisThread&) = delete;
    CCoresOfThisThread& operator=(const CCoresOfThisThread&) = delete;

private:
    cpu_set_t m_before;
};
} // namespace

// The workers that encode, write and read layers give way to the thread that serves the table:
// they run at a lower priority, and as many tasks run at once as the cores the program may use
// less the one that serves the table, one at least and two at most.
TEST(LayerWorkers, GiveWayToTheThreadThatServesTheTable)
{
    {
        CLayerWorkers workers;
        const int own = qv::ThisThreadsNiceValue();
        std::atomic<int> nice{-100};
        workers.Submit(1, [&] { nice = qv::ThisThreadsNiceValue(); });
        std::vector<uint64_t> finished;
        for (int i = 0; i < 60000 && finished.empty(); ++i)
        {
            finished = workers.TakeFinished();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(finished, std::vector<uint64_t>{1});
        EXPECT_EQ(nice, std::min(own + qv::kLowerBy, 19));
        EXPECT_EQ(qv::ThisThreadsNiceValue(), own) << "the caller's own priority changed";
    }
    // Cores the program may use, and the tasks that run at once there.
    const std::vector<std::pair<int, int>> table = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {8, 2}};
    const int usable = int(qv::UsableCores());
    for (const auto& row : table)
    {
        const int cores = row.first, atOnce = row.second;
        if (cores > usable)
            continue;
        CCoresOfThisThread few(cores);
        ASSERT_EQ(int(qv::UsableCores()), cores);
        EXPECT_EQ(int(CLayerWorkers::WorkerCount()), atOnce) << cores << " cores";
        // Tasks that each wait until let go: as many run as may run at once, and no more.
        CLayerWorkers workers;
        std::mutex mutex;
        std::condition_variable changed;
        int running = 0, most = 0;
        bool letGo = false;
        for (uint64_t id = 1; id <= 3; ++id)
            workers.Submit(id,
                           [&]
                           {
                               std::unique_lock<std::mutex> lock(mutex);
                               most = std::max(most, ++running);
                               changed.notify_all();
                               changed.wait(lock, [&] { return letGo; });
                               --running;
                           });
        {
            std::unique_lock<std::mutex> lock(mutex);
            EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return running == atOnce; }));
            // Room for a task beyond them to start, were there a worker for it.
            changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return running > atOnce; });
            EXPECT_EQ(most, atOnce) << cores << " cores";
            letGo = true;
            changed.notify_all();
        }
        workers.WaitIdle();
    }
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

// The game master opens a large closed map just after a player's stroke on it started the read
// of its drawing (held here), while another map's drawing is read too: the opening takes that
// read over and the pump thread decodes nothing and waits for nothing (the hourglass shows). The
// map then shows its picture, its mask and its drawing with the player's stroke on the old ink.
// A read finished where it is waited for takes nothing of the other map's.
TEST_F(LayerFileWork, NothingOnThePumpThreadWaitsForAWorker)
{
    const int width = kWidth, height = kHeight;
    CImageValue& image = LargeMap(true);
    image.GetNode()->AddHolder("ann", false, true);
    CImageValue& other = BlankMap("other", width, height);
    WriteLayer("drawings/other.png", width, height, [](int, int y) { return y == 7 ? 90 : 0; });
    other.SetFileNames(nullptr, nullptr, "drawings/other.png");
    CLayerFileReader& reader = CLayerFileReader::Instance();
    reader.HoldReading(true);
    Draws(ann, image, Line(10, 200, 300));
    Draws(ann, other, Line(10, 200, 30));
    ASSERT_TRUE(reader.Reads(&image));
    ASSERT_TRUE(reader.Reads(&other));

    CCountingView view;
    ASSERT_EQ(image.AttachControl(&view), 1);
    EXPECT_EQ(image.GetPicture(), nullptr) << "the picture was decoded on the pump thread";
    EXPECT_EQ(image.GetDrawing(), nullptr) << "the pump thread waited for the drawing's read";
    EXPECT_TRUE(image.IsLoading());
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(image.GetPicture(), nullptr);
    EXPECT_EQ(other.GetDrawing(), nullptr) << "the other map's read was run on the pump thread";
    reader.HoldReading(false);
    ASSERT_TRUE(StepUntil([&] { return image.GetPicture() != nullptr; }));
    EXPECT_FALSE(image.IsLoading());
    EXPECT_EQ(AlphaAt(image.GetMask(), 100, 10), 255);
    EXPECT_EQ(AlphaAt(image.GetMask(), 800, 10), 0);
    EXPECT_EQ(AlphaAt(image.GetDrawing(), 50, 100), 220);
    EXPECT_GT(AlphaAt(image.GetDrawing(), 50, 300), 200) << "the player's stroke that waited";
    ASSERT_TRUE(StepUntil([&] { return other.GetDrawing() != nullptr; }));
    image.DetachControl(&view);

    // Two closed maps' reads held: the one waited for is read where it is waited for, the other
    // stays the workers'.
    CImageValue& mill = BlankMap("mill", 640, 480);
    WriteLayer("drawings/mill.png", 640, 480, [](int, int y) { return y == 9 ? 70 : 0; });
    mill.SetFileNames(nullptr, nullptr, "drawings/mill.png");
    CImageValue& cave = BlankMap("cave", 640, 480);
    WriteLayer("drawings/cave.png", 640, 480, [](int, int y) { return y == 9 ? 70 : 0; });
    cave.SetFileNames(nullptr, nullptr, "drawings/cave.png");
    reader.HoldReading(true);
    Draws(ann, mill, Line(10, 200, 30));
    Draws(ann, cave, Line(10, 200, 30));
    reader.Finish(&mill);
    EXPECT_EQ(AlphaAt(mill.GetDrawing(), 50, 9), 70);
    EXPECT_GT(AlphaAt(mill.GetDrawing(), 50, 30), 200);
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_EQ(cave.GetDrawing(), nullptr) << "the other map's read was run where one was waited for";
    reader.HoldReading(false);
    ASSERT_TRUE(StepUntil([&] { return cave.GetDrawing() != nullptr; }));
    EXPECT_GT(AlphaAt(cave.GetDrawing(), 50, 30), 200);

    // A read a worker runs when it is waited for is read where it is waited for: the same drawing
    // (here the blank one of a map without a drawing file, made at its size) with the stroke.
    CImageValue& board = BlankMap("board", 4096, 4096);
    Draws(ann, board, Line(10, 200, 30));
    for (int i = 0; i < 60000 && !reader.Running(&board) && reader.Reads(&board); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    reader.Finish(&board);
    ASSERT_NE(board.GetDrawing(), nullptr);
    EXPECT_EQ(std::make_pair(board.GetDrawing()->GetWidth(), board.GetDrawing()->GetHeight()),
              std::make_pair(4096, 4096));
    EXPECT_GT(AlphaAt(board.GetDrawing(), 50, 30), 200);
}

// A save while a large map opens (its layers' read held here) with nothing drawn on it meanwhile
// is told at once, whether the map still shows or closed at once: its files already hold all
// there is to save.
TEST_F(LayerFileWork, ASaveWhileAMapOpensWaitsOnlyForWhatWasDrawnOnIt)
{
    CImageValue& image = LargeMap(true);
    CLayerFileReader& reader = CLayerFileReader::Instance();
    CLayerFileWriter& writer = CLayerFileWriter::Instance();
    reader.HoldReading(true);
    CCountingView view;
    std::map<bool, std::vector<bool>> told;
    for (bool closed : {false, true})
    {
        ASSERT_EQ(image.AttachControl(&view), 1);
        ASSERT_TRUE(image.IsLoading());
        if (closed)
            image.DetachControl(&view);
        CImageValue::SaveAllLayerFiles();
        writer.WhenWritten([&told, closed](bool written) { told[closed].push_back(written); });
        Step();
        EXPECT_EQ(told[closed], std::vector<bool>{true}) << (closed ? "closed" : "shown");
        if (!closed)
            image.DetachControl(&view);
    }
    reader.HoldReading(false);
    ASSERT_TRUE(StepUntil([&] { return reader.Idle(); }));
}

// With a large map's layers still being read (held here), the game master reveals a part of it:
// a save then, and the map closed before the layers came, is told once the mask's file holds the
// reveal, and the host keeps no layer of the closed map. Revealed and then deleted (Delete
// Mask) before they came: the mask stays deleted, whatever the file the read brings.
TEST_F(LayerFileWork, ARevealWhileAMapOpensIsSavedAndADeletedMaskStaysDeleted)
{
    CImageValue& image = LargeMap(false);
    image.GetNode()->AddHolder("bob", false, true);
    const ImageStroke reveal =
        Polygon(ImageLayerMask, StrokeAdd, {{600, 10}, {700, 10}, {700, 60}, {600, 60}});
    CLayerFileReader& reader = CLayerFileReader::Instance();
    reader.HoldReading(true);
    CCountingView view;
    ASSERT_EQ(image.AttachControl(&view), 1);
    image.ApplyStroke(reveal);
    std::vector<bool> told;
    int revealWhenTold = -1, hiddenWhenTold = -1;
    CImageValue::SaveAllLayerFiles();
    CLayerFileWriter::Instance().WhenWritten(
        [&](bool written)
        {
            told.push_back(written);
            revealWhenTold = SavedAlpha("maskedimages/keep.png", 650, 30);
            hiddenWhenTold = SavedAlpha("maskedimages/keep.png", 800, 30);
        });
    image.DetachControl(&view);
    for (int i = 0; i < 5; ++i)
        Step();
    EXPECT_TRUE(told.empty()) << "told saved before the layers were read";
    reader.HoldReading(false);
    ASSERT_TRUE(StepUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told, std::vector<bool>{true});
    EXPECT_EQ(revealWhenTold, 255) << "told saved before the mask's file held the reveal";
    EXPECT_EQ(hiddenWhenTold, 0);
    CLayerFileWriter::Instance().Finish();
    EXPECT_EQ(image.GetMask(), nullptr) << "a closed map keeps its mask";
    EXPECT_EQ(image.GetPicture(), nullptr) << "a closed map keeps its picture";
    EXPECT_EQ(image.GetMaskName(), "maskedimages/keep.png");
    EXPECT_TRUE(image.IsVisibleAt(650, 30)) << "the host does not see the reveal";
    EXPECT_FALSE(image.IsVisibleAt(800, 30));

    // Revealed, then the mask deleted for everyone, before the layers come.
    reader.HoldReading(true);
    ASSERT_EQ(image.AttachControl(&view), 1);
    image.ApplyStroke(Polygon(ImageLayerMask, StrokeAdd, {{600, 100}, {700, 100}, {700, 160}, {600, 160}}));
    image.DeleteMaskForEveryone();
    reader.HoldReading(false);
    ASSERT_TRUE(StepUntil([&] { return image.GetPicture() != nullptr; }));
    EXPECT_EQ(image.GetMaskName(), "");
    EXPECT_EQ(image.GetMask(), nullptr) << "the deleted mask came back";
    EXPECT_TRUE(qv::ListFolder(campaign + "maskedimages", qv::ListKind::Files).empty());
    image.DetachControl(&view);
    CImageValue::SaveAllLayerFiles();
    CLayerFileWriter::Instance().Finish();
    EXPECT_TRUE(qv::ListFolder(campaign + "maskedimages", qv::ListKind::Files).empty())
        << "a mask was written for a map whose mask was deleted";
}

// The end of a session while a large map is being opened (its read held here): what is only
// being read is let go at once, and a reveal made meanwhile is painted and written.
TEST_F(LayerFileWork, TheEndOfASessionLetsGoOfWhatIsOnlyBeingRead)
{
    CImageValue& image = LargeMap(false);
    CLayerFileReader& reader = CLayerFileReader::Instance();
    CCountingView view;
    for (bool revealed : {false, true})
    {
        reader.HoldReading(true);
        ASSERT_EQ(image.AttachControl(&view), 1);
        if (revealed)
            image.ApplyStroke(
                Polygon(ImageLayerMask, StrokeAdd, {{600, 10}, {700, 10}, {700, 60}, {600, 60}}));
        CImageValue::FinishLayerFiles();
        EXPECT_TRUE(reader.Idle());
        EXPECT_EQ(SavedAlpha("maskedimages/keep.png", 650, 30), revealed ? 255 : 0);
        if (!revealed)
            EXPECT_EQ(image.GetPicture(), nullptr) << "the picture only being read was read to the end";
        reader.HoldReading(false);
        image.DetachControl(&view);
    }
}

// A thread that waits for tasks runs those no worker has started itself, at its own priority:
// the one it waits for (Finish), or all of them (WaitIdle), while a worker still runs another.
TEST(LayerWorkers, AThreadThatWaitsRunsWhatNoWorkerStarted)
{
    CLayerWorkers workers(1);
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false, letGo = false;
    workers.Submit(1,
                   [&]
                   {
                       std::unique_lock<std::mutex> lock(mutex);
                       started = true;
                       changed.notify_all();
                       changed.wait(lock, [&] { return letGo; });
                   });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return started; }));
    }
    const std::thread::id here = std::this_thread::get_id();
    std::thread::id ranSecond, ranThird;
    workers.Submit(2, [&] { ranSecond = std::this_thread::get_id(); });
    workers.Submit(3, [&] { ranThird = std::this_thread::get_id(); });
    workers.Finish(3);
    EXPECT_EQ(ranThird, here) << "waited for behind the task the worker runs";
    std::thread release(
        [&]
        {
            // The second is run by the waiting thread before the first is let go.
            for (int i = 0; i < 60000 && ranSecond == std::thread::id(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::lock_guard<std::mutex> lock(mutex);
            letGo = true;
            changed.notify_all();
        });
    workers.WaitIdle();
    release.join();
    EXPECT_EQ(ranSecond, here);
    EXPECT_FALSE(workers.Cancel(1));
}

// A save's copy of a layer whose memory no worker has started making (held here), when the layer
// is let go (the map closed): the memory is made where the copy is finished, not waited for.
TEST_F(LayerFileWork, ACopyFinishedAtOnceMakesItsMemoryRatherThanWaitForAWorker)
{
    CImageValue& image = Image("board");
    image.SetBlankSize(512, 512);
    CCountingView view;
    ASSERT_EQ(image.AttachControl(&view), 1);
    image.ApplyStroke(Line(10, 60, 5));
    CLayerCopy::HoldMaking(true);
    CImageValue::SaveAllLayerFiles();
    ASSERT_TRUE(CLayerFileWriter::Instance().Copies(&image, ImageLayerDrawing));
    std::future<void> closed = std::async(std::launch::async, [&] { image.DetachControl(&view); });
    const bool returned = closed.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    CLayerCopy::HoldMaking(false);
    closed.wait();
    EXPECT_TRUE(returned) << "the map's close waited for a worker to make the copy's memory";
    CLayerFileWriter::Instance().Finish();
    EXPECT_GT(SavedAlpha(image.GetDrawingName(), 30, 5), 200);
}

// Where a token on a closed masked map shows is read from the mask alone, sized by its picture's
// header: the picture is not read whole for it (here a picture file too long to be read whole at
// all, 4 GiB with its tail a hole).
TEST_F(LayerFileWork, AClosedMapsMaskIsSizedByItsPicturesHeaderAlone)
{
    const int width = 640, height = 480;
    WritePicture24("images/vast.png", width, height,
                   [](int x, int y) { return qvtest::Argb(255, x, y, 90); });
    ASSERT_EQ(::truncate((campaign + "images/vast.png").c_str(), off_t(4) << 30), 0);
    WriteLayer("maskedimages/vast.png", width, height, [](int x, int) { return x < 300 ? 255 : 0; });
    CImageValue& image = Image("vast");
    image.SetFileNames("images/vast.png", "maskedimages/vast.png", nullptr);
    EXPECT_TRUE(image.IsVisibleAt(100, 100));
    EXPECT_FALSE(image.IsVisibleAt(400, 100));
}
