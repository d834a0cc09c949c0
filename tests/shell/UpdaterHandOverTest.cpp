// The hand-over to the updater launcher, with the real programs in a folder of their own.
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace
{
// Copies a program's bytes and makes the copy executable for all (0755).
void CopyProgram(const std::string& from, const std::string& to)
{
    qvtest::WriteFile(to, qvtest::ReadFile(from));
    ::chmod(to.c_str(), 0755);
}
} // namespace

TEST(UpdaterHandOver, NewEngineMakesQuorvikStartTheUpdaterAndExit)
{
    qvtest::TempDir dir;
    CopyProgram(qvtest::BinaryDir() + "app/Quorvik", dir / "Quorvik");
    CopyProgram(qvtest::BinaryDir() + "UpdaterLauncher/QuorvikUpdater", dir / "QuorvikUpdater");
    // A shell script standing in for a newly delivered engine. It writes its arguments to
    // engine-ran.txt next to itself.
    qvtest::WriteFile(dir / "UpdaterEngine.exe.new",
                      "#!/bin/sh\necho \"$*\" > \"$(dirname \"$0\")/engine-ran.txt\"\n");
    ::chmod((dir / "UpdaterEngine.exe.new").c_str(), 0755);

    std::string out;
    // Runs from /, with message boxes logged to the output and the data and config folders inside
    // the temp folder.
    int status = qvtest::RunCommand("cd / && QV_MESSAGEBOX=log XDG_DATA_HOME=" + dir / "data" +
                                        " XDG_CONFIG_HOME=" + dir / "config " + dir / "Quorvik",
                                    &out);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Updater Executable Updated"), std::string::npos) << out;
    // That text must be missing, which shows the program stopped after the hand-over instead of
    // carrying on.
    EXPECT_EQ(out.find("not built yet"), std::string::npos) << "the program went on: " << out;

    std::string ran;
    // The engine is started after the program has already exited, so the test polls for its file
    // for up to 60 seconds, checking every 50 ms.
    qvtest::WaitUntil(
        [&]
        {
            ran = qvtest::ReadFile(dir / "engine-ran.txt");
            return !ran.empty();
        },
        std::chrono::seconds(60), std::chrono::milliseconds(50));
    // The engine was started with the single argument -c.
    EXPECT_EQ(ran, "-c\n");
    // The new engine file was renamed into place, and no .new copy remains.
    EXPECT_TRUE(qv::FileExists(dir / "UpdaterEngine.exe"));
    EXPECT_FALSE(qv::FileExists(dir / "UpdaterEngine.exe.new"));
}
