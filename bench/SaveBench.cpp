// What a save and a closed map's first stroke cost the host's pump thread, with maps of 4096x4096
// that a player at the table draws on and the game master has not opened (their pictures a
// file's header alone to the host). Processor time of the pump thread (the benchmark's), each
// pump step run every 30 ms as the program runs it:
// - a save after one stroke on each of one and eight maps, and the same save with no stroke
//   since: the save call itself, the longest pump step until every file is written, all steps
//   together, and the wall time until the files are written;
// - the first stroke on a map whose drawing is in its file alone (as after the drawing was let
//   go): the stroke as the host takes it (priced, then painted or held), the longest pump step
//   until it is painted on the drawing read off the pump thread, and the wall time until then.
#include "BenchHost.h"
#include "BenchMapCampaign.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "table/ImageMessages.h"
#include "table/ImageValue.h"
#include "table/LayerFileReader.h"
#include "table/LayerFileWriter.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int kSide = 4096;
constexpr int kMaps = 8;
constexpr int kPumpPeriodMs = 30;

using benchhost::ThreadCpuMs;

// A person's short hatching stroke at that row.
ImageStroke Hatch(int row)
{
    ImageStroke stroke;
    for (int i = 0; i < 12; ++i)
    {
        stroke.points.push_back({int16_t(40 + i * 3), int16_t(row + i % 2)});
        stroke.values.push_back(255);
    }
    return stroke;
}

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Campaign
{
    std::string root, folder;
    benchhost::CPlayerAtTheTable players;
    std::vector<CImageValue*> maps;
    std::string drawingPng; // a drawing of the maps' size with ink in a grid of lines
    int madeImages = 0;

    Campaign()
    {
        const benchhost::MapCampaignFolders folders = benchhost::MakeMapCampaign("/tmp/qvsavebench-XXXXXX");
        root = folders.root;
        folder = folders.campaign;
        CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(64, 64), 64, 64);
        SetNetSender(&players);
        std::vector<uint8_t> grey(size_t(kSide) * kSide, 0);
        const std::string picture = *qv::gfx::EncodeGreyPng(kSide, kSide, grey);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                grey[size_t(y) * kSide + x] = x % 256 < 3 || y % 256 < 3 ? 200 : 0;
        drawingPng = *qv::gfx::EncodeGreyPng(kSide, kSide, grey);
        for (int n = 0; n < kMaps; ++n)
        {
            const std::string name = "images/m" + std::to_string(n) + ".png";
            qv::WriteFileAtomic(folder + name, picture);
            maps.push_back(Map("maps.m" + std::to_string(n) + ".image", name, ""));
        }
    }
    ~Campaign()
    {
        CImageValue::FinishLayerFiles();
        DeleteAllTopLevelNodes();
        SetNetSender(nullptr);
        CDXCore::Instance().ReleaseDevice();
        qv::RemoveTree(root);
    }
    CImageValue* Map(const std::string& path, const std::string& picture, const std::string& drawing)
    {
        CDataBaseNode* node = CampaignRoot().FindOrCreateNode(path, false, NodeTypeImage);
        node->AddHolder("ann", false, true);
        CImageValue* image = node->GetValueAs<CImageValue>();
        image->SetFileNames(picture.c_str(), nullptr, drawing.c_str());
        return image;
    }
    // A player's stroke as the host takes it.
    static void Stroke(CImageValue* image, const ImageStroke& stroke)
    {
        image->StrokeWorkOf(stroke);
        image->ApplyStroke(stroke);
    }
};

Campaign& TheCampaign()
{
    static Campaign campaign;
    return campaign;
}

// Pump steps every 30 ms until done() holds: (longest step, all steps), processor time in ms.
std::pair<double, double> PumpUntil(const std::function<bool()>& done)
{
    double longest = 0, all = 0;
    for (int i = 0; i < 100000 && !done(); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPumpPeriodMs));
        const double start = ThreadCpuMs();
        RunImageTimers(qv::NowMs());
        const double step = ThreadCpuMs() - start;
        longest = std::max(longest, step);
        all += step;
    }
    return {longest, all};
}

// A save after one stroke on each of the first range(0) maps (range(1) 1), or with no stroke
// since the last save (0).
void BM_Save(benchmark::State& state)
{
    Campaign& c = TheCampaign();
    const int maps = int(state.range(0));
    const bool stroke = state.range(1) != 0;
    int row = 100;
    std::vector<double> call, longest, steps, written;
    for (auto _ : state)
    {
        state.PauseTiming();
        row = row % 4000 + 40;
        if (stroke)
            for (int n = 0; n < maps; ++n)
                Campaign::Stroke(c.maps[size_t(n)], Hatch(row));
        // A map's first strokes have its drawing made off the pump thread.
        CLayerFileReader::Instance().Finish();
        if (!stroke)
        {
            CImageValue::SaveAllLayerFiles();
            CLayerFileWriter::Instance().Finish();
        }
        state.ResumeTiming();
        const auto began = std::chrono::steady_clock::now();
        const double start = ThreadCpuMs();
        CImageValue::SaveAllLayerFiles();
        call.push_back(ThreadCpuMs() - start);
        bool done = false;
        CLayerFileWriter::Instance().WhenWritten([&done](bool) { done = true; });
        const auto [longestStep, allSteps] = PumpUntil([&done] { return done; });
        longest.push_back(longestStep);
        steps.push_back(allSteps);
        written.push_back(Ms(std::chrono::steady_clock::now() - began));
    }
    state.counters["save_call_ms"] = benchhost::Median(call);
    state.counters["longest_step_ms"] = benchhost::Median(longest);
    state.counters["pump_ms"] = benchhost::Median(steps);
    state.counters["written_after_ms"] = benchhost::Median(written);
    state.SetLabel(std::to_string(maps) + " map" + (maps > 1 ? "s" : "") + " of 4096x4096, " +
                   (stroke ? "a stroke on each" : "no stroke since the last save"));
}
BENCHMARK(BM_Save)
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({kMaps, 1})
    ->Args({kMaps, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The first stroke on a map whose drawing (ink in a grid of lines) is in its file alone.
void BM_FirstStrokeOnClosedMap(benchmark::State& state)
{
    Campaign& c = TheCampaign();
    std::vector<double> taken, longest, steps, painted;
    for (auto _ : state)
    {
        state.PauseTiming();
        const std::string n = std::to_string(c.madeImages++);
        const std::string drawing = "drawings/first" + n + ".png";
        qv::WriteFileAtomic(c.folder + drawing, c.drawingPng);
        CImageValue* image = c.Map("maps.first" + n + ".image", "images/m0.png", drawing);
        state.ResumeTiming();
        const auto began = std::chrono::steady_clock::now();
        const double start = ThreadCpuMs();
        Campaign::Stroke(image, Hatch(600));
        taken.push_back(ThreadCpuMs() - start);
        const auto [longestStep, allSteps] = PumpUntil([image] { return image->GetDrawing() != nullptr; });
        longest.push_back(longestStep);
        steps.push_back(allSteps);
        painted.push_back(Ms(std::chrono::steady_clock::now() - began));
        state.PauseTiming();
        // The map goes (its files stay for the next start of the benchmark's campaign).
        image->SaveLayerFiles();
        CImageValue::FinishLayerFiles();
        state.ResumeTiming();
    }
    state.counters["stroke_ms"] = benchhost::Median(taken);
    state.counters["longest_step_ms"] = benchhost::Median(longest);
    state.counters["pump_ms"] = benchhost::Median(steps);
    state.counters["painted_after_ms"] = benchhost::Median(painted);
    state.SetLabel("4096x4096 map, its drawing in its file alone");
}
BENCHMARK(BM_FirstStrokeOnClosedMap)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace
