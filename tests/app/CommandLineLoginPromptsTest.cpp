// The download of a join from the command line shows in a window only once it takes its time:
// a window costs the join more than a download from a host nearby takes.
#include "app/CommandLineLoginPrompts.h"
#include "platform/Clock.h"
#include "platform/sdl/Window.h"
#include "tests/app/AppFixture.h"
#include "tests/support/PinLibraries.h"

#include <cstdlib>
#include <gtest/gtest.h>

class CommandLineLoginPromptsTest : public qvtest::AppTest
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display: no window would open either way";
        // Keeps SDL's video up while the prompts' window opens and closes.
        std::string error;
        ASSERT_TRUE(anchor.Create("anchor", 32, 32, true, &error)) << error;
        qvtest::PinLoadedLibraries();
        clock.Set(1000000);
        qv::SetClock(&clock);
    }
    void TearDown() override { qv::SetClock(nullptr); }

    qv::CFakeClock clock;
    qv::Window anchor;
};

TEST_F(CommandLineLoginPromptsTest, TheDownloadShowsInAWindowOnlyOnceItTakesItsTime)
{
    CCommandLineLoginPrompts prompts;
    prompts.ReportDownload("Retrieving list of files...", 0, 0, 0);
    EXPECT_FALSE(prompts.IsWindowOpen()) << "nothing to fetch yet";
    prompts.ReportDownload("ruleset/base.xml", 0, 0, 4000);
    clock.Advance(CCommandLineLoginPrompts::kDownloadWindowAfterMs - 1);
    prompts.ReportDownload("ruleset/dice.xml", 0, 2000, 4000);
    EXPECT_FALSE(prompts.IsWindowOpen()) << "a download of a moment shows no window";
    EXPECT_FALSE(prompts.DownloadCancelled());
    clock.Advance(1);
    prompts.ReportDownload("ruleset/map.png", 0, 3000, 4000);
    EXPECT_TRUE(prompts.IsWindowOpen()) << "a download that takes its time shows";
    EXPECT_FALSE(prompts.DownloadCancelled());
}
