// Starting another program without a shell.
#include "platform/Process.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

TEST(Process, StartsByAbsolutePathWithArgumentsTakenLiterally)
{
    qvtest::TempDir dir;
    std::string script = dir / "record.sh";
    qvtest::WriteFile(script, "#!/bin/sh\nprintf '%s|' \"$@\" > \"$(dirname \"$0\")/args.txt\"\n");
    ::chmod(script.c_str(), 0755);
    // Shell characters in an argument stay text.
    ASSERT_TRUE(qv::StartProgram(script, {"-c", "a b; touch pwned"}));
    std::string args;
    for (int i = 0; i < 100 && args.empty(); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        args = qvtest::ReadFile(dir / "args.txt");
    }
    EXPECT_EQ(args, "-c|a b; touch pwned|");
    EXPECT_FALSE(qvtest::ReadFile(dir / "pwned").size());
    EXPECT_FALSE(qv::StartProgram("relative/program", {}));
    EXPECT_FALSE(qv::StartProgram(dir / "missing", {}));
}
