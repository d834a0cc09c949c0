// Chat benchmarks: chat lines per second from one player through a host to eight players on
// 127.0.0.1 with the real chat handlers (each side builds the entry and adds it to the chat
// window, the host relays CHATR); and the cost of laying out and drawing a full chat window
// (50 entries of two lines) on the OpenGL device (run under Xvfb).
#include "chat/ChatEntry.h"
#include "chat/ChatMessages.h"
#include "chat/ChatWindow.h"
#include "net/NetManager.h"
#include "net/NetMessageTable.h"
#include "net/NetUser.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/gfx/gl/GlDevice.h"
#include "platform/sdl/Window.h"
#include "render/DXCore.h"
#include "render/FrameLayers.h"
#include "render/Graphics.h"
#include "render/RenderFrame.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <optional>

namespace
{
class QuietLog : public IConsoleSink
{
public:
    bool IsOpen() const override { return true; }
    bool Open() override { return true; }
    void AddLine(const std::string&, uint32_t) override {}
};

std::string Line(int n)
{
    return "the goblin swings its rusty blade at the knight and misses by a hair, roll " + std::to_string(n);
}
} // namespace

static void BM_ChatLinesThroughHostToEightPlayers(benchmark::State& state)
{
    QuietLog quiet;
    SetConsoleSink(&quiet);
    SetLocalUserName("GM");
    CChatWindow window(nullptr); // every side of this process adds to the one chat window
    RegisterChatHandlers();
    NetMessageHandler real = CNetMessageTable::Instance().Find("CHATQ")->handler;
    std::map<CNetManager*, long> received;
    RegisterNetMessageHandler("CHAT",
                              [&](NetIncoming& in)
                              {
                                  ++received[&in.manager];
                                  return real(in);
                              });
    {
        CNetManager host(true);
        host.StartListening(0);
        std::vector<std::unique_ptr<CNetManager>> players;
        for (int i = 0; i < 9; ++i)
        {
            auto client = std::make_unique<CNetManager>(false);
            const std::string name = "p" + std::to_string(i);
            client->Connect(name, "127.0.0.1", host.ListeningPort());
            for (int step = 0, result = 0; step < 5000 && result == 0; ++step)
            {
                host.Pump();
                result = client->PollLogin(name);
            }
            players.push_back(std::move(client));
        }
        CNetManager* sender = players[0].get();
        const int batch = 1000;
        for (auto _ : state)
        {
            std::map<CNetManager*, long> start = received;
            auto all = [&]
            {
                for (size_t i = 1; i < players.size(); ++i)
                    if (received[players[i].get()] - start[players[i].get()] < batch)
                        return false;
                return true;
            };
            for (int sent = 0; !all();)
            {
                for (int i = 0; i < 100 && sent < batch; ++i, ++sent)
                {
                    CNetMessage message("CHATQ");
                    CChatEntry(Line(sent), "p0", "chatfont").WritePayload(message);
                    sender->SendToHost(message);
                }
                host.Pump();
                for (auto& p : players)
                    p->Pump();
            }
        }
        state.counters["lines/s"] = benchmark::Counter(double(state.iterations()) * batch, benchmark::Counter::kIsRate);
        state.counters["deliveries/s"] =
            benchmark::Counter(double(state.iterations()) * batch * 8, benchmark::Counter::kIsRate);
        players.clear();
    }
    CNetMessageTable::Instance().ResetHandler("CHAT");
    CNetMessageTable::Instance().ResetHandler("MESGQ");
    SetConsoleSink(nullptr);
}
BENCHMARK(BM_ChatLinesThroughHostToEightPlayers)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

static void BM_DrawFullChatWindow(benchmark::State& state)
{
    constexpr int kWidth = 1024, kHeight = 768;
    qv::Window screen;
    std::string error;
    if (!screen.Create("ChatBench", kWidth, kHeight, true, &error) ||
        CDXCore::Instance().Initialize([&](const CDXCore::PresentParameters&)
                                       { return qv::gfx::CreateGlDevice(screen); },
                                       kWidth, kHeight) != 0)
    {
        state.SkipWithError("no display or no OpenGL 3.3 (run under xvfb-run)");
        return;
    }
    {
        auto font = std::make_unique<CTextState>();
        if (std::optional<std::string> glyphs = qv::ReadWholeFile(qv::InstallFolder() + "fonts/sans13.qvf"))
            font->LoadGlyphData(*glyphs);
        TheAssetManager().Fonts().PutObject("chatfont", std::move(font));
        CChatWindow window(nullptr);
        window.rect = RECT{0, 0, 280, 370};
        for (int i = 0; i < 50; ++i)
            window.AddEntry(std::make_unique<CChatEntry>(Line(i), "Ann", "chatfont"), false);
        CFrameLayers::Instance().Set(FrameLayer::Windows, [&](CGraphics& g) { window.Draw(g, nullptr); });
        const bool relayout = state.range(0) != 0;
        for (auto _ : state)
        {
            if (relayout)
                window.OnDeviceReset(); // lays the entries out again
            CDXCore::Instance().Invalidate(nullptr);
            benchmark::DoNotOptimize(RenderFrame());
        }
        state.SetLabel(relayout ? "layout and draw" : "draw the laid-out picture");
        CFrameLayers::Instance().Clear();
    }
    TheAssetManager().Clear();
    CDXCore::Instance().ReleaseDevice();
}
BENCHMARK(BM_DrawFullChatWindow)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
