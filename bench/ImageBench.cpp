// A 4096x4096 map with a mask and a drawing, on the host, its pixel work on the CPU (the
// recording device keeps the textures' pixels as the OpenGL device's master copies do): the
// time to load its three files and compose it, to apply a 1,000-point stroke to the drawing
// and to the mask (recomposing the stroke's rectangle, and for comparison the whole map), and
// the memory one shown map holds.
#include "app/ProgramState.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataFileContext.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "table/ImageValue.h"
#include "table/ImageValueView.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace
{
constexpr int kSide = 4096;
constexpr int kStrokePoints = 1000;

class CQuietView : public IImageValueView
{
public:
    void OnImageChanged() override {}
};

// Resident memory of the process in bytes.
double ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

struct Campaign
{
    std::string root;
    CQuietView view;
    CImageValue* image = nullptr;

    Campaign()
    {
        char folder[] = "/tmp/qvimagebench-XXXXXX";
        root = mkdtemp(folder);
        qv::SetDataFolderPath(root);
        ProgramMode = ModeHost;
        CDataFileContext context;
        context.campaignFolder = "Bench";
        SetDataFileContext(context);
        CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(64, 64), 64, 64);
        SetDataBaseValueMaker(NodeTypeImage, &CImageValue::Make);

        std::string campaign = root + "/campaigns/Bench/";
        for (const char* sub : {"images", "maskedimages", "drawings"})
            qv::CreateFolders(campaign + sub);
        qv::gfx::Image picture;
        picture.width = picture.height = kSide;
        picture.bgra.resize(size_t(kSide) * kSide * 4);
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
            {
                uint8_t* p = picture.Row(y) + size_t(x) * 4;
                p[0] = uint8_t(x >> 4), p[1] = uint8_t(y >> 4), p[2] = uint8_t((x ^ y) >> 5), p[3] = 255;
            }
        qv::gfx::SaveImagePng(picture, campaign + "images/map.png");
        // A mask revealing a band, and a drawing with ink in a grid of strokes.
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
            {
                uint8_t* p = picture.Row(y) + size_t(x) * 4;
                uint8_t grey = (x > 1000 && x < 3000) ? 255 : 0;
                p[0] = p[1] = p[2] = grey;
            }
        qv::gfx::SaveImagePng(picture, campaign + "maskedimages/mask.png");
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
            {
                uint8_t* p = picture.Row(y) + size_t(x) * 4;
                uint8_t grey = (x % 256 < 3 || y % 256 < 3) ? 200 : 0;
                p[0] = p[1] = p[2] = grey;
            }
        qv::gfx::SaveImagePng(picture, campaign + "drawings/drawing.png");

        CDataBaseNode* node = CampaignRoot().FindOrCreateNode("maps.big.image", false, NodeTypeImage);
        image = node->GetValueAs<CImageValue>();
        image->SetFileNames("images/map.png", "maskedimages/mask.png", "drawings/drawing.png");
        image->SetGrid(64, 0, 0);
    }
    ~Campaign()
    {
        if (image && image->GetUseCount() > 0)
            image->DetachControl(&view);
        DeleteAllTopLevelNodes();
        CDXCore::Instance().ReleaseDevice();
        qv::RemoveTree(root);
    }
};

Campaign& TheCampaign()
{
    static Campaign campaign;
    return campaign;
}

// A pen stroke wandering across the map: 1,000 points about 4 pixels apart.
ImageStroke WanderingStroke(int layer, int kind, int mode)
{
    ImageStroke stroke;
    stroke.layer = layer;
    stroke.kind = kind;
    stroke.mode = mode;
    for (int i = 0; i < kStrokePoints; ++i)
    {
        double t = i / double(kStrokePoints);
        stroke.points.push_back({int16_t(1500 + 600 * std::cos(t * 6.2832) + 3 * i % 50),
                                 int16_t(1500 + 600 * std::sin(t * 6.2832) + 2 * i % 40)});
    }
    if (kind == StrokeFreehand)
        stroke.values.assign(stroke.points.size(), 180);
    return stroke;
}

void BM_LoadAndCompose(benchmark::State& state)
{
    Campaign& c = TheCampaign();
    double before = ResidentBytes();
    double held = 0;
    for (auto _ : state)
    {
        c.image->AttachControl(&c.view);
        state.PauseTiming();
        held = ResidentBytes() - before;
        c.image->DetachControl(&c.view);
        state.ResumeTiming();
    }
    state.counters["MB_per_map"] = held / (1024.0 * 1024.0);
}
BENCHMARK(BM_LoadAndCompose)->Unit(benchmark::kMillisecond)->Iterations(3);

// Of the loading: decoding the picture file alone.
void BM_DecodePicture(benchmark::State& state)
{
    Campaign& c = TheCampaign();
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::gfx::DecodeImageFile(c.root + "/campaigns/Bench/images/map.png"));
}
BENCHMARK(BM_DecodePicture)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ComposeWhole(benchmark::State& state)
{
    Campaign& c = TheCampaign();
    c.image->AttachControl(&c.view);
    for (auto _ : state)
        c.image->Compose();
    c.image->DetachControl(&c.view);
}
BENCHMARK(BM_ComposeWhole)->Unit(benchmark::kMillisecond);

// The stroke applied, and the map recomposed in the stroke's rectangle only (what a mask
// stroke does) or as a whole (for comparison).
void BM_MaskStroke(benchmark::State& state)
{
    Campaign& c = TheCampaign();
    c.image->AttachControl(&c.view);
    const bool whole = state.range(0) != 0;
    const ImageStroke stroke = WanderingStroke(ImageLayerMask, StrokePolygon, StrokeAdd);
    for (auto _ : state)
    {
        c.image->ApplyStroke(stroke);
        if (whole)
            c.image->Compose();
    }
    state.SetLabel(whole ? "stroke + whole recompose" : "stroke + its rectangle");
    c.image->DetachControl(&c.view);
}
BENCHMARK(BM_MaskStroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_InkStroke(benchmark::State& state)
{
    Campaign& c = TheCampaign();
    c.image->AttachControl(&c.view);
    const ImageStroke stroke = WanderingStroke(ImageLayerDrawing, StrokeFreehand, StrokeAdd);
    for (auto _ : state)
        c.image->ApplyStroke(stroke);
    c.image->DetachControl(&c.view);
}
BENCHMARK(BM_InkStroke)->Unit(benchmark::kMillisecond);
} // namespace
