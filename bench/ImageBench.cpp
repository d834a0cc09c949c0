// A 4096x4096 map on the host, on the OpenGL device (run under Xvfb: Mesa's software OpenGL
// keeps its textures in the process's memory), once as a picture alone and once with a mask and
// a drawing:
// - opening it: the control attaches (files read and decoded, layers made, the map composed)
//   and the first frame shows the whole map; beside it, in the same interleaved rounds, FreeImage
//   decoding the same files alone (read and decoded, nothing else), and for the picture alone
//   also FreeImage decoding it and a plain OpenGL program uploading it in tiles (decode_upload_ms:
//   the driver's fresh texture memory is most of what opening adds to the decode), with the
//   pages each first touched (open_faults, freeimage_faults: a fresh page is dear in a virtual
//   machine);
// - the memory the shown map holds, beside the raw bytes of its layers (the picture at 4 bytes
//   a pixel, the mask and drawing at the bytes a pixel the image value keeps them in): when
//   opened again (held_MiB), and the first time (first_held_MiB, which adds what the OpenGL
//   driver makes once for the process, as its compiled shaders), and what is still held once it
//   is closed and the next frame shown (closed_held_MiB). These are kept for history: the map is
//   drawn whole in one frame and large blocks are mapped apart (M_MMAP_THRESHOLD), as the
//   program does neither; bench_MapMemoryBench measures the memory as the program holds it;
// - a 1,000-point stroke on the drawing and on the mask (recomposing the stroke's rectangle, and
//   for comparison the whole map);
// - what a unit of stroke work costs for ink and fills of several shapes, shown and not;
// - what a person's short stroke costs the host on a 2048x2048 map with a drawing, shown at
//   100 % and at 20 % zoom and not shown, with the frame that follows it (what the stroke changed
//   in view), and the next stroke on a map the game master closed;
// - what a changed block of a shown drawing costs the frame after it.
// Processor time of the whole process (the OpenGL driver's threads included), medians.
#include "BenchHatching.h"
#include "BenchHost.h"
#include "BenchMapCampaign.h"
#include "app/ProgramState.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/Files.h"
#include "platform/HeapReserve.h"
#include "platform/Paths.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/gl/GlDevice.h"
#include "platform/sdl/Window.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "render/FrameLayers.h"
#include "render/Graphics.h"
#include "render/RenderFrame.h"
#include "table/ImageValue.h"
#include "table/ImageValueView.h"
#include "table/StrokeBudget.h"

#include <FreeImage.h>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <epoxy/gl.h>
#include <functional>
#include <malloc.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kSide = 4096;
constexpr int kPersonSide = 2048;
constexpr int kStrokePoints = 1000;
constexpr int kRounds = 5;
constexpr int kWidth = 1024, kHeight = 768;

// The shown map as the image control shows it (at the campaign's zoom, its corner at the
// window's): a change of the picture draws again what of it the window shows. Whatever else the
// benchmarks change they draw themselves.
class CShownView : public IImageValueView
{
public:
    explicit CShownView(std::function<double()> factor) : m_factor(std::move(factor)) {}
    void OnImageChanged() override {}
    void OnImageAreaChanged(const RECT& area) override
    {
        const RECT shown = ScreenAreaOf(area);
        if (!shown.IsEmpty())
            CDXCore::Instance().Invalidate(&shown);
    }
    RECT ScreenAreaOf(const RECT& area) const override
    {
        const double zoom = m_factor();
        const RECT shown{int(std::floor(area.left * zoom)) - 1, int(std::floor(area.top * zoom)) - 1,
                         int(std::ceil(area.right * zoom)) + 1, int(std::ceil(area.bottom * zoom)) + 1};
        return qv::gfx::Intersect(shown, RECT{0, 0, kWidth, kHeight});
    }

private:
    std::function<double()> m_factor;
};

using benchhost::Median;
using benchhost::ProcessCpuMs;
using benchhost::ResidentBytes;

// Pages the process has touched for the first time so far (each a fault).
double FreshPages()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt);
}

// A picture written by FreeImage as a PNG: 24 bits a pixel (a map), or grey levels as the
// program writes masks and drawings (32 bits, the grey in every channel).
template <class Pixel> void WritePng(const std::string& path, int bits, int side, Pixel pixel)
{
    FIBITMAP* dib = FreeImage_Allocate(side, side, bits);
    const int bytes = bits / 8;
    for (int y = 0; y < side; ++y)
    {
        BYTE* row = FreeImage_GetScanLine(dib, side - 1 - y);
        for (int x = 0; x < side; ++x)
        {
            uint8_t bgr[3];
            pixel(x, y, bgr);
            std::copy(bgr, bgr + 3, row + x * bytes);
            if (bytes == 4)
                row[x * 4 + 3] = 255;
        }
    }
    FreeImage_Save(FIF_PNG, dib, path.c_str(), 0);
    FreeImage_Unload(dib);
}

// The yardstick: a file read and decoded by FreeImage, nothing else. With upload, a plain
// OpenGL program then gives the picture to the driver as the map's 512-pixel tiles (and deletes
// them): the least a shown map costs where the driver keeps textures of its own.
void DecodeAlone(const std::string& path, bool upload = false)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return;
    std::vector<BYTE> bytes;
    BYTE block[1 << 16];
    for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;)
        bytes.insert(bytes.end(), block, block + got);
    std::fclose(file);
    FIMEMORY* memory = FreeImage_OpenMemory(bytes.data(), DWORD(bytes.size()));
    FIBITMAP* dib = FreeImage_LoadFromMemory(FreeImage_GetFileTypeFromMemory(memory, 0), memory, 0);
    benchmark::DoNotOptimize(dib);
    if (upload && dib && FreeImage_GetBPP(dib) == 24)
    {
        const int width = int(FreeImage_GetWidth(dib)), height = int(FreeImage_GetHeight(dib));
        std::vector<GLuint> tiles(size_t((width + 511) / 512) * size_t((height + 511) / 512));
        glGenTextures(GLsizei(tiles.size()), tiles.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, int(FreeImage_GetPitch(dib) / 3));
        size_t i = 0;
        // The rows lie bottom up: each tile is given upside down, as such a program would draw it.
        for (int top = 0; top < height; top += 512)
            for (int left = 0; left < width; left += 512, ++i)
            {
                const int w = std::min(512, width - left), h = std::min(512, height - top);
                glBindTexture(GL_TEXTURE_2D, tiles[i]);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_BGR, GL_UNSIGNED_BYTE,
                             FreeImage_GetScanLine(dib, height - top - h) + size_t(left) * 3);
            }
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glFinish();
        glDeleteTextures(GLsizei(tiles.size()), tiles.data());
    }
    FreeImage_Unload(dib);
    FreeImage_CloseMemory(memory);
}

struct Campaign
{
    std::string root;
    qv::Window screen;
    bool ready = false;
    CShownView view{[this] { return Factor(); }};
    benchhost::CPlayerAtTheTable players;
    CImageValue* alone = nullptr;   // the picture only
    CImageValue* layered = nullptr; // the picture with a mask and a drawing
    CImageValue* person = nullptr;  // a 2048x2048 picture with a drawing
    float zoom = 0;                 // the factor the shown map is drawn at; 0: scaled to fit
    std::vector<std::string> aloneFiles, layeredFiles;
    CImageValue* shown = nullptr;

    Campaign()
    {
        // Large blocks go back to the system when freed, so that memory held is memory in use.
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        const benchhost::MapCampaignFolders folders = benchhost::MakeMapCampaign("/tmp/qvimagebench-XXXXXX");
        root = folders.root;
        const std::string& campaign = folders.campaign;
        std::string error;
        if (!screen.Create("ImageBench", kWidth, kHeight, true, &error) ||
            CDXCore::Instance().Initialize([&](const CDXCore::PresentParameters&)
                                           { return qv::gfx::CreateGlDevice(screen); },
                                           kWidth, kHeight) != 0)
            return;
        WritePng(campaign + "images/map.png", 24, kSide,
                 [](int x, int y, uint8_t* p)
                 { p[0] = uint8_t(x >> 4), p[1] = uint8_t(y >> 4), p[2] = uint8_t((x ^ y) >> 5); });
        // A mask revealing a band, and a drawing with ink in a grid of strokes.
        WritePng(campaign + "maskedimages/mask.png", 32, kSide,
                 [](int x, int, uint8_t* p) { p[0] = p[1] = p[2] = (x > 1000 && x < 3000) ? 255 : 0; });
        WritePng(campaign + "drawings/drawing.png", 32, kSide,
                 [](int x, int y, uint8_t* p)
                 { p[0] = p[1] = p[2] = (x % 256 < 3 || y % 256 < 3) ? 200 : 0; });

        alone = CampaignRoot()
                    .FindOrCreateNode("maps.alone.image", false, NodeTypeImage)
                    ->GetValueAs<CImageValue>();
        alone->SetFileNames("images/map.png", nullptr, nullptr);
        alone->SetGrid(64, 0, 0);
        aloneFiles = {campaign + "images/map.png"};
        const char drawing[] = "drawings/drawing.png";
        layered = CampaignRoot()
                      .FindOrCreateNode("maps.layered.image", false, NodeTypeImage)
                      ->GetValueAs<CImageValue>();
        layered->SetFileNames("images/map.png", "maskedimages/mask.png", drawing);
        layered->SetGrid(64, 0, 0);
        layeredFiles = {campaign + "images/map.png", campaign + "maskedimages/mask.png", campaign + drawing};
        WritePng(campaign + "images/person.png", 24, kPersonSide,
                 [](int x, int y, uint8_t* p)
                 { p[0] = uint8_t(x >> 3), p[1] = uint8_t(y >> 3), p[2] = uint8_t((x ^ y) >> 4); });
        WritePng(campaign + "drawings/person.png", 32, kPersonSide,
                 [](int x, int y, uint8_t* p)
                 { p[0] = p[1] = p[2] = (x % 128 < 2 || y % 128 < 2) ? 200 : 0; });
        person = CampaignRoot()
                     .FindOrCreateNode("maps.person.image", false, NodeTypeImage)
                     ->GetValueAs<CImageValue>();
        const char personDrawing[] = "drawings/person.png";
        person->SetFileNames("images/person.png", nullptr, personDrawing);
        person->SetGrid(64, 0, 0);
        for (CImageValue* image : {alone, layered, person})
            image->GetNode()->AddHolder("ann", false, true);
        CFrameLayers::Instance().Set(FrameLayer::Windows, [this](CGraphics& g) { Draw(g); });
        ready = true;
    }
    ~Campaign()
    {
        for (CImageValue* image : {alone, layered, person})
            if (image && image->GetUseCount() > 0)
                image->DetachControl(&view);
        CFrameLayers::Instance().Clear();
        DeleteAllTopLevelNodes();
        CDXCore::Instance().ReleaseDevice();
        qv::RemoveTree(root);
    }

    // The shown map as the image control draws it: the composite, then the drawing, at the zoom
    // set or scaled to fit the window (every tile of both is drawn).
    void Draw(CGraphics& graphics)
    {
        if (!shown)
            return;
        const float factor = Factor();
        if (const CBitmap* composite = shown->GetComposite())
            graphics.DrawBitmapScaled(composite, 0, 0, factor, 0xFFFFFFFF, nullptr);
        if (const CBitmap* drawing = shown->GetDrawing())
            graphics.DrawBitmapScaled(drawing, 0, 0, factor, 0xFFFFFFFF, nullptr);
    }

    // The zoom of the shown map: the one set, or the map's height to fit the window's.
    float Factor() const
    {
        int width = 0, height = 0;
        if (shown)
            shown->GetSize(width, height);
        return zoom > 0 ? zoom : float(kHeight) / float(std::max(height, 1));
    }

    // The image attached and shown in one frame, finished on the device.
    void Open(CImageValue* image)
    {
        image->AttachControl(&view);
        shown = image;
        CDXCore::Instance().Invalidate(nullptr);
        RenderFrame();
        glFinish();
    }
    void Close(CImageValue* image)
    {
        image->DetachControl(&view);
        shown = nullptr;
        CDXCore::Instance().Invalidate(nullptr);
        RenderFrame();
        glFinish();
    }
};

Campaign& TheCampaign()
{
    static Campaign campaign;
    return campaign;
}

// The bytes of a layer as the image value keeps them.
double LayerBytes(const CBitmap* layer)
{
    if (!layer)
        return 0;
    const double pixels = double(layer->GetWidth()) * layer->GetHeight();
    const int across = layer->TilesAcross(), down = layer->TilesDown();
    double bytes = 0;
    for (int i = 0; i < across * down; ++i)
        if (const qv::gfx::Texture* tile = layer->Tile(i))
            bytes += double(tile->Width()) * tile->Height() * 4;
    return bytes > 0 ? bytes : pixels * 4;
}

// Opening the map (range 0: the picture alone, 1: with mask and drawing) beside FreeImage
// decoding its files, in interleaved rounds; the first opening's memory held.
void BM_OpenMap(benchmark::State& state)
{
    Campaign& c = TheCampaign();
    if (!c.ready)
        return state.SkipWithError("no display or no OpenGL 3.3 (run under xvfb-run)");
    const bool layered = state.range(0) != 0;
    CImageValue* image = layered ? c.layered : c.alone;
    const std::vector<std::string>& files = layered ? c.layeredFiles : c.aloneFiles;
    std::vector<double> ours, theirs, bare, ourFaults, theirFaults;
    double firstHeld = 0, held = 0, raw = 0, closedHeld = 0;
    // Pages one step freed but the heap kept would spare the next step their faults: every
    // step starts with none.
    for (auto _ : state)
        for (int round = 0; round < kRounds; ++round)
        {
            qv::ReturnFreeHeap();
            const double before = ResidentBytes();
            double faults = FreshPages();
            double start = ProcessCpuMs();
            c.Open(image);
            ours.push_back(ProcessCpuMs() - start);
            ourFaults.push_back(FreshPages() - faults);
            if (round == 0)
                firstHeld = ResidentBytes() - before;
            if (round == kRounds - 1)
            {
                held = ResidentBytes() - before;
                raw = double(kSide) * kSide * 4 + LayerBytes(image->GetMask()) +
                      LayerBytes(image->GetDrawing());
            }
            c.Close(image);
            if (round == kRounds - 1)
                closedHeld = ResidentBytes() - before;
            qv::ReturnFreeHeap();
            faults = FreshPages();
            start = ProcessCpuMs();
            for (const std::string& file : files)
                DecodeAlone(file);
            theirs.push_back(ProcessCpuMs() - start);
            theirFaults.push_back(FreshPages() - faults);
            if (!layered)
            {
                qv::ReturnFreeHeap();
                start = ProcessCpuMs();
                DecodeAlone(files[0], true);
                bare.push_back(ProcessCpuMs() - start);
            }
        }
    state.counters["open_ms"] = Median(ours);
    state.counters["freeimage_ms"] = Median(theirs);
    state.counters["time_ratio"] = Median(ours) / Median(theirs);
    state.counters["open_faults"] = Median(ourFaults);
    state.counters["freeimage_faults"] = Median(theirFaults);
    if (!bare.empty())
    {
        state.counters["decode_upload_ms"] = Median(bare);
        state.counters["upload_ratio"] = Median(ours) / Median(bare);
    }
    state.counters["held_MiB"] = held / (1024.0 * 1024.0);
    state.counters["first_held_MiB"] = firstHeld / (1024.0 * 1024.0);
    state.counters["raw_MiB"] = raw / (1024.0 * 1024.0);
    state.counters["memory_ratio"] = held / raw;
    state.counters["closed_held_MiB"] = closedHeld / (1024.0 * 1024.0);
    state.SetLabel(layered ? "with mask and drawing" : "picture alone");
}
BENCHMARK(BM_OpenMap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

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

// The stroke applied and shown in a frame, the map recomposed in the stroke's rectangle only
// (what a mask stroke does) or as a whole (for comparison).
void BM_MaskStroke(benchmark::State& state)
{
    Campaign& c = TheCampaign();
    if (!c.ready)
        return state.SkipWithError("no display or no OpenGL 3.3 (run under xvfb-run)");
    c.Open(c.layered);
    const bool whole = state.range(0) != 0;
    const ImageStroke stroke = WanderingStroke(ImageLayerMask, StrokePolygon, StrokeAdd);
    std::vector<double> times;
    for (auto _ : state)
    {
        const double start = ProcessCpuMs();
        c.layered->ApplyStroke(stroke);
        if (whole)
            c.layered->Compose();
        CDXCore::Instance().Invalidate(nullptr);
        RenderFrame();
        glFinish();
        times.push_back(ProcessCpuMs() - start);
    }
    state.counters["cpu_ms"] = Median(times);
    state.SetLabel(whole ? "stroke + whole recompose" : "stroke + its rectangle");
    c.Close(c.layered);
}
BENCHMARK(BM_MaskStroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_InkStroke(benchmark::State& state)
{
    Campaign& c = TheCampaign();
    if (!c.ready)
        return state.SkipWithError("no display or no OpenGL 3.3 (run under xvfb-run)");
    c.Open(c.layered);
    const ImageStroke stroke = WanderingStroke(ImageLayerDrawing, StrokeFreehand, StrokeAdd);
    std::vector<double> times;
    for (auto _ : state)
    {
        const double start = ProcessCpuMs();
        c.layered->ApplyStroke(stroke);
        CDXCore::Instance().Invalidate(nullptr);
        RenderFrame();
        glFinish();
        times.push_back(ProcessCpuMs() - start);
    }
    state.counters["cpu_ms"] = Median(times);
    c.Close(c.layered);
}
BENCHMARK(BM_InkStroke)->Unit(benchmark::kMillisecond);
// What the host spends on a unit of stroke work (StrokeWorkOf) for strokes of each shape,
// nanoseconds of processor time per unit: a frame's worth of the player's stroke budget is
// painted, then a frame is drawn, over and over. With the map shown (range 1) the blocks of the
// drawing a stroke changes go to the driver at the frame (which draws the whole map too); not
// shown (0) the layers are the host's alone. Ink and fills should cost about the same per unit,
// so that a budget's worth of either costs the host about the same.
enum StrokeShape
{
    InkWandering,   // a pen line, points a few pixels apart
    InkDots,        // one-pixel strokes, each in another tile
    InkLongZigzag,  // segments across the whole map
    InkShortScatter, // short segments, each in another tile
    EraseRectangle, // the drawing erased in one large rectangle
    RevealRectangle, // the mask revealed in one large rectangle
    EraseZigzag,    // a polygon whose edges cross every row
    kShapes
};
const char* const kShapeNames[] = {"ink wandering", "ink dots", "ink long zigzag", "ink short scatter",
                                   "erase rectangle", "reveal rectangle", "erase zigzag"};

std::vector<ImageStroke> ShapeStrokes(int shape)
{
    std::vector<ImageStroke> strokes;
    auto ink = [](std::vector<ImagePoint> points)
    {
        ImageStroke s;
        s.layer = ImageLayerDrawing;
        s.kind = StrokeFreehand;
        s.mode = StrokeAdd;
        s.points = std::move(points);
        s.values.assign(s.points.size(), 255);
        return s;
    };
    auto polygon = [](int layer, int mode, std::vector<ImagePoint> points)
    {
        ImageStroke s;
        s.layer = layer;
        s.kind = StrokePolygon;
        s.mode = mode;
        s.points = std::move(points);
        return s;
    };
    const int16_t side = kSide - 1;
    switch (shape)
    {
    case InkWandering:
        strokes.push_back(WanderingStroke(ImageLayerDrawing, StrokeFreehand, StrokeAdd));
        break;
    case InkDots:
        for (int i = 0; i < 64; ++i)
        {
            const int16_t x = int16_t((i % 8) * 512 + 100), y = int16_t((i / 8) * 512 + 100);
            strokes.push_back(ink({{x, y}, {int16_t(x + 1), y}}));
        }
        break;
    case InkLongZigzag:
    {
        std::vector<ImagePoint> points;
        for (int i = 0; i < 64; ++i)
            points.push_back({int16_t(i % 2 ? side : 0), int16_t(i * 64)});
        strokes.push_back(ink(points));
        break;
    }
    case InkShortScatter:
    {
        std::vector<ImagePoint> points;
        for (int i = 0; i < 1000; ++i)
            points.push_back({int16_t((i * 577) % side), int16_t((i * 1031) % side)});
        // Pairs of nearby points: a short segment in one tile, then a jump to the next.
        std::vector<ImagePoint> pairs;
        for (const ImagePoint& p : points)
        {
            pairs.push_back(p);
            pairs.push_back({int16_t(p.x + 3), int16_t(p.y + 2)});
        }
        strokes.push_back(ink(pairs));
        break;
    }
    case EraseRectangle:
        strokes.push_back(polygon(ImageLayerDrawing, StrokeErase, {{100, 100}, {3900, 100}, {3900, 3900}, {100, 3900}}));
        break;
    case RevealRectangle:
        strokes.push_back(polygon(ImageLayerMask, StrokeAdd, {{100, 100}, {3900, 100}, {3900, 3900}, {100, 3900}}));
        break;
    case EraseZigzag:
    {
        std::vector<ImagePoint> points;
        for (int i = 0; i < 200; ++i)
            points.push_back({int16_t(i * 20), int16_t(i % 2 ? side : 0)});
        strokes.push_back(polygon(ImageLayerDrawing, StrokeErase, points));
        break;
    }
    }
    return strokes;
}

void BM_StrokeWorkPrice(benchmark::State& state)
{
    Campaign& c = TheCampaign();
    if (!c.ready)
        return state.SkipWithError("no display or no OpenGL 3.3 (run under xvfb-run)");
    const int shape = int(state.range(0));
    const bool shown = state.range(1) != 0;
    if (shown)
        c.Open(c.layered);
    const std::vector<ImageStroke> strokes = ShapeStrokes(shape);
    // A frame's worth (30 ms) of 16M units a second.
    constexpr int64_t kFrameWork = (16ll << 20) * 30 / 1000;
    // The layers are read (a map not shown) before anything is timed.
    c.layered->StrokeWorkOf(strokes.front());
    std::vector<double> perUnit;
    for (auto _ : state)
    {
        int64_t work = 0;
        const double start = ProcessCpuMs();
        for (int frame = 0; frame < 10; ++frame)
        {
            int64_t frameWork = 0;
            do
                for (const ImageStroke& stroke : strokes)
                {
                    frameWork += c.layered->StrokeWorkOf(stroke);
                    c.layered->ApplyStroke(stroke);
                }
            while (frameWork < kFrameWork);
            work += frameWork;
            CDXCore::Instance().Invalidate(nullptr);
            RenderFrame();
            glFinish();
        }
        perUnit.push_back((ProcessCpuMs() - start) * 1e6 / double(work));
    }
    state.counters["ns_per_unit"] = Median(perUnit);
    state.SetLabel(std::string(kShapeNames[shape]) + (shown ? ", map shown" : ", map not shown"));
    if (shown)
        c.Close(c.layered);
}
BENCHMARK(BM_StrokeWorkPrice)
    ->ArgsProduct({benchmark::CreateDenseRange(0, kShapes - 1, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
} // namespace

namespace
{
// A person hatching here and there on the 2048x2048 map.
std::vector<ImageStroke> PersonStrokes(int count)
{
    return benchhost::Hatching(count, 50, 50, kPersonSide - 200, kPersonSide - 200);
}

// One person's stroke on the host and the frame after it (what the stroke changed in view: the
// map drawn at the zoom from its corner, so that at 100 % most strokes lie out of view), processor
// time per stroke (all threads), frames drawn and the stroke's price (StrokeWorkOf): range 0 the
// map not shown, else shown at that zoom percent. bench_PersonStrokeBench measures the same on
// the host's own desktop and map window.
void BM_PersonStroke(benchmark::State& state)
{
    Campaign& c = TheCampaign();
    if (!c.ready)
        return state.SkipWithError("no display or no OpenGL 3.3 (run under xvfb-run)");
    const int percent = int(state.range(0));
    c.zoom = float(percent) / 100.0f;
    if (percent > 0)
        c.Open(c.person);
    const std::vector<ImageStroke> strokes = PersonStrokes(200);
    // The layers are read (a map not shown) before anything is timed.
    c.person->StrokeWorkOf(strokes.front());
    std::vector<double> times, frames, prices, still, drawn;
    // The same frame without a stroke before it: what drawing the window costs anyway.
    for (int i = 0; i < 20; ++i)
    {
        const double start = ProcessCpuMs();
        CDXCore::Instance().Invalidate(nullptr);
        RenderFrame();
        glFinish();
        still.push_back(ProcessCpuMs() - start);
    }
    size_t next = 0;
    for (auto _ : state)
    {
        const ImageStroke& stroke = strokes[next++ % strokes.size()];
        const double start = ProcessCpuMs();
        prices.push_back(double(c.person->StrokeWorkOf(stroke)));
        c.person->ApplyStroke(stroke);
        const double painted = ProcessCpuMs();
        // What the stroke changed in view is drawn again, if anything.
        drawn.push_back(RenderFrame());
        glFinish();
        times.push_back(painted - start);
        frames.push_back(ProcessCpuMs() - painted);
    }
    state.counters["stroke_ms"] = Median(times);
    state.counters["frame_ms"] = Median(frames);
    state.counters["still_frame_ms"] = Median(still);
    double shown = 0;
    for (double d : drawn)
        shown += d;
    state.counters["frames_per_stroke"] = shown / double(std::max<size_t>(drawn.size(), 1));
    state.counters["price_Munits"] = Median(prices) / double(1 << 20);
    state.counters["strokes_per_s_budget"] =
        double(CStrokeBudget::kWorkPerSecond) / std::max(Median(prices), 1.0);
    state.SetLabel(percent > 0 ? "map shown at " + std::to_string(percent) + " %" : "map not shown");
    if (percent > 0)
        c.Close(c.person);
    c.zoom = 0;
}
BENCHMARK(BM_PersonStroke)->Arg(0)->Arg(100)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(200);
} // namespace
namespace
{
// What a block of the drawing changed costs the frame that shows it (kShownBlockWork): one to 64
// blocks of each of the 64 tiles of the 4096x4096 map changed (a dot each), then a frame, beside
// the same frame with nothing changed; microseconds of processor time per block.
void BM_ShownBlockUpload(benchmark::State& state)
{
    Campaign& c = TheCampaign();
    if (!c.ready)
        return state.SkipWithError("no display or no OpenGL 3.3 (run under xvfb-run)");
    c.Open(c.layered);
    const int perTile = int(state.range(0));
    std::vector<double> still, changed;
    int round = 0;
    for (auto _ : state)
    {
        double start = ProcessCpuMs();
        CDXCore::Instance().Invalidate(nullptr);
        RenderFrame();
        glFinish();
        still.push_back(ProcessCpuMs() - start);
        for (int tile = 0; tile < 64; ++tile)
            for (int b = 0; b < perTile; ++b)
            {
                const int block = (round * 7 + b * 13) % 64;
                const int x = (tile % 8) * 512 + (block % 8) * 64 + 10,
                          y = (tile / 8) * 512 + (block / 8) * 64 + 10;
                c.layered->DrawInkLine(x, y, x + 1, y, 255);
            }
        start = ProcessCpuMs();
        CDXCore::Instance().Invalidate(nullptr);
        RenderFrame();
        glFinish();
        changed.push_back(ProcessCpuMs() - start);
        ++round;
    }
    state.counters["us_per_block"] = (Median(changed) - Median(still)) * 1000 / (64.0 * perTile);
    state.counters["still_frame_ms"] = Median(still);
    c.Close(c.layered);
}
BENCHMARK(BM_ShownBlockUpload)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(20);
} // namespace
namespace
{
// Bytes the process has read through read calls so far (files, sockets, pipes).
double ReadBytesSoFar()
{
    std::FILE* io = std::fopen("/proc/self/io", "r");
    if (!io)
        return 0;
    char line[128];
    double bytes = 0;
    while (std::fgets(line, sizeof line, io))
        if (std::sscanf(line, "rchar: %lf", &bytes) == 1)
            break;
    std::fclose(io);
    return bytes;
}

// The next stroke on a map the game master closed (first range: its side, 2048 the map with a
// drawing alone, 4096 the one with a mask and a drawing; second: 1 while a player at the table
// holds it, 0 while none does, as a stroke from a player who left finds it): the map shown and a
// stroke painted on it, the map closed (its layers written), then a person's stroke as the host
// takes a player's (priced, then painted): processor time of the host's thread, wall time, and
// the bytes it read meanwhile; and the memory the closed map holds (resident, beside before it was
// opened, some of which the process holds anyway).
void BM_ClosedMapStroke(benchmark::State& state)
{
    Campaign& c = TheCampaign();
    if (!c.ready)
        return state.SkipWithError("no display or no OpenGL 3.3 (run under xvfb-run)");
    const bool held = state.range(1) != 0;
    if (held)
        SetNetSender(&c.players);
    CImageValue* image = state.range(0) == kPersonSide ? c.person : c.layered;
    const std::vector<ImageStroke> strokes = PersonStrokes(40);
    std::vector<double> thread, wall, read, kept;
    // Nothing of the map held to begin with.
    image->SaveLayerFiles();
    image->SaveLayerFiles();
    qv::ReturnFreeHeap();
    const double before = ResidentBytes();
    size_t next = 0;
    for (auto _ : state)
    {
        c.Open(image);
        image->ApplyStroke(strokes[next++ % strokes.size()]);
        c.Close(image);
        qv::ReturnFreeHeap();
        kept.push_back((ResidentBytes() - before) / (1024.0 * 1024.0));
        const ImageStroke& stroke = strokes[next++ % strokes.size()];
        const double bytes = ReadBytesSoFar();
        const auto started = std::chrono::steady_clock::now();
        const double start = benchhost::ThreadCpuMs();
        image->StrokeWorkOf(stroke);
        image->ApplyStroke(stroke);
        thread.push_back(benchhost::ThreadCpuMs() - start);
        wall.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        read.push_back((ReadBytesSoFar() - bytes) / (1024.0 * 1024.0));
        // The campaign's save, as the next one would find it.
        image->SaveLayerFiles();
    }
    state.counters["stroke_thread_ms"] = Median(thread);
    state.counters["stroke_wall_ms"] = Median(wall);
    state.counters["read_MiB"] = Median(read);
    state.counters["closed_held_MiB"] = Median(kept);
    state.counters["drawing_MiB"] = LayerBytes(image->GetDrawing()) / (1024.0 * 1024.0);
    // Nobody draws on it any more: the next save lets it go.
    image->SaveLayerFiles();
    SetNetSender(nullptr);
    state.SetLabel(std::to_string(state.range(0)) + "x" + std::to_string(state.range(0)) + " map closed, " +
                   (held ? "a player holds it" : "no player holds it"));
}
BENCHMARK(BM_ClosedMapStroke)
    ->ArgsProduct({{kPersonSide, kSide}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
} // namespace
