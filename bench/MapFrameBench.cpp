// Full repaints of the host's desktop of the sample ruleset "Starter" with a map window open on
// a 4096x4096 map holding 500 tokens and 50 pointers of every shape (the map has the window's
// 48-pixel grid), at three zoom levels, beside the empty desktop's frame: the processor time of
// a frame (all threads of the process) and its draw calls, on the OpenGL device (run under
// Xvfb, Mesa's software OpenGL). The empty desktop is measured before the map opens and after it
// closes.
#include "BenchHost.h"
#include "platform/gfx/Image.h"
#include "ruleset/TokenPrototype.h"
#include "script/ScriptState.h"
#include "table/ImageControl.h"
#include "table/PointerContainer.h"
#include "table/TokenContainer.h"
#include "windows/WindowInstance.h"
#include "windows/WindowStack.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
using benchhost::Median;

constexpr int kSide = 4096;
constexpr int kTokens = 500;
constexpr int kPointers = 50;
constexpr int kFramesPerRound = 10;
constexpr int kRounds = 3;
// Zoom percent: the whole map's width in the control, one to one, and twice as large.
constexpr int kZooms[] = {25, 100, 200};

// A map with some variety, so that the texture is not one colour.
void WriteMap(const std::string& path)
{
    qv::gfx::Image picture;
    picture.width = picture.height = kSide;
    picture.bgra.resize(size_t(kSide) * kSide * 4);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            uint8_t* p = picture.Row(y) + size_t(x) * 4;
            p[0] = uint8_t(60 + (x >> 5)), p[1] = uint8_t(90 + (y >> 5)), p[2] = uint8_t(80 + ((x ^ y) >> 6)), p[3] = 255;
        }
    qv::gfx::SaveImagePng(picture, path);
}

bool RunLua(const std::string& text)
{
    lua_State* L = ScriptState();
    if (luaL_dostring(L, text.c_str()) == 0)
        return true;
    std::fprintf(stderr, "MapFrameBench: %s\n", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    lua_pop(L, 1);
    return false;
}

// The map window over most of the screen; its control is the script global BenchMap.
CWindowInstance* OpenMap()
{
    const std::vector<CWindowInstance*> before = WindowStack().Windows();
    if (!RunLua(R"(
            local record
            for _, child in pairs(DB.findNode("image").getChildren()) do record = child end
            local w = Interface.openWindow("imagewindow", record.getNodeName())
            w.setPosition(0, 0)
            w.setSize(1000, 720)
            BenchMap = w.image
        )"))
        return nullptr;
    for (CWindowInstance* window : WindowStack().Windows())
        if (std::find(before.begin(), before.end(), window) == before.end())
            return window;
    return nullptr;
}

// The tokens spread over the map by the host's container (as a drop makes them, unsnapped),
// the pointers put into the map's pointer container as the pointer layer does.
bool FillMap(CImageControl& map)
{
    CTokenContainer* tokens = map.GetContainer();
    if (!tokens)
        return false;
    const char* names[] = {"knight", "archer", "goblin", "troll"};
    for (int i = 0; i < kTokens; ++i)
    {
        CTokenPrototype* prototype = FindTokenPrototype("tokens/shared/" + std::string(names[i % 4]) + ".png");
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

// The view at a zoom percent, centred on the map's middle.
void ZoomTo(CImageControl& map, int percent)
{
    const double factor = percent / 100.0;
    const SIZE control = map.ControlSize();
    const int x = int(control.cx / 2 - kSide / 2 * factor), y = int(control.cy / 2 - kSide / 2 * factor);
    RunLua("BenchMap.setViewpoint(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(factor) + ")");
}

void BM_MapFrame(benchmark::State& state)
{
    benchhost::CHost host(
        [](const std::string& data)
        {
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
    std::vector<double> frames[std::size(kZooms)];
    long draws[std::size(kZooms)] = {};
    for (auto _ : state)
        for (size_t z = 0; z < std::size(kZooms); ++z)
        {
            ZoomTo(*map, kZooms[z]);
            host.Repaint(); // the first frame at a zoom
            if (z == 1)
                host.KeepPicture();
            for (int i = 0; i < kFramesPerRound; ++i)
            {
                auto [ms, count] = host.Repaint();
                frames[z].push_back(ms);
                draws[z] = count;
            }
        }
    window->Close(false, true, true);
    WindowStack().DeleteClosedWindows();
    emptyFrames();

    const double baseline = Median(empty);
    for (size_t z = 0; z < std::size(kZooms); ++z)
    {
        const std::string zoom = std::to_string(kZooms[z]);
        state.counters["ms_" + zoom] = Median(frames[z]);
        state.counters["draws_" + zoom] = double(draws[z]);
    }
    state.counters["empty_ms"] = baseline;
    state.counters["empty_draws"] = double(emptyDraws);
}
} // namespace

BENCHMARK(BM_MapFrame)->Unit(benchmark::kMillisecond)->Iterations(kRounds);
