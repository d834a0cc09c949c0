// The command line: every switch, malformed words, and what it starts.
#include "AppFixture.h"

#include "app/CommandLine.h"
#include "app/Launcher.h"
#include "platform/Files.h"

#include <unistd.h>

using namespace qvtest;

namespace
{
// The table covers switches starting with "-" or "/", or neither ("l2"), and a lone "-" accepted
// without error. An underscore in a name reads as a blank ("My_Campaign" gives "My Campaign").
// When both -h and -c appear, the later one picks the mode (0 or 1) and both names are kept. A
// repeated -u keeps the last name. Mode -1 means neither switch was given.
TEST(ReadCommandLineTest, Switches)
{
    struct Case
    {
        const char* text;
        std::optional<uint16_t> port;
        std::optional<int> trace;
        bool fullScreen;
        int mode;
        const char* campaign;
        const char* address;
        std::optional<std::string> user;
    } cases[] = {
        {"", {}, {}, false, -1, "", "", {}},
        {"    ", {}, {}, false, -1, "", "", {}},
        {"-p2000", 2000, {}, false, -1, "", "", {}},
        {"/p65535 -f", 65535, {}, true, -1, "", "", {}},
        {"-l0", {}, 0, false, -1, "", "", {}},
        {"l2", {}, 2, false, -1, "", "", {}},
        {"-hMy_Campaign", {}, {}, false, 0, "My Campaign", "", {}},
        {"/cmyhost", {}, {}, false, 1, "", "myhost", {}},
        {"-c10.0.0.5   -uJane_Doe", {}, {}, false, 1, "", "10.0.0.5", "Jane Doe"},
        {"-hGame -cother", {}, {}, false, 1, "Game", "other", {}},
        {"-cother -hGame", {}, {}, false, 0, "Game", "other", {}},
        {"- -f", {}, {}, true, -1, "", "", {}},
        {"-uA -uB", {}, {}, false, -1, "", "", "B"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CCommandLineOptions options = ReadCommandLine(c.text);
        // gtest evaluates the streamed message only when the check fails, so front() is read only
        // when errors is non-empty.
        EXPECT_TRUE(options.errors.empty()) << options.errors.front();
        EXPECT_EQ(options.port, c.port);
        EXPECT_EQ(options.traceLevel, c.trace);
        EXPECT_EQ(options.fullScreen, c.fullScreen);
        EXPECT_EQ(options.mode, c.mode);
        EXPECT_EQ(options.campaignName, c.campaign);
        EXPECT_EQ(options.connectAddress, c.address);
        EXPECT_EQ(options.userName, c.user);
    }
}

// Each bad word sits between a valid -f and -p1802, so the single expected error must be that
// word's. rfind(message, 0) == 0 checks that the error starts with the message. Ports 0 and 65536
// fall outside the range the parser accepts, and a bad word never sets a mode.
TEST(ReadCommandLineTest, MalformedWordsAreNamed)
{
    struct Case
    {
        std::string text;
        const char* message; // the start of the one error
    } cases[] = {
        {"-p", "Invalid port \"\""},
        {"-pabc", "Invalid port \"abc\""},
        {"-p12ab", "Invalid port \"12ab\""},
        {"-p0", "Invalid port \"0\""},
        {"-p65536", "Invalid port \"65536\""},
        {"-p-1", "Invalid port \"-1\""},
        {"-l", "Invalid trace level \"\""},
        {"-lhigh", "Invalid trace level \"high\""},
        {"-fullscreen", "Unknown switch \"-fullscreen\""},
        {"-h", "The switch -h needs a campaign name"},
        {"-h..", "\"..\" is not a valid campaign name"},
        {"-h../../etc", "\"../../etc\" is not a valid campaign name"},
        {"-hsub/dir", "\"sub/dir\" is not a valid campaign name"},
        {"-c", "The switch -c needs the host's address"},
        {"-c" + std::string(52, 'a'), "The host address"},
        {"-u", "The switch -u needs a user name"},
        {"-u" + std::string(52, 'n'), "The user name"},
        {"-h" + std::string(300, 'c'), "The command-line word"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CCommandLineOptions options = ReadCommandLine("-f " + c.text + " -p1802");
        ASSERT_EQ(options.errors.size(), 1u);
        EXPECT_EQ(options.errors[0].rfind(c.message, 0), 0u) << options.errors[0];
        EXPECT_EQ(options.mode, -1);
    }
}

// Unknown words become notices, in the order given, and do not stop the switches after them:
// -hGame and -p2000 still apply.
TEST(ReadCommandLineTest, WordsOfNoKnownSwitchAreIgnoredWithANotice)
{
    CCommandLineOptions options = ReadCommandLine("-x --help -hGame /Zed -p2000");
    EXPECT_TRUE(options.errors.empty()) << options.errors.front();
    EXPECT_EQ(options.mode, ModeHost);
    EXPECT_EQ(options.campaignName, "Game");
    EXPECT_EQ(options.port, 2000);
    ASSERT_EQ(options.notices.size(), 3u);
    EXPECT_EQ(options.notices[0].rfind("Unknown switch \"-x\" ignored.", 0), 0u) << options.notices[0];
    EXPECT_EQ(options.notices[1].rfind("Unknown switch \"--help\" ignored.", 0), 0u) << options.notices[1];
    EXPECT_EQ(options.notices[2].rfind("Unknown switch \"/Zed\" ignored.", 0), 0u) << options.notices[2];
}

// The constructor changes into the data folder so the relative "trace.log" lands there. The
// derived destructor runs before AppTest's, so the old folder is restored and the launcher
// unhooked while the fixture still exists. getcwd with a null buffer allocates, hence std::free.
class ParseCommandLineTest : public AppTest
{
protected:
    // The trace log lies in the current folder: each test works in the data folder.
    ParseCommandLineTest() : m_previous(::getcwd(nullptr, 0)) { EXPECT_EQ(::chdir(data.Path().c_str()), 0); }
    ~ParseCommandLineTest() override
    {
        EXPECT_EQ(::chdir(m_previous), 0);
        std::free(m_previous);
        SetLauncherDialogs(nullptr);
    }

private:
    char* m_previous;
};

class ScriptedLauncher : public ILauncherDialogs
{
public:
    // Records the user name the launcher was shown. A result of 0 stands for Start, filling in a
    // local mode and the ruleset "Starter" as a user's choice would.
    int Run() override
    {
        ++runs;
        seenUser = LauncherState().userName;
        if (result == 0)
        {
            LauncherState().mode = ModeLocal;
            LauncherState().ruleset = "Starter";
        }
        return result;
    }
    int result = -1;
    int runs = 0;
    std::string seenUser;
};

// The error in the first word aborts the whole line: -hGame and -l1 after it take no effect, and
// no trace log is started.
TEST_F(ParseCommandLineTest, MalformedLineEndsWithAMessageAndChangesNothing)
{
    EXPECT_EQ(ParseCommandLine("-p99999 -hGame -l1"), StartFailed);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Error");
    EXPECT_NE(boxes.Boxes()[0].text.find("Invalid port \"99999\""), std::string::npos);
    EXPECT_EQ(LauncherState().port, CLauncherState::kDefaultPort);
    EXPECT_EQ(ProgramMode, ModeNone);
    EXPECT_EQ(TraceLevel, 0);
    EXPECT_FALSE(qv::FileExists("trace.log"));
}

TEST_F(ParseCommandLineTest, AnUnknownSwitchIsIgnoredWithAConsoleNotice)
{
    ScriptedLauncher launcher;
    SetLauncherDialogs(&launcher);
    // The notice goes to console.log instead of a message box, and the launcher still runs.
    EXPECT_EQ(ParseCommandLine("-x -p2000"), StartEnd);
    EXPECT_EQ(launcher.runs, 1);
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(LauncherState().port, 2000);
    EXPECT_NE(ReadFile(data.Path() + "console.log").find("Runtime Notice: Unknown switch \"-x\" ignored."),
              std::string::npos);
}

// The name kept in the settings is shown even when -uGiven is on the line. The port and
// full-screen switches from the second run are still in LauncherState after the loop.
TEST_F(ParseCommandLineTest, WithoutHostOrJoinTheLauncherRuns)
{
    ScriptedLauncher launcher;
    SetLauncherDialogs(&launcher);
    settings.SetString("Software\\Quorvik\\2.0", "LastUsername", "Remembered");
    for (const char* text : {"", "-p2000 -f -l0 -uGiven"})
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseCommandLine(text), StartEnd);
        EXPECT_EQ(launcher.seenUser, "Remembered"); // the remembered name replaces -u
        EXPECT_EQ(ProgramMode, ModeNone);
    }
    EXPECT_EQ(launcher.runs, 2);
    EXPECT_EQ(LauncherState().port, 2000);
    EXPECT_TRUE(LauncherState().fullScreen);


    // A launcher that cannot be shown is a failed start, not the user's choice to end.
    launcher.result = kLauncherCannotOpen;
    EXPECT_EQ(ParseCommandLine(""), StartFailed);

    // A Start in the launcher carries out its mode.
    launcher.result = 0;
    EXPECT_EQ(ParseCommandLine(""), StartRun);
    EXPECT_EQ(ProgramMode, ModeLocal);
    EXPECT_EQ(SessionManager().GetRulesetName(), "Starter");
}

// trace.log is filled beforehand in each case: level 0 removes it, while 1 and 2 replace its
// contents with the start line.
TEST_F(ParseCommandLineTest, TraceLevelStartsTheTraceLog)
{
    struct Case
    {
        const char* text;
        const char* trace;
    } cases[] = {{"-l0", ""}, {"-l1", "Starting Quorvik...\n"}, {"-l2", "Starting Quorvik...\n"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        WriteFile("trace.log", "old run\n");
        ParseCommandLine(c.text);
        EXPECT_EQ(ReadFile("trace.log"), c.trace);
        EXPECT_EQ(qv::FileExists("trace.log"), *c.trace != 0);
    }
}
} // namespace

namespace
{
TEST(ReadCommandLineTest, ProgramArgumentsAreWordsOfTheirOwn)
{
    // Each program argument is one word, blanks included. The empty argument produces no error.
    CCommandLineOptions options = ReadCommandLineWords({"-hMy Campaign", "", "-uJane_Doe"});
    EXPECT_TRUE(options.errors.empty());
    EXPECT_EQ(options.campaignName, "My Campaign");
    EXPECT_EQ(options.userName, "Jane Doe");
    // The same words in one text are cut at the blank: "Campaign" is a word of its own.
    CCommandLineOptions cut = ReadCommandLine("-hMy Campaign");
    EXPECT_EQ(cut.campaignName, "My");
    EXPECT_EQ(cut.notices.size(), 1u);
}
} // namespace
