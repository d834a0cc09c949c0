// The updater launcher, run as a real process from a folder of its own.
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace
{
// An install folder holding a copy of the updater and an engine script that records its
// arguments into "ran.txt".
struct InstallFolder
{
    qvtest::TempDir dir;
    InstallFolder()
    {
        std::string copy = dir / "QuorvikUpdater";
        qvtest::WriteFile(copy, qvtest::ReadFile(QV_UPDATER_BINARY));
        ::chmod(copy.c_str(), 0755);
    }
    void WriteEngine(const std::string& name, const std::string& tag)
    {
        std::string path = dir / name;
        qvtest::WriteFile(path, "#!/bin/sh\necho \"" + tag + " $*\" > \"$(dirname \"$0\")/ran.txt\"\n");
        ::chmod(path.c_str(), 0755);
    }
    std::string WaitForRun()
    {
        for (int i = 0; i < 100; ++i)
        {
            std::string text = qvtest::ReadFile(dir / "ran.txt");
            if (!text.empty())
                return text;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::string();
    }
    int Run(const std::string& args)
    {
        // From another current folder: the files beside the program count, not the current ones.
        return qvtest::RunCommand("cd / && QV_MESSAGEBOX=log " + dir / "QuorvikUpdater" + " " + args);
    }
};
} // namespace

TEST(UpdaterLauncher, SwapsInTheNewEngineAndPassesDashC)
{
    InstallFolder install;
    install.WriteEngine("UpdaterEngine.exe", "old");
    install.WriteEngine("UpdaterEngine.exe.new", "new");
    EXPECT_EQ(install.Run("-c"), 0);
    EXPECT_EQ(install.WaitForRun(), "new -c\n");
    EXPECT_FALSE(qv::FileExists(install.dir / "UpdaterEngine.exe.new"));
}

TEST(UpdaterLauncher, StartsTheExistingEngineWithoutArguments)
{
    InstallFolder install;
    install.WriteEngine("UpdaterEngine.exe", "old");
    EXPECT_EQ(install.Run(""), 0);
    EXPECT_EQ(install.WaitForRun(), "old \n");
}

TEST(UpdaterLauncher, DashCInsideALongerWordCounts)
{
    InstallFolder install;
    install.WriteEngine("UpdaterEngine.exe.new", "new");
    EXPECT_EQ(install.Run("--check"), 0);
    EXPECT_EQ(install.WaitForRun(), "new -c\n");
}

TEST(UpdaterLauncher, MissingEngineReportsTheFailureAndEndsWithZero)
{
    InstallFolder install;
    std::string out;
    EXPECT_EQ(qvtest::RunCommand("cd / && QV_MESSAGEBOX=log " + install.dir / "QuorvikUpdater", &out), 0);
    EXPECT_NE(out.find("Failed to run the Quorvik Updater"), std::string::npos) << out;
}
