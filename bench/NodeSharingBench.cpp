// Node sharing between a host and a client process on 127.0.0.1: DATAR round trips per
// second for a number node (the host sets it, the client's answer comes back), and the
// time to share a 10,000-node subtree with a player who has just joined. The client runs
// in a child process of its own, with its own campaign tree.
#include "app/ProgramState.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/NodeSharingReceiver.h"
#include "database/NumberValue.h"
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
    long subtreeNodes = 0;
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
    bool Reported()
    {
        char c;
        return ::read(report, &c, 1) == 1;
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
