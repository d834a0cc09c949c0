// Starting another program without a shell, and ending this one at once.
#include "platform/Process.h"
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

TEST(Process, StartsByAbsolutePathWithArgumentsTakenLiterally)
{
    qvtest::TempDir dir;
    std::string script = dir / "record.sh";
    // The script writes each argument it got, each followed by '|', into args.txt beside itself,
    // so the test sees exactly what arrived.
    qvtest::WriteFile(script, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n");
    ::chmod(script.c_str(), 0755);
    // Shell characters in an argument stay text.
    ASSERT_TRUE(qv::StartProgram(script, {"-c", "a b; touch pwned"}));
    std::string args;
    // The program runs on its own; the file is polled for up to 60 seconds until it has content.
    qvtest::WaitUntil(
        [&]
        {
            args = qvtest::ReadFile(dir / "args.txt");
            return !args.empty();
        },
        std::chrono::seconds(60));
    EXPECT_EQ(args, "-c|a b; touch pwned|");
    // No file named pwned means the ';' and touch were never run by a shell.
    EXPECT_FALSE(qvtest::ReadFile(dir / "pwned").size());
    // A relative path and a missing file are both refused.
    EXPECT_FALSE(qv::StartProgram("relative/program", {}));
    EXPECT_FALSE(qv::StartProgram(dir / "missing", {}));
}

TEST(Process, EndingAtOnceSkipsTheExitWorkAndKeepsTheCode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    qvtest::TempDir dir;
    // Static so the capture-less lambda given to atexit can reach it.
    static std::string marker;
    marker = dir / "exit-work-ran";
    auto end = []
    {
        std::atexit([] { qvtest::WriteFile(marker, "saved"); });
        std::fputs("said before the end\n", stderr);
        qv::EndProcessNow(-1);
    };
    // -1 shows up as exit code 255; the text written before must appear, and the atexit handler
    // must not run, so no marker file exists.
    EXPECT_EXIT(end(), testing::ExitedWithCode(255), "said before the end");
    EXPECT_FALSE(qv::FileExists(marker));
}
