// The real program hosts a campaign on "Starter" from its command line: the first run makes
// the campaign's database, the next one opens it again and keeps what it holds.
#include "AppFixture.h"

#include "platform/Files.h"
#include "platform/net/NetListener.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace qvtest;

namespace
{
class QuorvikHostTest : public ::testing::Test
{
protected:
    // Starts the program in its own folders, waits until it runs, asks it to end as a
    // system shutdown would, and returns its exit status (-1 when it never came up).
    int RunProgram(const std::string& arguments, std::string& trace)
    {
        qv::RemoveFile(m_dir / "trace.log");
        pid_t child = ::fork();
        if (child == 0)
        {
            if (::chdir(m_dir.Path().c_str()) != 0)
                ::_exit(127);
            ::setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
            ::setenv("QV_MESSAGEBOX", "log", 1);
            // The graphics driver unloads with blocks the leak check cannot name; the
            // program's own leaks are the unit tests' concern.
            ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
            std::string program = BinaryDir() + "app/Quorvik";
            std::string port = "-p" + std::to_string(qvtest::FreeListeningPort());
            ::execl(program.c_str(), "Quorvik", "-hMy_Campaign", "-uGM", "-l1", port.c_str(),
                    arguments.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        bool running = false, ended = false;
        int status = 0;
        qvtest::WaitUntil(
            [&]
            {
                trace = ReadFile(m_dir / "trace.log");
                running = trace.find("Initialization OK, running UI") != std::string::npos;
                ended = ::waitpid(child, &status, WNOHANG) == child;
                return running || ended;
            },
            std::chrono::seconds(300), std::chrono::milliseconds(50));
        if (ended)
            return running ? (WIFEXITED(status) ? WEXITSTATUS(status) : -1) : -1;
        ::kill(child, running ? SIGTERM : SIGKILL);
        if (qvtest::WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(120),
                              std::chrono::milliseconds(50)))
            return running && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    std::string Data(const std::string& name) const { return m_dir / ("data/quorvik/" + name); }

    TempDir m_dir;
};

TEST_F(QuorvikHostTest, HostsStarterFromTheCommandLine)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display";
    qv::CopyTree(BinaryDir() + "data/rulesets/Starter", Data("rulesets/Starter"));

    // First run: the campaign is made on the one installed ruleset.
    std::string trace;
    ASSERT_EQ(RunProgram("-f", trace), 0) << trace;
    EXPECT_NE(trace.find("Created campaign My Campaign on ruleset Starter"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Starting host"), std::string::npos) << trace;
    EXPECT_NE(ReadFile(Data("campaigns/My Campaign/campaign.xml")).find("<ruleset name=\"Starter\""),
              std::string::npos);
    ASSERT_TRUE(qv::FileExists(Data("campaigns/My Campaign/db.xml")));
    EXPECT_FALSE(qv::FileExists(Data("campaigns/My Campaign/db.restore.xml")));

    // Data the table made last time: the next run loads it and saves it back.
    std::string database = ReadFile(Data("campaigns/My Campaign/db.xml"));
    size_t end = database.rfind("</root>");
    ASSERT_NE(end, std::string::npos) << database;
    database.insert(
        end, "\t<notes>\r\n\t\t<first type=\"string\">The party met at the inn.</first>\r\n\t</notes>\r\n");
    WriteFile(Data("campaigns/My Campaign/db.xml"), database);

    ASSERT_EQ(RunProgram("-f", trace), 0) << trace;
    EXPECT_NE(ReadFile(Data("campaigns/My Campaign/db.xml")).find("The party met at the inn."),
              std::string::npos);
    EXPECT_FALSE(qv::FileExists(Data("campaigns/My Campaign/db.restore.xml")));
}

TEST_F(QuorvikHostTest, ACampaignThatDoesNotOpenEndsTheProgramWithAnError)
{
    // Two rulesets and no campaign: which one a new campaign should use is not clear, so
    // the program ends before any window, with a failure status.
    qv::CopyTree(BinaryDir() + "data/rulesets/Starter", Data("rulesets/Starter"));
    qv::CopyTree(BinaryDir() + "data/rulesets/Starter", Data("rulesets/Other"));
    pid_t child = ::fork();
    if (child == 0)
    {
        if (::chdir(m_dir.Path().c_str()) != 0)
            ::_exit(127);
        ::setenv("XDG_DATA_HOME", (m_dir / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
        ::setenv("QV_MESSAGEBOX", "log", 1);
        std::string program = BinaryDir() + "app/Quorvik";
        ::execl(program.c_str(), "Quorvik", "-hNowhere", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    qvtest::WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, std::chrono::seconds(120),
                      std::chrono::milliseconds(50));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_FALSE(qv::FolderExists(Data("campaigns/Nowhere")));
}
} // namespace
