// Node sharing between a host and a client process on 127.0.0.1: DATAR round trips per
// second for a number node (the host sets it, the client's answer comes back), the time to
// share a 10,000-node subtree with a player who has just joined, and the time and host pumps
// until a small record reaches a player, on a quiet connection and while a 20 MB record goes
// to her. The client runs in a child process of its own, with its own campaign tree.
#include "app/ProgramState.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/NodeSharingReceiver.h"
#include "database/NumberValue.h"
#include "database/StringValue.h"
#include "net/NetManager.h"
#include "net/NetMessageTable.h"
#include "net/NetUser.h"
#include "net/NodeSharingHandlers.h"
#include "platform/ConsoleLog.h"
#include "platform/net/NetListener.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int kSubtreeSize = 10000;
// A small record ("small...") and a big one ("hold": 2,500 texts of 8,000 bytes, 20 MB).
constexpr int kSmallSize = 10;
constexpr int kHoldSize = 2500;
const char* const kPlayer = "p1";

class QuietLog : public IConsoleSink
{
public:
    bool IsOpen() const override { return true; }
    bool Open() override { return true; }
    void AddLine(const std::string&, uint32_t) override {}
};

// The client: takes every DATAR in, answers a change of "bench.n" with the value plus one,
// and writes a byte to the report pipe for every complete "big" subtree.
[[noreturn]] void RunClient(int port, int report, int tickMs)
{
    QuietLog quiet;
    SetConsoleSink(&quiet);
    ProgramMode = ModeClient;
    SetLocalUserName(kPlayer);
    CNetManager client(false);
    bool hostLost = false;
    client.SetHostLostHandler([&] { hostLost = true; });
    long subtreeNodes = 0, smallNodes = 0, holdNodes = 0;
    RegisterNetMessageHandler("DATAR",
                              [&](NetIncoming& in)
                              {
                                  std::string path = reinterpret_cast<const char*>(in.message.Payload());
                                  CNodeSharingReceiver::ReceiveNode(in.message, nullptr);
                                  if (path == "bench.n")
                                  {
                                      CDataBaseNode* node = CampaignRoot().FindNode(path, false);
                                      auto* value = node->GetValueAs<CNumberValue>();
                                      value->Set(value->Get() + 1);
                                      node->NotifyUpdated(false);
                                  }
                                  else if (path.compare(0, 3, "big") == 0 &&
                                           ++subtreeNodes % (kSubtreeSize + 1) == 0)
                                      (void)!::write(report, "x", 1);
                                  else if (path.compare(0, 5, "small") == 0 &&
                                           ++smallNodes % (kSmallSize + 1) == 0)
                                      (void)!::write(report, "s", 1);
                                  else if (path.compare(0, 4, "hold") == 0 &&
                                           ++holdNodes % (kHoldSize + 1) == 0)
                                      (void)!::write(report, "h", 1);
                                  return NetHandled::Applied;
                              });
    auto deadline = Clock::now() + std::chrono::seconds(30);
    int login = 0;
    while (login != 1 && Clock::now() < deadline)
    {
        client.Connect(kPlayer, "127.0.0.1", port);
        do
            login = client.PollLogin(kPlayer);
        while (login == 0 && Clock::now() < deadline);
        if (login != 1)
            usleep(2000);
    }
    while (login == 1 && !hostLost)
    {
        client.Pump();
        if (tickMs > 0)
            usleep(static_cast<useconds_t>(tickMs) * 1000);
    }
    _exit(0);
}

// tickMs: how often host and client pump (0: as fast as they can; the program's timer is
// 30 ms).
struct Session
{
    explicit Session(int tickMs = 0) : tick(tickMs)
    {
        SetConsoleSink(&quiet);
        int port = CNetListener(0, 0x7F000001).GetPort();
        int fds[2];
        (void)!::pipe(fds);
        child = fork();
        if (child == 0)
        {
            ::close(fds[0]);
            RunClient(port, fds[1], tickMs);
        }
        ::close(fds[1]);
        report = fds[0];
        ::fcntl(report, F_SETFL, O_NONBLOCK);
        ProgramMode = ModeHost;
        SetLocalUserName("GM");
        RegisterNodeSharingHandlers();
        host = std::make_unique<CNetManager>(true);
        host->StartListening(port);
        auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!(user = host->FindUser(kPlayer)) && Clock::now() < deadline)
            host->Pump();
    }
    ~Session()
    {
        host.reset();
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
        ::close(report);
        DeleteAllTopLevelNodes();
        SetConsoleSink(nullptr);
    }
    // Whether the client reported a whole subtree of the kind ('x' big, 's' small, 'h' hold).
    bool Reported(char what = 'x')
    {
        char c;
        while (::read(report, &c, 1) == 1)
            reports += c;
        size_t at = reports.find(what);
        if (at == std::string::npos)
            return false;
        reports.erase(at, 1);
        return true;
    }
    void Pump()
    {
        host->Pump();
        if (tick > 0)
            usleep(static_cast<useconds_t>(tick) * 1000);
    }

    QuietLog quiet;
    std::unique_ptr<CNetManager> host; // made after the fork: the child must not see it
    CNetUser* user = nullptr;
    int tick;
    pid_t child = -1;
    int report = -1;
    std::string reports;
};
} // namespace

// The host sets a number the player owns and holds; the player's client answers with the
// value plus one, which the host applies. One iteration is one round trip.
static void BM_NumberRoundTrip(benchmark::State& state)
{
    Session session;
    if (!session.user)
    {
        state.SkipWithError("the client did not log in");
        return;
    }
    CDataBaseNode* node = CampaignRoot().FindOrCreateNode("bench.n", false, NodeTypeNumber);
    node->GetParent()->AddHolder(kPlayer, true, true);
    auto* value = node->GetValueAs<CNumberValue>();
    float next = 0;
    for (auto _ : state)
    {
        value->Set(next);
        node->NotifyUpdated(false);
        while (value->Get() != next + 1)
            session.Pump();
        next += 2;
    }
    state.counters["round trips/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NumberRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(2.0)->UseRealTime();

// A subtree of 10,000 number nodes shared with the player who has just joined, until the
// player's client has taken in every node; as fast as both can pump, and with both pumping
// on the program's 30 ms timer.
static void BM_ShareSubtreeWithJoiningPlayer(benchmark::State& state)
{
    Session session(static_cast<int>(state.range(0)));
    if (!session.user)
    {
        state.SkipWithError("the client did not log in");
        return;
    }
    int round = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        std::string top = "big";
        top += std::to_string(round++);
        CDataBaseNode* subtree = CampaignRoot().FindOrCreateNode(top, false, NodeTypePlain);
        for (int i = 0; i < kSubtreeSize; ++i)
        {
            std::string name = "n";
            name += std::to_string(i);
            subtree->CreateChild(name, NodeTypeNumber);
        }
        state.ResumeTiming();
        subtree->ShareWithUser(session.user, false);
        while (!session.Reported())
            session.Pump();
    }
    state.counters["nodes/s"] =
        benchmark::Counter(double(state.iterations()) * (kSubtreeSize + 1), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShareSubtreeWithJoiningPlayer)
    ->Arg(0)
    ->Arg(30)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

// A small record (ten short fields) shared with a player at the table, until her client has all of
// it: on a quiet connection (0), and while a 20 MB record shared with her five pumps before goes at
// the pace she reads it (1). Both sides pump on the program's 30 ms timer. The host waits 300 ms
// without pumping first: "host pumps" counts those it then needed (0: all of it went when it was
// shared).
static void BM_SmallShareBesideABigOne(benchmark::State& state)
{
    Session session(30);
    if (!session.user)
    {
        state.SkipWithError("the client did not log in");
        return;
    }
    CDataBaseNode* hold = CampaignRoot().FindOrCreateNode("hold", false, NodeTypePlain);
    const std::string text(8000, 'h');
    for (int i = 0; i < kHoldSize; ++i)
        hold->CreateChild("t" + std::to_string(i), NodeTypeString)
            ->GetValueAs<CStringValue>()
            ->SetText(std::string_view(text));
    int round = 0;
    long pumps = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        CDataBaseNode* small =
            CampaignRoot().FindOrCreateNode("small" + std::to_string(round++), false, NodeTypePlain);
        for (int i = 0; i < kSmallSize; ++i)
            small->CreateChild("f" + std::to_string(i), NodeTypeString)
                ->GetValueAs<CStringValue>()
                ->SetText(std::string_view("a short field"));
        if (state.range(0))
        {
            hold->ShareWithUser(session.user, false);
            for (int pump = 0; pump < 5; ++pump)
                session.Pump();
        }
        state.ResumeTiming();
        small->ShareWithUser(session.user, false);
        bool arrived = false;
        for (int wait = 0; wait < 300 && !(arrived = session.Reported('s')); ++wait)
            usleep(1000);
        for (; !arrived; arrived = session.Reported('s'))
        {
            session.Pump();
            ++pumps;
        }
        state.PauseTiming();
        if (state.range(0))
            while (!session.Reported('h'))
                session.Pump();
        state.ResumeTiming();
    }
    state.counters["host pumps"] = benchmark::Counter(double(pumps), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SmallShareBesideABigOne)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();
