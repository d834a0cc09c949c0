// Network benchmarks on 127.0.0.1: chat relay throughput from one client to eight through
// the host, round-trip latency with host and client pumping on 30 ms timers, and host
// memory per connected user; the cost of one call of the name resolver.
#include "net/NetFrame.h"
#include "net/NetManager.h"
#include "net/NetMessageTable.h"
#include "net/NetUser.h"
#include "platform/ConsoleLog.h"
#include "platform/net/NameResolver.h"
#include "platform/net/NetConnection.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <malloc.h>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// Quiet console: the benchmarks log connects and disconnects.
class QuietLog : public IConsoleSink
{
public:
    bool IsOpen() const override { return true; }
    bool Open() override { return true; }
    void AddLine(const std::string&, uint32_t) override {}
};

struct Session
{
    explicit Session(int clients)
    {
        SetConsoleSink(&quiet);
        SetLocalUserName("GM");
        host.StartListening(0);
        RegisterNetMessageHandler("CHAT",
                                  [this](NetIncoming& in)
                                  {
                                      in.message.ReadString();
                                      ++received[&in.manager];
                                      return NetHandled::Applied;
                                  });
        for (int i = 0; i < clients; ++i)
        {
            auto client = std::make_unique<CNetManager>(false);
            std::string name = "p";
            name += std::to_string(i);
            client->Connect(name, "127.0.0.1", host.ListeningPort());
            int result = 0;
            for (int step = 0; step < 5000 && result == 0; ++step)
            {
                host.Pump();
                result = client->PollLogin(name);
            }
            players.push_back(std::move(client));
        }
    }
    ~Session()
    {
        players.clear();
        CNetMessageTable::Instance().ResetHandler("CHAT");
        SetConsoleSink(nullptr);
    }
    void PumpAll()
    {
        host.Pump();
        for (auto& p : players)
            p->Pump();
    }

    QuietLog quiet;
    CNetManager host{true};
    std::vector<std::unique_ptr<CNetManager>> players;
    std::map<CNetManager*, long> received;
};

CNetMessage ChatLine(int n)
{
    CNetMessage m("CHATQ");
    std::string line = "ann: the goblin swings its rusty blade and misses, roll ";
    line += std::to_string(n);
    m.WriteStdString(line);
    return m;
}
} // namespace

// One sender, eight receivers (the sender also gets its own line back, as the table says).
static void BM_RelayThroughput(benchmark::State& state)
{
    Session session(9);
    CNetManager* sender = session.players[0].get();
    const int batch = 2000;
    long delivered = 0;
    for (auto _ : state)
    {
        std::map<CNetManager*, long> start = session.received;
        int sent = 0;
        auto all = [&]
        {
            for (size_t i = 1; i < session.players.size(); ++i)
                if (session.received[session.players[i].get()] - start[session.players[i].get()] < batch)
                    return false;
            return true;
        };
        while (!all())
        {
            for (int i = 0; i < 200 && sent < batch; ++i, ++sent)
                sender->SendToHost(ChatLine(sent));
            session.PumpAll();
        }
        delivered += batch * 8L;
    }
    state.counters["messages/s"] =
        benchmark::Counter(double(state.iterations()) * batch, benchmark::Counter::kIsRate);
    state.counters["deliveries/s"] = benchmark::Counter(double(delivered), benchmark::Counter::kIsRate);
    state.counters["per receiver"] =
        double(session.received[session.players[8].get()]) / double(state.iterations());
}
BENCHMARK(BM_RelayThroughput)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The same with every program pumping only on its 30 ms timer: what a table really gets.
static void BM_RelayThroughputAt30msPump(benchmark::State& state)
{
    Session session(9);
    CNetManager* sender = session.players[0].get();
    CNetManager* last = session.players[8].get();
    int sent = 0;
    long startReceived = session.received[last];
    for (auto _ : state)
    {
        // One tick: the sender queues as much as a tick's share, every program pumps once.
        for (int i = 0; i < CNetManager::kMaxFramesPerTick; ++i)
            sender->SendToHost(ChatLine(sent++));
        session.PumpAll();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    state.counters["deliveries/s per receiver"] =
        benchmark::Counter(double(session.received[last] - startReceived), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RelayThroughputAt30msPump)->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime();

// Host and client each pump on their own 30 ms timer, out of phase as in real programs.
static void BM_RoundTripThrough30msPump(benchmark::State& state)
{
    Session session(1);
    CNetManager* client = session.players[0].get();
    Clock::time_point hostTick = Clock::now(), clientTick = Clock::now() + std::chrono::milliseconds(11);
    int n = 0;
    for (auto _ : state)
    {
        long before = session.received[client];
        // The line is typed at some moment between ticks.
        std::this_thread::sleep_for(std::chrono::milliseconds(7 * (n % 5)));
        Clock::time_point start = Clock::now();
        client->SendToHost(ChatLine(n++));
        while (session.received[client] == before)
        {
            Clock::time_point now = Clock::now();
            if (now >= hostTick)
            {
                session.host.Pump();
                hostTick += std::chrono::milliseconds(30);
            }
            if (now >= clientTick)
            {
                client->Pump();
                clientTick += std::chrono::milliseconds(30);
            }
            std::this_thread::sleep_until(std::min(hostTick, clientTick));
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_RoundTripThrough30msPump)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

// Heap the host holds for each logged-in user (connection buffers, peer record, user record).
static void BM_HostMemoryPerUser(benchmark::State& state)
{
    const int users = int(state.range(0));
    for (auto _ : state)
    {
        QuietLog quiet;
        SetConsoleSink(&quiet);
        SetLocalUserName("GM");
        {
            CNetManager host(true);
            host.StartListening(0);
            // The players' own connections are made before the count starts.
            std::vector<std::unique_ptr<CNetConnection>> peers;
            std::vector<std::string> names;
            for (int i = 0; i < users; ++i)
            {
                peers.push_back(std::make_unique<CNetConnection>());
                names.push_back("mem");
                names.back() += std::to_string(i);
            }
            ForgetKnownUsers();
            size_t before = mallinfo2().uordblks;
            // They join in waves, as players do, well inside the cap on waiting connections.
            for (int first = 0; first < users; first += 32)
            {
                int last = std::min(users, first + 32);
                for (int i = first; i < last; ++i)
                {
                    peers[i]->Connect("127.0.0.1", host.ListeningPort());
                    CNetMessage login("CONNQ");
                    login.WriteBytes("benchmark-login-val", 20);
                    login.WriteStdString(names[i]);
                    login.WriteString("");
                    CNetFrame::Write(*peers[i], login);
                }
                for (int step = 0; step < 20000 && host.LoggedInUsers().size() < size_t(last); ++step)
                {
                    for (int i = first; i < last; ++i)
                        peers[i]->Run();
                    host.Pump();
                }
            }
            size_t after = mallinfo2().uordblks;
            state.counters["users"] = double(host.LoggedInUsers().size());
            state.counters["bytes/user"] = double(after - before) / users;
        }
        SetConsoleSink(nullptr);
    }
}
BENCHMARK(BM_HostMemoryPerUser)->Arg(32)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

// What one call of the name resolver costs the caller: a cached name, and a name not seen
// before (handed to the worker thread). Neither may wait for the lookup itself.
static void BM_ResolverCall(benchmark::State& state)
{
    CNameResolver resolver;
    uint32_t address = 0;
    while (resolver.Resolve("localhost", &address) == CNameResolver::Pending)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int fresh = 0;
    for (auto _ : state)
    {
        if (state.range(0) == 0)
            benchmark::DoNotOptimize(resolver.Resolve("localhost", &address));
        else
            benchmark::DoNotOptimize(
                resolver.Resolve("host" + std::to_string(fresh++ % 32) + ".invalid", &address));
    }
}
BENCHMARK(BM_ResolverCall)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
