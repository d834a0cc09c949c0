// Full repaints of the host's desktop of the sample ruleset "Starter" with a map window open on
// a 4096x4096 map holding 500 tokens and 50 pointers of every shape (the map has the window's
// 48-pixel grid), at three zoom levels, beside a bare OpenGL program (bench_BareMap) drawing the
// same picture at the same place and scale and the same token quads (a shadow and a picture for
// every token in view) and, around the map, a backdrop of the rest of the screen (a picture of
// our frame: the desktop and the map's window around the map), in interleaved rounds: the
// processor time of a frame (all threads of the process) and its draw calls, on the OpenGL
// device (run under Xvfb, Mesa's software OpenGL). The bare program draws what ours draws: the
// desktop and the window under the opaque map are left out by both. At each zoom the frame is
// also drawn without the tokens, which gives the cost of a token in view. Beside the yardstick:
// the same without the backdrop (the map and the quads on black, which leaves out what the rest
// of the screen costs) as bare_map_only, and for history the yardstick of earlier rounds, which
// drew the backdrop over the whole screen under the map, as bare_full_backdrop.
// The empty desktop is measured before the map opens and after it closes.
#include "BenchHost.h"
#include "BenchMapWindow.h"
#include "render/Bitmap.h"
#include "ruleset/TokenPrototype.h"
#include "table/ImageControl.h"
#include "table/PointerContainer.h"
#include "table/TokenContainer.h"
#include "table/TokenInstance.h"
#include "windows/WindowInstance.h"
#include "windows/WindowStack.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using benchhost::Median;
using benchhost::OpenMap;
using benchhost::WriteMap;
using benchhost::ZoomTo;

constexpr int kTokens = 500;
constexpr int kPointers = 50;
constexpr int kFramesPerRound = 10;
constexpr int kRounds = 3;
// Zoom percent: the whole map's width in the control, one to one, and twice as large.
constexpr int kZooms[] = {25, 100, 200};
const char* const kTokenNames[] = {"knight", "archer", "goblin", "troll"};
constexpr uint32_t kShadowTint = 0x7F000000;

// The tokens spread over the map by the host's container (as a drop makes them, unsnapped),
// the pointers put into the map's pointer container as the pointer layer does.
bool FillMap(CImageControl& map)
{
    CTokenContainer* tokens = map.GetContainer();
    if (!tokens)
        return false;
    for (int i = 0; i < kTokens; ++i)
    {
        CTokenPrototype* prototype =
            FindTokenPrototype("tokens/shared/" + std::string(kTokenNames[i % 4]) + ".png");
        if (!prototype || !tokens->AddToken(prototype, 100 + (i % 25) * 160, 100 + (i / 25) * 200, -1, false))
            return false;
    }
    CPointerContainer* pointers = map.GetPointerContainer();
    if (!pointers)
        return false;
    for (int i = 0; i < kPointers; ++i)
    {
        const int type = 1 + i % 5, x = 200 + (i % 10) * 380, y = 300 + (i / 10) * 760;
        if (!pointers->AddOrUpdatePointer("", pointers->TakeNextPointerId(), x, y, x + 150 + (i % 3) * 40,
                                          y - 120, type, type == 5 ? "curve" : ""))
            return false;
    }
    return tokens->Tokens().size() == size_t(kTokens) && pointers->Pointers().size() == size_t(kPointers);
}

// The yardstick program, started once, fed the view and quads of each zoom.
class CBareMap
{
public:
    CBareMap(const std::string& backdrop, const std::string& map, const std::string& tokens, int width,
             int height)
    {
        char self[4096] = {};
        const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
        std::string program = std::string(self, length > 0 ? size_t(length) : 0);
        program = program.substr(0, program.rfind('/') + 1) + "bench_BareMap";
        std::vector<std::string> args = {program, std::to_string(width), std::to_string(height), backdrop,
                                         map};
        for (const char* name : kTokenNames)
            args.push_back(tokens + name + ".png");
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0)
        {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            std::vector<char*> argv;
            for (std::string& arg : args)
                argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_to = ::fdopen(in[1], "w");
        m_from = ::fdopen(out[0], "r");
    }
    ~CBareMap()
    {
        if (m_to)
        {
            std::fprintf(m_to, "quit\n");
            std::fclose(m_to);
        }
        if (m_from)
            std::fclose(m_from);
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
    }
    CBareMap(const CBareMap&) = delete;
    CBareMap& operator=(const CBareMap&) = delete;

    void View(double scale, POINT origin, const RECT& clip)
    {
        std::fprintf(m_to, "view %.6f %d %d %d %d %d %d\n", scale, int(origin.x), int(origin.y),
                     int(clip.left), int(clip.top), int(clip.right), int(clip.bottom));
    }
    struct Quad
    {
        int picture;
        int x, y, w, h;
        uint32_t tint;
    };
    void Quads(const std::vector<Quad>& quads)
    {
        std::fprintf(m_to, "quads %zu\n", quads.size());
        for (const Quad& q : quads)
            std::fprintf(m_to, "%d %d %d %d %d %x\n", q.picture, q.x, q.y, q.w, q.h, unsigned(q.tint));
    }
    // Where the backdrop goes.
    enum EBackdrop
    {
        kNoBackdrop = 0,
        kAroundMap = 1,
        kWholeScreen = 2,
    };
    // The median processor time of a frame over count frames, or -1 when the program is gone.
    double Frames(int count, EBackdrop backdrop = kAroundMap)
    {
        std::fprintf(m_to, "frames %d %d\n", count, int(backdrop));
        std::fflush(m_to);
        double ms = -1;
        if (std::fscanf(m_from, "%lf", &ms) != 1)
            return -1;
        return ms;
    }
    bool Ready() const { return m_to && m_from; }

private:
    pid_t m_pid = -1;
    FILE* m_to = nullptr;
    FILE* m_from = nullptr;
};

// The token quads the map draws at the current view: a shadow and the picture of each token
// whose picture meets the control.
std::vector<CBareMap::Quad> TokenQuads(CImageControl& map, const RECT& control)
{
    std::vector<CBareMap::Quad> quads;
    const POINT origin = map.PictureOrigin();
    const double zoom = map.GetScale();
    for (const auto& token : map.GetContainer()->Tokens())
    {
        const CBitmap* picture = token->GetPrototype() ? token->GetPrototype()->GetBitmap() : nullptr;
        if (!picture)
            continue;
        int kind = 0;
        while (kind < 3 && token->GetPrototype()->Name().find(kTokenNames[kind]) == std::string::npos)
            ++kind;
        const int w = picture->GetWidth(), h = picture->GetHeight();
        const int x = int(origin.x + zoom * token->GetPosition().x) - w / 2;
        const int y = int(origin.y + zoom * token->GetPosition().y) - h / 2;
        if (x + w + 1 <= control.left || x >= control.right || y + h + 2 <= control.top ||
            y >= control.bottom)
            continue;
        quads.push_back({kind, x + 1, y + 2, w, h, kShadowTint});
        quads.push_back({kind, x, y, w, h, 0xFFFFFFFF});
    }
    return quads;
}

void BM_MapFrame(benchmark::State& state)
{
    std::string dataFolder;
    benchhost::CHost host(
        [&](const std::string& data)
        {
            dataFolder = data;
            qv::CreateFolders(data + "campaigns/Bench/images");
            WriteMap(data + "campaigns/Bench/images/Bench Map.png");
            qv::CopyTree(qv::InstallFolder() + "../data/tokens/shared", data + "tokens/shared");
        });
    if (!host.ready)
        return state.SkipWithError("the host did not start (run under xvfb-run)");
    std::vector<double> empty;
    long emptyDraws = 0;
    auto emptyFrames = [&]
    {
        host.Repaint();
        for (int i = 0; i < kFramesPerRound * kRounds; ++i)
        {
            auto [ms, draws] = host.Repaint();
            empty.push_back(ms);
            emptyDraws = draws;
        }
    };
    emptyFrames();
    CWindowInstance* window = OpenMap();
    auto* map = window ? dynamic_cast<CImageControl*>(window->FindControl("image")) : nullptr;
    if (!map)
        return state.SkipWithError("the map window did not open");
    if (!FillMap(*map))
        return state.SkipWithError("the map did not take its tokens and pointers");
    CTokenContainer* tokens = map->GetContainer();
    const SIZE screen{CDXCore::Instance().ClientWidth(), CDXCore::Instance().ClientHeight()};
    host.Repaint();
    const std::string backdrop = host.Screenshot();
    if (backdrop.empty())
        return state.SkipWithError("the frame could not be read back");
    CBareMap bare(backdrop, dataFolder + "campaigns/Bench/images/Bench Map.png",
                  dataFolder + "tokens/shared/", screen.cx, screen.cy);
    if (!bare.Ready())
        return state.SkipWithError("the yardstick program did not start");
    auto frames = [&](std::vector<double>& into, long& draws)
    {
        host.Repaint(); // the first frame at a zoom
        for (int i = 0; i < kFramesPerRound; ++i)
        {
            auto [ms, count] = host.Repaint();
            into.push_back(ms);
            draws = count;
        }
    };
    constexpr size_t kZoomCount = std::size(kZooms);
    std::vector<double> ours[kZoomCount], withoutTokens[kZoomCount], yardstick[kZoomCount],
        mapOnly[kZoomCount], fullBackdrop[kZoomCount];
    long draws[kZoomCount] = {}, drawsWithout[kZoomCount] = {};
    size_t inView[kZoomCount] = {};
    for (auto _ : state)
        for (size_t z = 0; z < kZoomCount; ++z)
        {
            ZoomTo(*map, kZooms[z]);
            frames(ours[z], draws[z]);
            if (z == 1)
                host.KeepPicture();
            map->SetContainer(nullptr);
            frames(withoutTokens[z], drawsWithout[z]);
            map->SetContainer(tokens);
            const POINT at = map->CWindowControl::GetScreenPosition();
            const SIZE size = map->ControlSize();
            const RECT control{at.x, at.y, at.x + size.cx, at.y + size.cy};
            const std::vector<CBareMap::Quad> quads = TokenQuads(*map, control);
            inView[z] = quads.size() / 2;
            bare.View(map->GetScale(), map->PictureOrigin(), control);
            bare.Quads(quads);
            bare.Frames(1);
            yardstick[z].push_back(bare.Frames(kFramesPerRound, CBareMap::kAroundMap));
            mapOnly[z].push_back(bare.Frames(kFramesPerRound, CBareMap::kNoBackdrop));
            fullBackdrop[z].push_back(bare.Frames(kFramesPerRound, CBareMap::kWholeScreen));
        }
    window->Close(false, true, true);
    WindowStack().DeleteClosedWindows();
    emptyFrames();

    state.counters["empty_ms"] = Median(empty);
    state.counters["empty_draws"] = double(emptyDraws);
    for (size_t z = 0; z < kZoomCount; ++z)
    {
        const std::string zoom = std::to_string(kZooms[z]);
        const double mine = Median(ours[z]), theirs = Median(yardstick[z]);
        state.counters["ms_" + zoom] = mine;
        state.counters["bare_ms_" + zoom] = theirs;
        state.counters["ratio_" + zoom] = theirs > 0 ? mine / theirs : 0;
        const double mapAlone = Median(mapOnly[z]);
        state.counters["bare_map_only_ms_" + zoom] = mapAlone;
        state.counters["ratio_map_only_" + zoom] = mapAlone > 0 ? mine / mapAlone : 0;
        const double whole = Median(fullBackdrop[z]);
        state.counters["bare_full_backdrop_ms_" + zoom] = whole;
        state.counters["ratio_full_backdrop_" + zoom] = whole > 0 ? mine / whole : 0;
        state.counters["draws_" + zoom] = double(draws[z]);
        state.counters["tokens_in_view_" + zoom] = double(inView[z]);
        state.counters["ms_per_token_" + zoom] =
            inView[z] > 0 ? (mine - Median(withoutTokens[z])) / double(inView[z]) : 0;
        state.counters["no_tokens_ms_" + zoom] = Median(withoutTokens[z]);
    }
}
} // namespace

BENCHMARK(BM_MapFrame)->Unit(benchmark::kMillisecond)->Iterations(kRounds);
