// The data folder from the settings, per case.
#include "app/DataFolder.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>

// With XDG_DATA_HOME pointing into a temp folder, a missing, empty, root or relative DataDir all
// fall back to xdg/quorvik/ there. An absolute folder gains a trailing slash, one that already has
// it is kept, and a backslashed path turns into slashes. Every accepted folder gets campaigns and
// usersettings subfolders.
TEST(DataFolder, SettingCases)
{
    qvtest::TempDir dir;
    ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    const std::string fallback = dir / "xdg/quorvik/";
    struct Case
    {
        const char* value; // nullptr: no value at all
        std::string expected;
    } cases[] = {
        {nullptr, fallback},
        {"", fallback},
        {"/", fallback},
        {"relative/folder", fallback},
    };
    std::string custom = dir / "custom";
    std::string customSlash = dir / "slashed/";
    for (const Case& c : cases)
    {
        qv::CMemorySettings settings;
        // In-memory settings for this case only, removed afterwards so the next case starts
        // without a value.
        qv::SetSettingsStore(&settings);
        if (c.value)
            settings.SetString("Software\\Quorvik\\2.0", "DataDir", c.value);
        EXPECT_EQ(InitializeDataFolder(), c.expected) << (c.value ? c.value : "(none)");
        qv::SetSettingsStore(nullptr);
    }
    for (auto [value, expected] : {std::pair{custom, custom + "/"}, std::pair{customSlash, customSlash},
                                   std::pair{dir.Path() + "win\\data\\", dir / "win/data/"}})
    {
        qv::CMemorySettings settings;
        qv::SetSettingsStore(&settings);
        settings.SetString("Software\\Quorvik\\2.0", "DataDir", value);
        EXPECT_EQ(InitializeDataFolder(), expected) << value;
        EXPECT_TRUE(qv::FolderExists(expected + "campaigns"));
        EXPECT_TRUE(qv::FolderExists(expected + "usersettings"));
        qv::SetSettingsStore(nullptr);
    }
    // Clears the stored data folder path so later tests do not inherit it.
    qv::SetDataFolderPath("");
    ::unsetenv("XDG_DATA_HOME");
}
