// Chat benchmarks: chat lines per second from one player through a host to eight players on
// 127.0.0.1 with the real chat handlers (each side builds the entry and adds it to the chat
// window, the host relays CHATR); the time a line takes from its sender until another player's
// program has drawn it (each of the three pumps its network every 30 ms as the program does, and
// the receiver draws its next frame when its frame clock lets it, at most 60 a second, on the
// OpenGL device), beside two pumps' worth of waiting (the host's and the receiver's); and the
// cost of laying out and drawing a full chat window (50 entries of two lines) on the OpenGL
// device (run under Xvfb).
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
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <thread>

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
        state.counters["lines/s"] =
            benchmark::Counter(double(state.iterations()) * batch, benchmark::Counter::kIsRate);
        state.counters["deliveries/s"] =
            benchmark::Counter(double(state.iterations()) * batch * 8, benchmark::Counter::kIsRate);
        players.clear();
    }
    CNetMessageTable::Instance().ResetHandler("CHAT");
    CNetMessageTable::Instance().ResetHandler("MESGQ");
    SetConsoleSink(nullptr);
}
BENCHMARK(BM_ChatLinesThroughHostToEightPlayers)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The chat window and the OpenGL device the receiver draws it with.
class CChatScreen
{
public:
    static constexpr int kWidth = 1024, kHeight = 768;
    CChatScreen()
    {
        std::string error;
        if (!m_screen.Create("ChatBench", kWidth, kHeight, true, &error) ||
            CDXCore::Instance().Initialize([&](const CDXCore::PresentParameters&)
                                           { return qv::gfx::CreateGlDevice(m_screen); },
                                           kWidth, kHeight) != 0)
            return;
        auto font = std::make_unique<CTextState>();
        if (std::optional<std::string> glyphs = qv::ReadWholeFile(qv::InstallFolder() + "fonts/sans13.qvf"))
            font->LoadGlyphData(*glyphs);
        TheAssetManager().Fonts().PutObject("chatfont", std::move(font));
        ready = true;
    }
    ~CChatScreen()
    {
        CFrameLayers::Instance().Clear();
        TheAssetManager().Clear();
        if (ready)
            CDXCore::Instance().ReleaseDevice();
    }
    CChatScreen(const CChatScreen&) = delete;
    CChatScreen& operator=(const CChatScreen&) = delete;

    // Shows the window in the frames drawn from now on.
    void Show(CChatWindow& window)
    {
        window.rect = m_area;
        CFrameLayers::Instance().Set(FrameLayer::Windows,
                                     [&window](CGraphics& g) { window.Draw(g, nullptr); });
    }
    // The frame that shows the window as it is now.
    void Frame()
    {
        CDXCore::Instance().Invalidate(&m_area);
        RenderFrame();
        glFinish();
    }
    bool ready = false;

private:
    qv::Window m_screen;
    const RECT m_area{0, 0, 280, 370};
};

// Three programs in one thread: each pumps every 30 ms on a phase of its own, and the sender
// writes a line at a random moment between its pumps, as typing does. The receiver's frames come
// at most every 16.7 ms on a phase of their own, and one is drawn when something has changed. The
// time measured ends when the receiver's frame that shows the line is drawn. The yardstick is the
// wait for the host's next pump after the line was written and the receiver's next pump after
// that (which the line cannot beat).
static void BM_ChatLineLatency(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    constexpr double kPumpMs = 30.0;
    constexpr double kFrameMs = 1000.0 / 60.0;
    QuietLog quiet;
    SetConsoleSink(&quiet);
    SetLocalUserName("GM");
    CChatScreen screen;
    if (!screen.ready)
    {
        SetConsoleSink(nullptr);
        return state.SkipWithError("no display or no OpenGL 3.3 (run under xvfb-run)");
    }
    CChatWindow window(nullptr);
    screen.Show(window);
    RegisterChatHandlers();
    NetMessageHandler real = CNetMessageTable::Instance().Find("CHATQ")->handler;
    CNetManager* receiver = nullptr;
    std::optional<Clock::time_point> arrived;
    RegisterNetMessageHandler("CHAT",
                              [&](NetIncoming& in)
                              {
                                  if (&in.manager == receiver && !arrived)
                                      arrived = Clock::now();
                                  return real(in);
                              });
    std::vector<double> latencies, drawnLatencies, yardsticks;
    {
        CNetManager host(true);
        host.StartListening(0);
        std::vector<std::unique_ptr<CNetManager>> players;
        for (const char* name : {"sender", "receiver"})
        {
            auto client = std::make_unique<CNetManager>(false);
            client->Connect(name, "127.0.0.1", host.ListeningPort());
            for (int step = 0, result = 0; step < 5000 && result == 0; ++step)
            {
                host.Pump();
                result = client->PollLogin(name);
            }
            players.push_back(std::move(client));
        }
        CNetManager* sender = players[0].get();
        receiver = players[1].get();
        std::mt19937 random(43);
        std::uniform_real_distribution<double> phase(0.0, kPumpMs);
        std::uniform_real_distribution<double> framePhase(0.0, kFrameMs);
        auto ms = [](double count) {
            return std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double, std::milli>(count));
        };
        for (auto _ : state)
        {
            screen.Frame(); // what came before is on the screen
            // The next pump of each program, the sender's line due somewhere between.
            Clock::time_point start = Clock::now();
            struct Pumped
            {
                CNetManager* manager;
                Clock::time_point next;
            };
            std::vector<Pumped> programs = {{&host, start + ms(phase(random))},
                                            {sender, start + ms(phase(random))},
                                            {receiver, start + ms(phase(random))}};
            Clock::time_point sendAt = start + ms(kPumpMs + phase(random));
            Clock::time_point nextFrame = start + ms(framePhase(random));
            std::optional<Clock::time_point> sent, hostPump, receiverPump, drawn;
            arrived.reset();
            while (!drawn && Clock::now() - start < std::chrono::seconds(2))
            {
                auto due = std::min_element(programs.begin(), programs.end(),
                                            [](const Pumped& a, const Pumped& b) { return a.next < b.next; });
                if (!sent && sendAt < due->next)
                {
                    std::this_thread::sleep_until(sendAt);
                    CNetMessage message("CHATQ");
                    CChatEntry(Line(1), "sender", "chatfont").WritePayload(message);
                    sent = Clock::now();
                    sender->SendToHost(message);
                    continue;
                }
                // The receiver's frame, once the line is there: at its next frame time.
                if (arrived && nextFrame <= due->next)
                {
                    std::this_thread::sleep_until(nextFrame);
                    screen.Frame();
                    drawn = Clock::now();
                    break;
                }
                std::this_thread::sleep_until(due->next);
                Clock::time_point now = Clock::now();
                due->manager->Pump();
                if (sent && due->manager == &host && !hostPump)
                    hostPump = now;
                else if (hostPump && due->manager == receiver && !receiverPump)
                    receiverPump = now;
                due->next += ms(kPumpMs);
                while (nextFrame < Clock::now())
                    nextFrame += ms(kFrameMs);
            }
            if (!arrived || !receiverPump || !drawn)
            {
                state.SkipWithError("the line did not arrive");
                break;
            }
            latencies.push_back(std::chrono::duration<double, std::milli>(*arrived - *sent).count());
            drawnLatencies.push_back(std::chrono::duration<double, std::milli>(*drawn - *sent).count());
            yardsticks.push_back(std::chrono::duration<double, std::milli>(*receiverPump - *sent).count());
        }
        players.clear();
    }
    auto mean = [](const std::vector<double>& values)
    {
        double sum = 0;
        for (double v : values)
            sum += v;
        return values.empty() ? 0.0 : sum / double(values.size());
    };
    state.counters["arrived_ms"] = mean(latencies);
    state.counters["drawn_ms"] = mean(drawnLatencies);
    state.counters["two_pumps_ms"] = mean(yardsticks);
    state.counters["drawn_ratio"] = mean(yardsticks) > 0 ? mean(drawnLatencies) / mean(yardsticks) : 0;
    CNetMessageTable::Instance().ResetHandler("CHAT");
    CNetMessageTable::Instance().ResetHandler("MESGQ");
    SetConsoleSink(nullptr);
}
BENCHMARK(BM_ChatLineLatency)->Iterations(60)->Unit(benchmark::kMillisecond)->UseRealTime();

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
