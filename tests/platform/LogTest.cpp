// The console log routine, the trace log and the data folder.
#include "platform/ConsoleLog.h"
#include "platform/Paths.h"
#include "platform/TraceLog.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>

namespace
{
// Console sink that keeps every line it receives with its colour and counts calls to Open, so a
// test can see whether the log routine opened the console and what it sent there.
class RecordingSink : public IConsoleSink
{
public:
    bool IsOpen() const override { return open; }
    // Open always succeeds and marks the sink open, so later messages are added as lines without a
    // second Open.
    bool Open() override
    {
        ++opened;
        open = true;
        return true;
    }
    void AddLine(const std::string& line, uint32_t colour) override { lines.push_back({line, colour}); }
    bool open = false;
    int opened = 0;
    std::vector<std::pair<std::string, uint32_t>> lines;
};
} // namespace

TEST(ConsoleLog, LinesGoToTheFileWithTimeStampsAndErrorsOpenTheConsole)
{
    qvtest::ScopedDataFolder data;
    RecordingSink sink;
    SetConsoleSink(&sink);
    // With auto-open off, a notice leaves the console closed and never reaches the sink; only the
    // two later messages end up in lines.
    LogConsoleMessage("quiet", LogRuleset, LogNotice);
    EXPECT_EQ(sink.opened, 0);
    // An error opens the console once; the warning after it goes to the already open sink, hence
    // one Open and two lines.
    LogConsoleMessage("broken", LogScript, LogError);
    LogConsoleMessage("after", LogDatabase, LogWarning);
    // The sink is cleared before the checks so no later logging reaches this object once it goes
    // out of scope.
    SetConsoleSink(nullptr);
    EXPECT_EQ(sink.opened, 1);
    ASSERT_EQ(sink.lines.size(), 2u);
    EXPECT_EQ(sink.lines[0].first, "Script Error: broken");
    EXPECT_EQ(sink.lines[0].second, 0x0000FFu);
    EXPECT_EQ(sink.lines[1].second, 0x0080FFu);

    std::string log = qvtest::ReadFile(data.Path() + "console.log");
    // Each line of the file is a bracketed stamp of digits, dots, a space and a time, then the
    // text, which group 1 captures.
    std::regex line(R"(\[\d\d\.\d\d\.\d{4} \d\d:\d\d\] (.*)\n)");
    std::vector<std::string> texts;
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        texts.push_back((*it)[1]);
    // The file holds all three messages, the notice too, whether or not the console was open.
    EXPECT_EQ(texts, (std::vector<std::string>{"Ruleset Notice: quiet", "Script Error: broken",
                                               "Database Warning: after"}));
    // After DeleteConsoleLog, reading the file gives an empty string.
    DeleteConsoleLog();
    EXPECT_EQ(qvtest::ReadFile(data.Path() + "console.log"), "");
}

TEST(ConsoleLog, AutoOpenOpensForNoticesAndLongTextIsCut)
{
    qvtest::ScopedDataFolder data;
    RecordingSink sink;
    SetConsoleSink(&sink);
    SetConsoleAutoOpen(true);
    // With auto-open on, a plain notice opens the console; the 5000-character text reaches it cut
    // to 1023 characters.
    LogConsoleMessage(std::string(5000, 'x'), LogRuntime, LogNotice);
    SetConsoleAutoOpen(false);
    SetConsoleSink(nullptr);
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_EQ(sink.lines[0].first.size(), 1023u);
}

TEST(TraceLog, WritesOnlyUpToTheLevel)
{
    qvtest::TempDir dir;
    // get_current_dir_name returns a malloc'd string, copied and freed here; the old directory is
    // restored because trace.log is written in the current one.
    char* cwd = ::get_current_dir_name();
    std::string old = cwd;
    std::free(cwd);
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    // At level 1 a level 1 line is written and a level 2 line is not; the level goes back to 0
    // before the file is read.
    TraceLevel = 1;
    TraceLine(1, "Initializing DirectX");
    TraceLine(2, "resource failure");
    TraceLevel = 0;
    EXPECT_EQ(qvtest::ReadFile(dir / "trace.log"), "Initializing DirectX\n");
    ASSERT_EQ(::chdir(old.c_str()), 0);
}

TEST(Paths, DataFolderIsNeverRootOrEmpty)
{
    ::setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
    // Empty, "/" and "//" are each refused and the folder falls back to XDG_DATA_HOME with
    // "quorvik/" added.
    for (const char* value : {"", "/", "//"})
    {
        qv::SetDataFolderPath(value);
        EXPECT_EQ(qv::DataFolderPath(), "/tmp/xdg-test/quorvik/") << value;
    }
    // A folder given without a trailing slash gets one.
    qv::SetDataFolderPath("/srv/data");
    EXPECT_EQ(qv::DataFolderPath(), "/srv/data/");
    ::setenv("XDG_DATA_HOME", "relative", 1);
    qv::SetDataFolderPath("");
    EXPECT_NE(qv::DataFolderPath(), "/");
    EXPECT_EQ(qv::DataFolderPath().front(), '/');
    ::unsetenv("XDG_DATA_HOME");
}
