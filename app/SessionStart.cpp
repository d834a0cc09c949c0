// Starting the chosen mode.
#include "app/SessionStart.h"

#include "net/NetLoginHandshake.h"
#include "app/CommandLine.h"
#include "app/CommandLineLoginPrompts.h"
#include "app/Console.h"
#include "app/LauncherState.h"
#include "app/ProgramState.h"
#include "app/SessionExtensions.h"
#include "app/SessionManager.h"
#include "app/SessionNetwork.h"
#include "net/NetLoginHandshake.h"
#include "net/LoginPrompts.h"
#include "net/NetUser.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/FolderLock.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "platform/Termination.h"
#include "platform/TraceLog.h"

#include <cstdlib>
#include <string>

namespace
{
constexpr unsigned kLoginPollMs = 30;

// A start that fails: the line in the Console, which shows behind the box with what the start
// logged, and the box saying why.
int Fail(const std::string& text, LogCategory category = LogRuntime, LogLevel level = LogError)
{
    ShowConsoleWindow();
    LogConsoleMessage(text, category, level);
    // The box waits for its user in a loop of its own, and nothing is loaded yet that could be
    // saved: a request to end that comes meanwhile ends the program at once.
    qv::EndAtOnceWhenTerminated(kExitStartFailed);
    if (!qv::TerminationRequested())
        qv::ShowMessageBox("Error", text, qv::kMbIconError);
    return StartFailed;
}

// A join the host or the network did not let through (a full address, a busy host, a name in
// use) is no fault of this program: a notice. An answer the program does not know stays an error.
int FailJoin(int login)
{
    const SLoginFailure failure = LoginFailure(login);
    if (failure.kind == SLoginFailure::EKind::Unidentified)
        return Fail(failure.text);
    return Fail(failure.text, LogNetwork, LogNotice);
}

// A campaign named on the command line that does not exist yet is made on the ruleset the
// launcher last chose, or on the one installed ruleset; "" when that is not clear.
std::string RulesetForNewCampaign()
{
    const CLauncherState& state = LauncherState();
    const auto& installed = SessionManager().RulesetPackages();
    if (!state.ruleset.empty() && installed.count(state.ruleset))
        return state.ruleset;
    return installed.size() == 1 ? installed.begin()->first : std::string();
}

int CreateCampaignFromCommandLine(const std::string& name)
{
    std::string folder = qv::DataFolderPath() + "campaigns/" + name + "/";
    if (!qv::IsSinglePathComponent(name) || qv::FileExists(folder + "campaign.xml"))
        return 0;
    // Data of a campaign whose ruleset is not known is never hosted on whichever ruleset is
    // at hand: its dice and windows would not match what it holds.
    if (qv::FileExists(folder + "db.xml"))
        return Fail("The campaign folder \"" + name +
                    "\" holds a db.xml but no campaign.xml, so its ruleset " +
                    "is not known and it is not hosted. Add a campaign.xml that names its ruleset.");
    std::string ruleset = RulesetForNewCampaign();
    if (ruleset.empty())
    {
        std::string names;
        for (const auto& [installed, package] : SessionManager().RulesetPackages())
            names += (names.empty() ? "" : ", ") + installed;
        return Fail("The campaign \"" + name + "\" does not exist, and it is not clear which ruleset a new one " +
                    "should use (installed: " + (names.empty() ? "none" : names) +
                    "). Create it in the launcher.");
    }
    if (SessionManager().CreateCampaignWithRuleset(name, ruleset) != 0)
        return Fail("The campaign \"" + name + "\" could not be created in the data folder.");
    TraceFormat(1, "Created campaign %s on ruleset %s", name.c_str(), ruleset.c_str());
    return 0;
}

// Held while this program hosts its campaign: a second host of the same folder would write over
// db.xml and the other files of the first one without a word.
qv::FolderLock& HostedCampaignLock()
{
    static qv::FolderLock lock;
    return lock;
}

bool CampaignHostedElsewhere(const std::string& name)
{
    return qv::IsSinglePathComponent(name) &&
           HostedCampaignLock().Take(qv::DataFolderPath() + "campaigns/" + name) ==
               qv::FolderLock::Outcome::HeldElsewhere;
}

int StartHost(bool launcherRan)
{
    CLauncherState& state = LauncherState();
    CSessionManager& session = SessionManager();
    session.SetRulesetName(std::string());
    // From the command line a new campaign is made on first run (the launcher has its own
    // Create button).
    if (!launcherRan && CreateCampaignFromCommandLine(state.campaignName) != 0)
        return StartFailed;
    if (!session.SetPassword(state.password))
        return Fail("The session password is longer than 51 characters.");
    // Before the campaign's files are read or written.
    if (CampaignHostedElsewhere(state.campaignName))
        return Fail("The campaign \"" + state.campaignName +
                    "\" is already hosted by another Quorvik on this computer. A campaign has one host at a "
                    "time: end the other host first, or host another campaign.");
    if (session.OpenCampaign(state.campaignName) != 0)
    {
        // OpenCampaign has shown what was wrong with the campaign's files.
        LogConsoleFormat(LogRuntime, LogError, "The campaign \"%s\" could not be opened",
                         state.campaignName.c_str());
        return StartFailed;
    }
    if (session.GetRulesetName().empty())
        return Fail("The campaign \"" + state.campaignName +
                    "\" names no ruleset in its campaign.xml, so it cannot be hosted.");
    // Checked before anything is loaded: a campaign loaded without its ruleset loses the
    // values that only the ruleset gives a meaning (every die of a dice value).
    if (!session.RulesetPackages().count(session.GetRulesetName()))
        return Fail("The campaign \"" + state.campaignName + "\" uses the ruleset \"" +
                    session.GetRulesetName() + "\", which is not installed. Install it in " +
                    qv::DataFolderPath() + "rulesets/ and start again.");
    session.ComputeRulesetDigest();
    if (!launcherRan)
    {
        // The launcher's host page enables the extensions the game master checks; started
        // from the command line, the campaign keeps the ones it saved last time.
        SessionExtensions().RestoreSavedSelection(state.campaignName);
    }
    TraceLine(1, "Starting host");
    if (!SessionNetwork().StartHost(state.port))
        return Fail("Could not listen for players on port " + std::to_string(state.port) +
                    ". Another program may be using it; choose another port with -p.");
    SetLocalUserName(state.userName);
    return StartRun;
}


// What the login wait returns when the program was asked to end (SIGINT, SIGTERM).
constexpr int kLoginInterrupted = -1000;

// Waits for the login, between the steps on the host connection (so that the wait neither keeps
// the processor busy nor outlasts the host's answer), and gives up after the limit or when the
// program is asked to end.
int WaitForLogin(ISessionNetwork& network, const std::string& user)
{
    CLoginWait wait;
    for (;;)
    {
        int result = network.PollLogin(user);
        if (result != 0)
            return result;
        if (qv::TerminationRequested())
            return kLoginInterrupted;
        if (wait.HostMs() >= LoginWaitLimitMs())
            return -2;
        network.WaitForHost(kLoginPollMs);
    }
}

int StartClient(bool launcherRan)
{
    CLauncherState& state = LauncherState();
    TraceLine(1, "Starting client");
    SetLocalUserName(state.userName);
    ISessionNetwork& network = SessionNetwork();
    if (!launcherRan)
    {
        if (state.userName.empty())
            return Fail("Joining a game needs a user name: add -u<user name> to the command line.");
        if (!CNetLoginHandshake::IsAcceptableUserName(state.userName))
            return Fail("The user name \"" + state.userName +
                        "\" cannot be used: at most 19 characters, without control characters, '/' or '\\'.");
        if (!network.Connect(state.userName, state.connectAddress, state.port))
            return FailJoin(-2);
        // A password the host asks for is typed in a window of its own.
        CCommandLineLoginPrompts prompts;
        CLoginPromptsScope installed(prompts);
        int login = WaitForLogin(network, state.userName);
        if (login == kLoginInterrupted)
        {
            LogConsoleMessage("The login was given up: the program was asked to end.", LogRuntime, LogNotice);
            return StartFailed;
        }
        if (login < 0)
            return FailJoin(login);
        if (network.DownloadCampaignData() < 0)
            return StartFailed;
    }
    TraceLine(1, "Connected to host");
    network.SendClientReady();
    return StartRun;
}

int StartLocal()
{
    CLauncherState& state = LauncherState();
    CSessionManager& session = SessionManager();
    TraceLine(1, "Starting local mode");
    if (state.ruleset.empty() || !session.SetRulesetName(state.ruleset))
        return Fail("Local mode needs an installed ruleset; \"" + state.ruleset + "\" cannot be used.");
    if (!session.SetCampaignName(state.campaignName))
        return Fail("\"" + state.campaignName + "\" is not a valid name of a cached session.");
    SessionNetwork().StartLocal();
    return StartRun;
}
} // namespace

SLoginFailure LoginFailure(int result)
{
    constexpr auto kKnown = SLoginFailure::EKind::Known;
    switch (result)
    {
    case -1:
        return {"User name already in use. You must restart and choose another user name.", kKnown};
    case -2:
        return {"Could not connect to the host. Check the address and try again.", kKnown};
    case -5:
        return {LoginClosedText, kKnown};
    case -6:
        return {"The host is running a proprietary ruleset that does not match a local installation.", kKnown};
    case LoginWrongPassword:
        return {"Wrong password.", kKnown};
    case LoginPromptCancelled:
        return {"The join was cancelled.", kKnown};
    default:
        return {"Unidentified error", SLoginFailure::EKind::Unidentified};
    }
}

int StartChosenMode(bool launcherRan)
{
    ProgramMode = LauncherState().mode;
    int result = StartFailed;
    switch (ProgramMode)
    {
    case ModeHost:
        result = StartHost(launcherRan);
        break;
    case ModeClient:
        result = StartClient(launcherRan);
        break;
    case ModeLocal:
        result = StartLocal();
        break;
    default:
        return Fail("No mode was chosen.");
    }
    // The package of a cached session in local mode depends on the mode as well.
    SessionManager().PublishFileContext();
    return result;
}

unsigned LoginWaitLimitMs()
{
    if (const char* text = std::getenv("QV_LOGIN_WAIT_MS"))
    {
        char* end = nullptr;
        unsigned long ms = std::strtoul(text, &end, 10);
        if (end != text && *end == '\0' && ms > 0 && ms <= kLoginWaitLimitMs)
            return static_cast<unsigned>(ms);
    }
    return kLoginWaitLimitMs;
}
