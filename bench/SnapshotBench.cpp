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
#include "table/ImageValue.h"
#include "table/ImageValueView.h"
#include "table/LayerSnapshots.h"
#include "table/SnapshotFiles.h"

#include <benchmark/benchmark.h>
#include <chrono>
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
    int Send(const CNetMessage& message, CNetUser*) override
    {
        answers += message.HasCode("IMSSR") ? 1 : 0;
        return 0;
    }
    int SendToHost(const CNetMessage&) override { return -1; }
    int SendToAll(const CNetMessage&) override { return 0; }
    std::vector<CNetUser*> LoggedInUsers() const override { return {}; }
    CNetUser* FindUser(const char*) const override { return nullptr; }
    int answers = 0;
};

double Ms(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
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
        c.image->StrokeWorkOf(ImageStroke{}); // reads the layers a request needs, as it did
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
} // namespace
