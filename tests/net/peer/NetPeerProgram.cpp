// A host or a client built on the network manager, for tests that run real processes on
// 127.0.0.1. It prints what it sees, one line each, and checks the order of chat lines.
//   qv_netpeer host [--password P] [--queue-limit BYTES] [--tick MS]
//   qv_netpeer client --port N --name X [--send K] [--size BYTES] [--burst B] [--expect M]
//                     [--tick MS] [--stop-reading] [--timeout S]
//   qv_netpeer holder --port N --name X [--tick MS] [--timeout S]
// The host and a holder also run a dice scene and its commands (DiceCommands.h), and the map
// commands of TokenCommands.h (the host reads its token pictures from --data DIR).
// A client starts sending when a line "go" arrives on its standard input. The host and a
// holder (a client that holds campaign nodes) run the node commands of NodeCommands.h read
// from their standard input.
#include "tests/support/StdinLines.h"
#include "DiceCommands.h"
#include "NodeCommands.h"
#include "TokenCommands.h"

#include "app/ProgramState.h"
#include "net/NetManager.h"
#include "net/NetMessageTable.h"
#include "net/NetUser.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <poll.h>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

namespace
{
volatile std::sig_atomic_t g_stop = 0;
void OnSignal(int)
{
    g_stop = 1;
}

struct Options
{
    std::string mode;
    std::string name = "player";
    std::string password;
    std::string data;
    int port = 0;
    int send = 0;
    int size = 32;
    int burst = 20;
    int expect = -1;
    int tick = 30;
    int timeout = 60;
    long queueLimit = 0;
    bool stopReading = false;
};

Options Parse(int argc, char** argv)
{
    Options o;
    if (argc > 1)
        o.mode = argv[1];
    for (int i = 2; i < argc; ++i)
    {
        std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--password")
            o.password = next();
        else if (a == "--name")
            o.name = next();
        else if (a == "--port")
            o.port = std::atoi(next());
        else if (a == "--send")
            o.send = std::atoi(next());
        else if (a == "--size")
            o.size = std::atoi(next());
        else if (a == "--burst")
            o.burst = std::atoi(next());
        else if (a == "--expect")
            o.expect = std::atoi(next());
        else if (a == "--tick")
            o.tick = std::atoi(next());
        else if (a == "--timeout")
            o.timeout = std::atoi(next());
        else if (a == "--queue-limit")
            o.queueLimit = std::atol(next());
        else if (a == "--data")
            o.data = next();
        else if (a == "--stop-reading")
            o.stopReading = true;
    }
    return o;
}

void Say(const std::string& line)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

using qvtest::StdinLines;

class HostWatch : public INetSessionObserver
{
public:
    explicit HostWatch(CNetManager& manager) : m_manager(manager) {}
    void OnUserLoggedIn(CNetUser& user) override
    {
        Say("JOINED " + user.GetName());
        std::string names;
        for (CNetUser* u : m_manager.LoggedInUsers())
            names += (names.empty() ? "" : ",") + u->GetName();
        Say("USERS " + names);
    }
    void OnUserDisconnected(CNetUser& user) override { Say("LEFT " + user.GetName()); }

private:
    CNetManager& m_manager;
};

// Connects and waits for the login; says "LOGGEDIN", or "REFUSED" and the result.
bool LogIn(CNetManager& client, const Options& o, std::chrono::steady_clock::time_point deadline)
{
    client.Connect(o.name, "127.0.0.1", o.port);
    int login = 0;
    while (login == 0 && !g_stop && std::chrono::steady_clock::now() < deadline)
    {
        login = client.PollLogin(o.name);
        if (login == 0)
            Sleep(5);
    }
    if (login != 1)
    {
        Say("REFUSED " + std::to_string(login));
        return false;
    }
    Say("LOGGEDIN");
    return true;
}

int RunHost(const Options& o)
{
    SetLocalUserName("GM");
    ProgramMode = ModeHost;
    CNetManager host(true);
    host.SetSessionPassword(o.password);
    if (o.queueLimit > 0)
        host.SetSendQueueLimit(static_cast<size_t>(o.queueLimit));
    if (host.StartListening(0) != 0)
        return 1;
    HostWatch watch(host);
    host.AddObserver(&watch);
    // The host takes a chat line in (its text must be whole); the table relays it to everybody.
    RegisterNetMessageHandler("CHAT",
                              [](NetIncoming& in)
                              {
                                  in.message.ReadString();
                                  return NetHandled::Applied;
                              });
    InstallNodeHandlers();
    InstallDiceScene(true);
    if (!o.data.empty())
        qv::SetDataFolderPath(o.data.back() == '/' ? o.data : o.data + "/");
    InstallTokenHandlers(host, true);
    Say("PORT " + std::to_string(host.ListeningPort()));
    while (!g_stop)
    {
        for (const std::string& line : StdinLines())
            if (!RunDiceCommand(line) && !RunTokenCommand(host, line))
                RunNodeCommand(host, line);
        host.Pump();
        StepDiceScene();
        StepTokens();
        Sleep(o.tick);
    }
    ForgetTokens();
    host.RemoveObserver(&watch);
    Say("STOPPED");
    return 0;
}

bool StdinSaysGo()
{
    pollfd p{0, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char buffer[64];
    ssize_t n = ::read(0, buffer, sizeof buffer);
    return n > 0 && std::string(buffer, static_cast<size_t>(n)).find("go") != std::string::npos;
}

int RunClient(const Options& o)
{
    ProgramMode = ModeClient;
    SetLocalUserName(o.name);
    qv::SetMessageBoxHandler(
        [](const std::string& caption, const std::string& text, unsigned)
        {
            Say("BOX " + caption + ": " + text);
            return 1;
        });
    CNetManager client(false);
    bool hostLost = false;
    client.SetHostLostHandler([&] { hostLost = true; });

    // Chat lines carry "sender seq" and padding; each sender's numbers must arrive in order.
    std::map<std::string, int> lastSeen;
    int received = 0;
    bool orderOk = true;
    RegisterNetMessageHandler("CHAT",
                              [&](NetIncoming& in)
                              {
                                  std::string text = in.message.ReadString();
                                  size_t space = text.find(' ');
                                  std::string sender = text.substr(0, space);
                                  int seq =
                                      space == std::string::npos ? -1 : std::atoi(text.c_str() + space + 1);
                                  auto found = lastSeen.find(sender);
                                  int expected = found == lastSeen.end() ? 0 : found->second + 1;
                                  if (seq != expected)
                                  {
                                      orderOk = false;
                                      Say("ORDER " + sender + " expected " + std::to_string(expected) +
                                          " got " + std::to_string(seq));
                                  }
                                  lastSeen[sender] = seq;
                                  ++received;
                                  return NetHandled::Applied;
                              });

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeout);
    if (!LogIn(client, o, deadline))
        return 2;

    if (o.stopReading)
    {
        // Keeps the connection open and never reads again.
        while (!g_stop && std::chrono::steady_clock::now() < deadline)
            Sleep(20);
        return 0;
    }

    bool go = false;
    int sent = 0;
    std::string padding(static_cast<size_t>(std::max(0, o.size)), 'p');
    while (!g_stop && std::chrono::steady_clock::now() < deadline)
    {
        if (!go && StdinSaysGo())
            go = true;
        for (int i = 0; go && i < o.burst && sent < o.send; ++i, ++sent)
        {
            CNetMessage chat("CHATQ");
            chat.WriteStdString(o.name + " " + std::to_string(sent));
            chat.WriteBytes(padding.data(), static_cast<int>(padding.size()));
            client.SendToHost(chat);
        }
        client.Pump();
        if (hostLost)
        {
            Say("HOSTLOST");
            return 4;
        }
        if (o.expect >= 0 && received >= o.expect && sent >= o.send)
        {
            Say("DONE received=" + std::to_string(received) + " order=" + (orderOk ? "ok" : "bad"));
            return orderOk ? 0 : 5;
        }
        Sleep(o.tick);
    }
    Say("TIMEOUT received=" + std::to_string(received));
    return 3;
}
int RunHolder(const Options& o)
{
    ProgramMode = ModeClient;
    SetLocalUserName(o.name);
    CNetManager client(false);
    bool hostLost = false;
    client.SetHostLostHandler([&] { hostLost = true; });
    InstallNodeHandlers();
    InstallDiceScene(false);
    InstallTokenHandlers(client, false);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeout);
    if (!LogIn(client, o, deadline))
        return 2;
    int result = 0;
    while (!g_stop && std::chrono::steady_clock::now() < deadline)
    {
        for (const std::string& line : StdinLines())
            if (!RunDiceCommand(line) && !RunTokenCommand(client, line))
                RunNodeCommand(client, line);
        client.Pump();
        StepDiceScene();
        StepTokens();
        if (hostLost)
        {
            Say("HOSTLOST");
            result = 4;
            break;
        }
        Sleep(o.tick);
    }
    ForgetTokens();
    return result;
}
} // namespace

int main(int argc, char** argv)
{
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    Options o = Parse(argc, argv);
    if (o.mode == "host")
        return RunHost(o);
    if (o.mode == "client" && o.port > 0)
        return RunClient(o);
    if (o.mode == "holder" && o.port > 0)
        return RunHolder(o);
    std::fprintf(stderr, "usage: qv_netpeer host|client ...\n");
    return 64;
}
