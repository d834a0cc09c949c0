// The honest road on a 4096x4096 map: a player opens the map the game master shares and asks
// for its two layer snapshots (drawing and mask). What counts is the host's pump: the longest
// single step it spends on them, against the 30 ms of one frame. "Before" is the work the host
// did in the one step that handled both requests (each layer written as a PNG there and then);
// "after" is the longest step of the paced answers (the layers copied one per step, written on
// the worker). Both with the map shown by the game master, and with the map not shown (its
// files are read on the first request).
#include "BenchMapCampaign.h"
#include "app/ProgramState.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "net/NetManager.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "table/ImageMessages.h"
#include "table/ImageValue.h"
#include "table/ImageValueView.h"
#include "table/LayerFileReader.h"
#include "table/LayerSnapshots.h"
#include "table/SnapshotFiles.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>

namespace
{
constexpr int kSide = 4096;

class CQuietView : public IImageValueView
{
public:
    void OnImageChanged() override {}
};

// The host's sends: the answers are counted.
class CCountingSender : public INetSender
{
public:
    bool IsHost() const override { return true; }
    int Send(const CNetMessage& message, CNetUser* user) override
    {
        const bool answer = message.HasCode("IMSSR");
        answers += answer ? 1 : 0;
        if (answer && user == honest)
            ++honestAnswers;
        return 0;
    }
    int SendToHost(const CNetMessage&) override { return -1; }
    int SendToAll(const CNetMessage&) override { return 0; }
    std::vector<CNetUser*> LoggedInUsers() const override { return {}; }
    CNetUser* FindUser(const char*) const override { return nullptr; }
    int answers = 0;
    CNetUser* honest = nullptr;
    int honestAnswers = 0;
};

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Campaign
{
    std::string root;
    std::string folder;
    CQuietView view;
    CImageValue* image = nullptr;
    CCountingSender sender;

    Campaign()
    {
        const benchhost::MapCampaignFolders folders = benchhost::MakeMapCampaign("/tmp/qvsnapshotbench-XXXXXX");
        root = folders.root;
        folder = folders.campaign;
        CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(64, 64), 64, 64);
        SetNetSender(&sender);
        qv::gfx::Image picture;
        picture.width = picture.height = kSide;
        picture.bgra.resize(size_t(kSide) * kSide * 4);
        auto fill = [&](auto colour)
        {
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                {
                    uint8_t* p = picture.Row(y) + size_t(x) * 4;
                    const uint8_t c = colour(x, y);
                    p[0] = c, p[1] = uint8_t(c ^ (y >> 4)), p[2] = uint8_t(c ^ (x >> 4)), p[3] = 255;
                }
        };
        fill([](int x, int y) { return uint8_t((x ^ y) >> 4); });
        qv::gfx::SaveImagePng(picture, folder + "images/map.png");
        // A mask revealing a band and rooms, and a drawing with ink in a grid of strokes.
        fill([](int x, int y) { return uint8_t((x > 1000 && x < 3000) || (x % 700 < 300 && y % 500 < 200) ? 255 : 0); });
        qv::gfx::SaveImagePng(picture, folder + "maskedimages/mask.png");
        fill([](int x, int y) { return uint8_t(x % 256 < 3 || y % 256 < 3 ? 200 : (x * y) % 97 == 0 ? 90 : 0); });
        qv::gfx::SaveImagePng(picture, folder + "drawings/drawing.png");
        CDataBaseNode* node = CampaignRoot().FindOrCreateNode("maps.big.image", false, NodeTypeImage);
        image = node->GetValueAs<CImageValue>();
        image->SetFileNames("images/map.png", "maskedimages/mask.png", "drawings/drawing.png");
    }
    ~Campaign()
    {
        if (image && image->GetUseCount() > 0)
            image->DetachControl(&view);
        CLayerSnapshots::Instance().Reset();
        DeleteAllTopLevelNodes();
        SetNetSender(nullptr);
        CDXCore::Instance().ReleaseDevice();
        qv::RemoveTree(root);
    }
};

Campaign& TheCampaign()
{
    static Campaign campaign;
    return campaign;
}

// Whether the game master shows the map (its layers are held) or not (they are read first).
void Show(Campaign& c, bool shown)
{
    if (shown && c.image->GetUseCount() == 0)
        c.image->AttachControl(&c.view);
    if (!shown && c.image->GetUseCount() > 0)
        c.image->DetachControl(&c.view);
    if (!shown)
        c.image->SaveLayerFiles(); // lets go of the layers nothing shows
}

// Before: one pump step took both requests and wrote both layers as PNG files in it.
void BM_TwoSnapshotsInOneStep(benchmark::State& state)
{
    Campaign& c = TheCampaign();
    for (auto _ : state)
    {
        state.PauseTiming();
        Show(c, state.range(0) != 0);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        // The layers a request needs, read in the step as they were: the drawing (read on a worker
        // now, and waited for) and the mask.
        c.image->StrokeWorkOf(ImageStroke{});
        CLayerFileReader::Instance().Finish(c.image);
        ImageStroke onMask;
        onMask.layer = ImageLayerMask;
        c.image->StrokeWorkOf(onMask);
        c.image->GetDrawing()->SaveMask(c.folder, "temp/before_drawing");
        c.image->GetMask()->SaveMask(c.folder, "temp/before_mask");
        state.counters["longest_step_ms"] = Ms(std::chrono::steady_clock::now() - start);
    }
    state.SetLabel(state.range(0) ? "before, map shown" : "before, map not shown");
}
BENCHMARK(BM_TwoSnapshotsInOneStep)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// After: the requests are queued in one step, and each later step (a tick every 30 ms, as the
// pump runs) answers what is ready and copies at most one layer.
void BM_TwoSnapshotsPaced(benchmark::State& state)
{
    Campaign& c = TheCampaign();
    CNetUser* player = FindOrAddKnownUser("player");
    for (auto _ : state)
    {
        state.PauseTiming();
        Show(c, state.range(0) != 0);
        // A fresh layer state each time: nothing made before is handed out.
        CLayerSnapshots::Instance().Reset();
        CSnapshotFiles::Instance().ForgetUser(player);
        c.sender.answers = 0;
        state.ResumeTiming();
        double longest = 0;
        const auto begin = std::chrono::steady_clock::now();
        auto step = std::chrono::steady_clock::now();
        c.image->SendSnapshot(ImageLayerDrawing, player);
        c.image->SendSnapshot(ImageLayerMask, player);
        longest = Ms(std::chrono::steady_clock::now() - step);
        while (c.sender.answers < 2)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            step = std::chrono::steady_clock::now();
            CLayerSnapshots::Instance().Run(qv::NowMs());
            longest = std::max(longest, Ms(std::chrono::steady_clock::now() - step));
        }
        state.counters["longest_step_ms"] = longest;
        state.counters["answered_after_ms"] = Ms(std::chrono::steady_clock::now() - begin);
    }
    Show(c, false);
    state.SetLabel(state.range(0) ? "after, map shown" : "after, map not shown");
}
BENCHMARK(BM_TwoSnapshotsPaced)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
// A frame as a player sends it, through the host's message table.
CNetMessage PlayerFrame(const char* code, const std::string& path, const std::function<void(CNetMessage&)>& rest)
{
    CNetMessage message(code);
    message.WriteStdString(path);
    rest(message);
    message.SetReadPosition(0);
    return message;
}

// An honest player opens the map (it asks for the drawing and the mask) while another player
// draws one-pixel strokes, 20 a pump step (a step every 30 ms, as the pump runs, with the image
// timers of the pump), painted as its stroke budget lets them: on its own 2048x2048 image,
// asking for that image's drawing every step (range 0), or holding the drawing lock of the
// opened map itself (range 1); with the map shown by the game master (second range 1) or not.
// The other player starts ten steps before the honest one asks. How long the honest player
// waits for its two answers (60 s at most), and the longest pump step.
void BM_OpenWhileAnotherDraws(benchmark::State& state)
{
    Campaign& c = TheCampaign();
    RegisterImageMessages();
    // The message table's dispatcher; what the host sends goes to the counting sender still.
    CNetManager manager(true);
    SetNetSender(&c.sender);
    CNetUser* honest = FindOrAddKnownUser("honest");
    CNetUser* drawer = FindOrAddKnownUser("drawer");
    c.sender.honest = honest;
    CDataBaseNode* map = CampaignRoot().FindNode("maps.big.image", false);
    map->AddHolder("honest", false, true);
    map->AddHolder("drawer", false, true);
    CDataBaseNode* own = CampaignRoot().FindOrCreateNode("sheets.drawer.sketch", false, NodeTypeImage);
    own->SetOwner(drawer, true);
    own->GetValueAs<CImageValue>()->SetBlankSize(2048, 2048);
    const bool onTheMap = state.range(0) != 0;
    const std::string target = onTheMap ? "maps.big.image" : "sheets.drawer.sketch";
    Show(c, state.range(1) != 0);
    auto send = [&](CNetUser* user, CNetMessage message) { manager.Dispatch(message, nullptr, user); };
    send(drawer, PlayerFrame("IMGLQ", target, [](CNetMessage& m) { m.WriteBytes("\1", 1); }));
    int16_t at = 0;
    auto tinyStroke = [&]
    {
        ++at;
        const int16_t x = int16_t(at % 2000), y = int16_t(at / 2000 % 2000);
        return PlayerFrame("IMSTQ", target,
                           [&](CNetMessage& m)
                           {
                               ImageStroke stroke;
                               stroke.points = {{x, y}, {int16_t(x + 1), y}};
                               stroke.values = {255, 255};
                               stroke.Write(m);
                           });
    };
    // One pump step: the other player's strokes (and its request), then the image timers.
    auto step = [&]
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const auto begin = std::chrono::steady_clock::now();
        for (int n = 0; n < 20; ++n)
            send(drawer, tinyStroke());
        if (!onTheMap)
            send(drawer, PlayerFrame("IMSSQ", target, [](CNetMessage& m) { m.WriteInt(0); }));
        RunImageTimers(qv::NowMs());
        return Ms(std::chrono::steady_clock::now() - begin);
    };
    std::vector<double> waits, longestSteps;
    for (auto _ : state)
    {
        CLayerSnapshots::Instance().Reset();
        CSnapshotFiles::Instance().ForgetUser(honest);
        CSnapshotFiles::Instance().ForgetUser(drawer);
        c.sender.honestAnswers = 0;
        double longest = 0;
        for (int n = 0; n < 10; ++n)
            longest = std::max(longest, step());
        const auto begin = std::chrono::steady_clock::now();
        for (int layer : {0, 1})
            send(honest, PlayerFrame("IMSSQ", "maps.big.image", [&](CNetMessage& m) { m.WriteInt(layer); }));
        while (c.sender.honestAnswers < 2 && Ms(std::chrono::steady_clock::now() - begin) < 60000)
            longest = std::max(longest, step());
        waits.push_back(Ms(std::chrono::steady_clock::now() - begin));
        longestSteps.push_back(longest);
    }
    state.counters["answered_after_ms"] = Median(waits);
    state.counters["longest_step_ms"] = Median(longestSteps);
    state.counters["answered"] = c.sender.honestAnswers;
    Show(c, false);
    CLayerSnapshots::Instance().Reset();
    state.SetLabel(std::string(onTheMap ? "the other draws on the opened map" : "the other draws on its own image") +
                   (state.range(1) ? ", map shown" : ", map not shown"));
}
BENCHMARK(BM_OpenWhileAnotherDraws)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
} // namespace
