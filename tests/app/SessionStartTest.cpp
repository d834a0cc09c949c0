// Starting the chosen mode: hosting, joining from the command line, local mode.
#include "AppFixture.h"

#include "app/CommandLine.h"
#include "app/SessionExtensions.h"
#include "app/SessionNetwork.h"
#include "app/SessionStart.h"
#include "net/NetLoginHandshake.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Termination.h"
#include "tests/support/TestSupport.h"

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace qvtest;

namespace
{
// FakeNetwork records each step as a string in calls, so a test can compare the whole sequence in
// order. listens and connects choose what StartHost and Connect report.
class FakeNetwork : public ISessionNetwork
{
public:
    bool StartHost(uint16_t port) override
    {
        calls.push_back("host " + std::to_string(port));
        return listens;
    }
    void StartLocal() override { calls.push_back("local"); }
    bool Connect(const std::string& user, const std::string& address, uint16_t port) override
    {
        calls.push_back("connect " + user + "@" + address + ":" + std::to_string(port));
        return connects;
    }
    // Polls go into polls rather than calls, so expected call lists hold only connect, download
    // and ready. The count is taken after the increment: with pollsToLogin 3, polls 1 and 2 answer
    // 0 ("not yet") and poll 3 answers loginResult.
    int PollLogin(const std::string&) override
    {
        ++polls;
        return polls < pollsToLogin ? 0 : loginResult;
    }
    int DownloadCampaignData() override
    {
        calls.push_back("download");
        return downloadResult;
    }
    void SendClientReady() override { calls.push_back("ready"); }
    void Stop() override { calls.push_back("stop"); }

    bool listens = true;
    bool connects = true;
    int pollsToLogin = 3;
    int loginResult = 1;
    int downloadResult = 0;
    int polls = 0;
    std::vector<std::string> calls;
};

// RestoreSavedSelection replaces enabled with the campaign's saved list, or with an empty list if
// none is saved, and returns its length. Until a restore runs, enabled holds "stale", so a restore
// that finds nothing is still visible as an empty list.
class FakeExtensions : public ISessionExtensions
{
public:
    int RestoreSavedSelection(const std::string& campaign) override
    {
        enabled = saved.count(campaign) ? saved[campaign] : std::vector<std::string>{};
        return static_cast<int>(enabled.size());
    }

    std::map<std::string, std::vector<std::string>> saved;
    std::vector<std::string> enabled{"stale"};
};

// The fakes are members, so the constructor hands out pointers to them. The destructor takes those
// pointers back before the members are destroyed, so no later code reaches a dead fake.
class SessionStartTest : public AppTest
{
protected:
    SessionStartTest()
    {
        SetSessionNetwork(&network);
        SetSessionExtensions(&extensions);
    }

    ~SessionStartTest() override
    {
        SetSessionNetwork(nullptr);
        SetSessionExtensions(nullptr);
        // A failed start's box ends the program at once on a request to end.
        qv::ClearTerminationRequest();
    }
    FakeNetwork network;
    FakeExtensions extensions;
};

// Hosting from the command line: underscores in the campaign and user arguments stand for spaces,
// so "My_Campaign" opens "My Campaign" and "-uGM" becomes the local user name. The saved extension
// list for that campaign replaces the stale one, and the network sees exactly one call, a host on
// the port from -p.
TEST_F(SessionStartTest, HostOpensItsCampaignEnablesItsSavedExtensionsAndListens)
{
    Install("Starter");
    ASSERT_EQ(SessionManager().CreateCampaignWithRuleset("My Campaign", "Starter"), 0);
    extensions.saved["My Campaign"] = {"Maps", "Dice Pack"};
    EXPECT_EQ(ParseCommandLine("-hMy_Campaign -p2001 -uGM"), StartRun);
    EXPECT_EQ(ProgramMode, ModeHost);
    EXPECT_EQ(SessionManager().GetCampaignName(), "My Campaign");
    EXPECT_EQ(SessionManager().GetRulesetName(), "Starter");
    EXPECT_EQ(extensions.enabled, (std::vector<std::string>{"Maps", "Dice Pack"}));
    EXPECT_EQ(network.calls, std::vector<std::string>{"host 2001"});
    EXPECT_EQ(LocalUserName(), "GM");
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The launcher path with StartChosenMode(true) leaves the enabled list as the launcher set it
// ({"Picked"}), although "Chosen" has {"Maps"} saved. The launcher's password reaches the session
// manager.
TEST_F(SessionStartTest, HostFromTheLauncherKeepsTheLaunchersExtensionChoice)
{
    Install("Starter");
    ASSERT_EQ(SessionManager().CreateCampaignWithRuleset("Chosen", "Starter"), 0);
    extensions.saved["Chosen"] = {"Maps"};
    extensions.enabled = {"Picked"};
    LauncherState().mode = ModeHost;
    LauncherState().campaignName = "Chosen";
    LauncherState().password = "secret";
    EXPECT_EQ(StartChosenMode(true), StartRun);
    EXPECT_EQ(extensions.enabled, std::vector<std::string>{"Picked"});
    EXPECT_EQ(SessionManager().GetPassword(), "secret");
}

TEST_F(SessionStartTest, HostWhoseCampaignCannotBeOpenedEnds)
{
    // Two rulesets: a campaign that does not exist yet has no clear one.
    Install("Starter");
    Install("Other");
    // A campaign.xml whose root names no ruleset; with two rulesets installed the start cannot
    // pick one.
    WriteFile(Data("campaigns/NoRuleset/campaign.xml"), "<root version=\"2.02\" />");
    // An unterminated root, so reading campaign.xml fails with a parse error box.
    WriteFile(Data("campaigns/Broken/campaign.xml"), "<root");
    // A valid campaign: its only failure is the fake refusing to listen.
    ASSERT_EQ(SessionManager().CreateCampaignWithRuleset("Busy Port", "Starter"), 0);
    // Recorded with a ruleset that is not installed.
    ASSERT_EQ(SessionManager().CreateCampaignWithRuleset("Elsewhere", "Gone"), 0);
    const std::string dice = "<root version=\"2.2\"><roll type=\"dice\">d6,d20,d6</roll></root>";
    // Only db.xml, no campaign.xml: the start must refuse it and, as checked below, leave the
    // folder untouched.
    WriteFile(Data("campaigns/Orphan/db.xml"), dice);
    struct Case
    {
        const char* line;
        bool listens;
        const char* box; // start of the last box's text
    } cases[] = {
        {"-hMissing", true, "The campaign \"Missing\" does not exist"},
        {"-hBroken", true, "Error on line"},
        {"-hNoRuleset", true, "The campaign \"NoRuleset\" names no ruleset"},
        {"-hElsewhere", true,
         "The campaign \"Elsewhere\" uses the ruleset \"Gone\", which is not installed."},
        {"-hOrphan", true, "The campaign folder \"Orphan\" holds a db.xml but no campaign.xml"},
        {"-hBusy_Port", false, "Could not listen for players on port 1802"},
    };
    // Every case must fail with a box. Cases that fail while opening the campaign make no network
    // call. The busy-port case makes its single StartHost call, which shows the campaign is opened
    // before listening.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        network.listens = c.listens;
        network.calls.clear();
        EXPECT_EQ(ParseCommandLine(c.line), StartFailed);
        ASSERT_FALSE(boxes.Boxes().empty());
        // rfind(prefix, 0) can match only at position 0, so this is a starts-with test on the box
        // text.
        EXPECT_EQ(boxes.Boxes().back().text.rfind(c.box, 0), 0u) << boxes.Boxes().back().text;
        EXPECT_EQ(network.calls.size(), c.listens ? 0u : 1u);
    }
    // The folder without a campaign.xml is left as it was.
    EXPECT_FALSE(qv::FileExists(Data("campaigns/Orphan/campaign.xml")));
    EXPECT_EQ(ReadFile(Data("campaigns/Orphan/db.xml")), dice);
}

// Each login code maps to an outcome, a box and the network steps taken. Only a login result of 1
// goes on to download and ready. A failed download ends the start with no box. Every failure stops
// right after connect, and with no -p the port is 1802.
TEST_F(SessionStartTest, CommandLineJoinByLoginResult)
{
    struct Case
    {
        const char* name;
        bool connects;
        int login;
        int download;
        int outcome;
        const char* box; // nullptr: no box
        std::vector<std::string> calls;
        // How the Console words the box's line: a host or a network that lets no one in is no
        // fault of the program, an answer it does not know is.
        const char* logged = "Network Notice";
    } cases[] = {
        {"logged in",
         true,
         1,
         0,
         StartRun,
         nullptr,
         {"connect Jane Doe@game.example:1802", "download", "ready"}},
        {"name in use",
         true,
         -1,
         0,
         StartFailed,
         "User name already in use. You must restart and choose another user name.",
         {"connect Jane Doe@game.example:1802"}},
        {"no connection",
         true,
         -2,
         0,
         StartFailed,
         "Could not connect to the host. Check the address and try again.",
         {"connect Jane Doe@game.example:1802"}},
        {"closed by the host without an answer (it paces logins, or has as many players from the address as "
         "it takes)",
         true,
         -5,
         0,
         StartFailed,
         "The host closed the connection without answering the login: it may be busy. Try again in a moment. "
         "A host also takes only so many players from one address: if many play from your network, try again "
         "when one of them has left.",
         {"connect Jane Doe@game.example:1802"}},
        {"package mismatch",
         true,
         -6,
         0,
         StartFailed,
         "The host is running a proprietary ruleset that does not match a local installation.",
         {"connect Jane Doe@game.example:1802"}},
        {"wrong password",
         true,
         LoginWrongPassword,
         0,
         StartFailed,
         "Wrong password.",
         {"connect Jane Doe@game.example:1802"}},
        {"password prompt cancelled",
         true,
         LoginPromptCancelled,
         0,
         StartFailed,
         "The join was cancelled.",
         {"connect Jane Doe@game.example:1802"}},
        {"refused otherwise",
         true,
         -9,
         0,
         StartFailed,
         "Unidentified error",
         {"connect Jane Doe@game.example:1802"},
         "Runtime Error"},
        {"download fails",
         true,
         1,
         -1,
         StartFailed,
         nullptr,
         {"connect Jane Doe@game.example:1802", "download"}},
        {"cannot connect",
         false,
         1,
         0,
         StartFailed,
         "Could not connect to the host. Check the address and try again.",
         {"connect Jane Doe@game.example:1802"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        size_t boxesBefore = boxes.Boxes().size();
        // A fresh fake per case, so polls restarts at 0 and calls is empty before each run.
        network = FakeNetwork();
        network.connects = c.connects;
        network.loginResult = c.login;
        network.downloadResult = c.download;
        EXPECT_EQ(ParseCommandLine("-cgame.example -uJane_Doe"), c.outcome);
        EXPECT_EQ(ProgramMode, ModeClient);
        EXPECT_EQ(network.calls, c.calls);
        const std::string log = ReadFile(Data("console.log"));
        if (c.box)
        {
            ASSERT_EQ(boxes.Boxes().size(), boxesBefore + 1);
            EXPECT_EQ(boxes.Boxes().back().caption, "Error");
            EXPECT_EQ(boxes.Boxes().back().text, c.box);
            // The last line of the log, after its time stamp.
            const size_t from = log.rfind("] ", log.size() - 1);
            ASSERT_NE(from, std::string::npos) << log;
            EXPECT_EQ(log.substr(from + 2), std::string(c.logged) + ": " + c.box + "\n");
        }
        else
            EXPECT_EQ(boxes.Boxes().size(), boxesBefore);
        // Removing the log lets each case read only the lines its own run wrote.
        std::remove(Data("console.log").c_str());
    }
}

// A join without -u fails before any network call is made.
TEST_F(SessionStartTest, CommandLineJoinNeedsAUserName)
{
    EXPECT_EQ(ParseCommandLine("-cgame.example"), StartFailed);
    EXPECT_TRUE(network.calls.empty());
}

// Local mode takes the ruleset and campaign from the launcher state. An empty campaign is allowed.
// An empty ruleset, or any name containing "..", fails before StartLocal. A valid case makes
// exactly one network call, "local".
TEST_F(SessionStartTest, LocalModeTakesTheRulesetAndTheCachedSession)
{
    struct Case
    {
        const char* ruleset;
        const char* campaign;
        int outcome;
    } cases[] = {
        {"Starter", "", StartRun},       {"Starter", "Friday Game", StartRun},   {"", "", StartFailed},
        {"../Starter", "", StartFailed}, {"Starter", "../../home", StartFailed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.ruleset) + "|" + c.campaign);
        ResetProgramRecords();
        network.calls.clear();
        LauncherState().mode = ModeLocal;
        LauncherState().ruleset = c.ruleset;
        LauncherState().campaignName = c.campaign;
        EXPECT_EQ(StartChosenMode(true), c.outcome);
        EXPECT_EQ(ProgramMode, ModeLocal);
        if (c.outcome == StartRun)
        {
            EXPECT_EQ(SessionManager().GetRulesetName(), c.ruleset);
            EXPECT_EQ(SessionManager().GetCampaignName(), c.campaign);
            EXPECT_EQ(network.calls, std::vector<std::string>{"local"});
        }
        else
            EXPECT_TRUE(network.calls.empty());
    }
}
} // namespace

namespace
{
// A host that never answers: the wait ends at its limit, pausing between the steps.
class SilentHost : public FakeNetwork
{
public:
    // With pollsToLogin at 1 << 30, PollLogin never reaches loginResult within any reachable
    // count, so every poll answers 0. Each poll also moves the fake clock 10000 ms, so the login
    // wait spends its limit in fake time only.
    explicit SilentHost(qv::CFakeClock& clock) : m_clock(clock) { pollsToLogin = 1 << 30; }
    int PollLogin(const std::string& user) override
    {
        m_clock.Advance(10000);
        return FakeNetwork::PollLogin(user);
    }

private:
    qv::CFakeClock& m_clock;
};

TEST_F(SessionStartTest, CommandLineLoginGivesUpAfterItsLimit)
{
    qv::CFakeClock clock;
    qv::SetClock(&clock);
    SilentHost host(clock);
    SetSessionNetwork(&host);
    // Wall time is measured on the real steady clock, because the fake clock moves only when a
    // poll runs and cannot show real pauses.
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ParseCommandLine("-cgame.example -uJane"), StartFailed);
    auto waited = std::chrono::steady_clock::now() - started;
    qv::SetClock(nullptr);
    // One poll per 10000 ms of fake time: a limit of N ms gives exactly N / 10000 polls before the
    // wait gives up.
    EXPECT_EQ(host.polls, static_cast<int>(kLoginWaitLimitMs / 10000));
    // Each unanswered step is followed by a pause rather than the next step at once.
    EXPECT_GE(waited, std::chrono::milliseconds(25 * (host.polls - 1)));
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_EQ(boxes.Boxes().back().text, "Could not connect to the host. Check the address and try again.");
}

TEST_F(SessionStartTest, ATerminationSignalEndsTheCommandLineLoginWait)
{
    class InterruptedWait : public SilentHost
    {
    public:
        using SilentHost::SilentHost;
        int PollLogin(const std::string& user) override
        {
            // polls is still 2 when the third call begins, since FakeNetwork::PollLogin increments
            // it. SIGTERM therefore arrives during the third poll, and that poll still completes,
            // which leaves polls at 3.
            if (polls == 2)
                ::raise(SIGTERM);
            return SilentHost::PollLogin(user);
        }
    };
    qv::CFakeClock clock;
    qv::SetClock(&clock);
    InterruptedWait host(clock);
    SetSessionNetwork(&host);
    qv::InstallTerminationHandler();
    EXPECT_EQ(ParseCommandLine("-cgame.example -uJane"), StartFailed);
    // The request, and the handler installed for this test, are undone so that later tests in the
    // same process see neither.
    qv::ClearTerminationRequest();
    std::signal(SIGTERM, SIG_DFL);
    qv::SetClock(nullptr);
    EXPECT_EQ(host.polls, 3);
    // A wait ended by a termination request shows no error box, unlike one that gives up at its
    // limit.
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Boxes().back().text;
}

// A failed login's box waits for its user in a loop of its own: a request to end that comes
// meanwhile ends the player at once, with a failed start's status.
TEST_F(SessionStartTest, ARequestToEndEndsThePlayerAtALoginErrorBox)
{
    // The threadsafe style runs the death test's block in a freshly started copy of the test
    // program, not in a fork of the current process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            network.loginResult = LoginClosed;
            qv::InstallTerminationHandler();
            qv::SetMessageBoxHandler(
                [](const std::string&, const std::string&, unsigned) -> int
                {
                    // SIGTERM arrives while the error box is open. The expected exit status shows
                    // the request ends the process from inside the box's wait.
                    std::raise(SIGTERM);
                    // Nobody answers; a process still waiting after the bound shows as waiting.
                    for (int i = 0; i < 1200; ++i)
                        ::usleep(50000);
                    // The loop bounds the wait at 1200 × 50 ms = 60 s. Reaching 77 here, or 78
                    // after ParseCommandLine returns, means the request did not end the process,
                    // and the exit-code check fails.
                    std::_Exit(77);
                });
            ParseCommandLine("-cgame.example -uJane");
            std::_Exit(78);
        },
        testing::ExitedWithCode(kExitStartFailed), "");
}
} // namespace

#include "app/SessionRecordSteps.h"
#include "app/ShellSteps.h"
#include "net/NetManager.h"
#include "platform/net/NetListener.h"

namespace
{
// Uses the real session network, which needs an installed ruleset. The destructor stops it so a
// listening socket or connection does not outlive the test.
class RealNetworkTest : public AppTest
{
protected:
    RealNetworkTest() { Install("Starter"); }
    ~RealNetworkTest() override { SessionNetwork().Stop(); }
};

TEST_F(RealNetworkTest, HostListensOnTheChosenPortAndStopsAtShutdown)
{
    ASSERT_EQ(SessionManager().CreateCampaignWithRuleset("Open Table", "Starter"), 0);
    int port = qvtest::FreeListeningPort();
    ASSERT_EQ(ParseCommandLine("-hOpen_Table -p" + std::to_string(port)), StartRun);
    ASSERT_NE(NetworkManager, nullptr);
    EXPECT_TRUE(NetworkManager->IsHost());
    EXPECT_EQ(NetworkManager->ListeningPort(), port);
    // While hosting, NetSender() returns the same manager object. The StopNetwork shutdown step
    // must clear both pointers.
    EXPECT_EQ(NetSender(), NetworkManager);

    CShellSteps steps;
    InstallSessionRecordSteps(steps);
    steps.Run(ShellStep::StopNetwork);
    EXPECT_EQ(NetworkManager, nullptr);
    EXPECT_EQ(NetSender(), nullptr);
}

TEST_F(RealNetworkTest, HostOnABusyPortEnds)
{
    ASSERT_EQ(SessionManager().CreateCampaignWithRuleset("Busy", "Starter"), 0);
    // Port 0 lets the system pick a free port; GetPort reports it, so hosting on that port finds
    // it taken.
    CNetListener other(0);
    ASSERT_TRUE(other.IsListening());
    EXPECT_EQ(ParseCommandLine("-hBusy -p" + std::to_string(other.GetPort())), StartFailed);
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_EQ(boxes.Boxes().back().text.rfind("Could not listen for players on port", 0), 0u);
}

TEST_F(RealNetworkTest, JoiningAHostThatIsNotThereEnds)
{
    // Nothing listens on the port FreeListeningPort returns, so the connection attempt fails at
    // once.
    int port = qvtest::FreeListeningPort();
    EXPECT_EQ(ParseCommandLine("-c127.0.0.1 -uJane -p" + std::to_string(port)), StartFailed);
    ASSERT_FALSE(boxes.Boxes().empty());
    EXPECT_EQ(boxes.Boxes().back().text, "Could not connect to the host. Check the address and try again.");
}

TEST_F(RealNetworkTest, JoiningALiveHostLogsIn)
{
    // The host runs in a process of its own, as it would on the game master's machine.
    int port = qvtest::FreeListeningPort();
    // ready carries one byte from the host once it is listening. done never carries data: the
    // parent closing its write end tells the host the player's start is over.
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::close(ready[0]);
        ::close(done[1]);
        // The child is the host, logged in as "GM".
        SetLocalUserName("GM");
        int status = 1;
        {
            CNetManager host(true);
            // An empty file list: the player needs nothing more.
            RegisterNetMessageHandler("CNDBQ",
                                      [](NetIncoming& in)
                                      {
                                          in.manager.Send(CNetMessage("CNDER"), in.user);
                                          return NetHandled::Applied;
                                      });
            // The ready byte is sent only after listening succeeds. If listening fails, the child
            // exits with status 1, and the parent's read sees end of file instead of blocking
            // forever.
            if (host.StartListening(port) == 0 && ::write(ready[1], "r", 1) == 1)
            {
                // A generous bound: on a busy machine the player's start takes its time.
                if (qvtest::WaitUntil(
                        [&]
                        {
                            // Pump drives the host's network work. Success is a connected user
                            // named "Jane Doe", the form the player's "-uJane_Doe" takes.
                            host.Pump();
                            return host.FindUser("Jane Doe") != nullptr;
                        },
                        std::chrono::seconds(120), std::chrono::milliseconds(5)))
                    status = 0;
                // The host stays until the player's start is over (the pipe closes): a host
                // gone in the middle of the download would end the player.
                pollfd over{done[0], POLLIN, 0};
                qvtest::WaitUntil(
                    [&]
                    {
                        host.Pump();
                        // A zero timeout makes poll a non-blocking check. Once the parent closes
                        // done[1], the read end reports end of file and poll returns a positive
                        // count.
                        return ::poll(&over, 1, 0) > 0;
                    },
                    std::chrono::seconds(120), std::chrono::milliseconds(5));
            }
        }
        ::_exit(status);
    }
    ::close(ready[1]);
    ::close(done[0]);
    char byte = 0;
    // Blocks until the host is listening, so the join cannot race the host's start.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    EXPECT_EQ(ParseCommandLine("-c127.0.0.1 -uJane_Doe -p" + std::to_string(port)), StartRun)
        << (boxes.Boxes().empty() ? "" : boxes.Boxes().back().text);
    ::close(done[1]);
    EXPECT_EQ(LocalUserName(), "Jane Doe");
    int status = -1;
    // Status 0 only if the host saw Jane Doe log in; a failed listen or a timed-out wait exits
    // with 1.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the host did not see the player log in";
}
} // namespace
