// The settings store in place of the registry.
#include "platform/Files.h"
#include "platform/Settings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace qv;

// Key paths and value names match without case; a value stored as a string is not returned by
// GetDword.
TEST(Settings, KeysAndNamesIgnoreCaseAndTypesStaySeparate)
{
    CMemorySettings s;
    ASSERT_TRUE(s.SetString("Software\\Quorvik\\2.0", "DataDir", "/data/"));
    ASSERT_TRUE(s.SetDword("Software\\Quorvik\\2.0", "DiceColor", 0xFF00FF00u));
    EXPECT_EQ(s.GetString("software\\quorvik\\2.0", "datadir").value_or(""), "/data/");
    EXPECT_EQ(s.GetDword("Software\\Quorvik\\2.0", "DiceColor").value_or(0), 0xFF00FF00u);
    EXPECT_FALSE(s.GetDword("Software\\Quorvik\\2.0", "DataDir"));
    EXPECT_FALSE(s.GetString("Software\\Quorvik\\2.0", "Missing"));
    // A string one character longer than kMaxStringValue is refused.
    EXPECT_FALSE(s.SetString("Software\\Quorvik\\2.0", "Big", std::string(ISettingsStore::kMaxStringValue + 1, 'x')));
}

TEST(Settings, SubKeysAndDeletion)
{
    CMemorySettings s;
    s.SetString("Software\\Quorvik\\2.0\\History", "0", "one");
    s.SetString("Software\\Quorvik\\Rulesets\\Starter", "Path", "/x");
    s.SetString("Software\\Quorvik\\Rulesets\\Other", "Path", "/y");
    // Only direct children are listed: under Software\Quorvik come 2.0 and Rulesets, not History
    // or Starter.
    EXPECT_EQ(s.SubKeys("Software\\Quorvik\\Rulesets"), (std::vector<std::string>{"Other", "Starter"}));
    EXPECT_EQ(s.SubKeys("Software\\Quorvik"), (std::vector<std::string>{"2.0", "Rulesets"}));
    // Deleting a key takes its subkeys with it and leaves sibling keys alone.
    EXPECT_TRUE(s.DeleteKey("Software\\Quorvik\\Rulesets"));
    EXPECT_TRUE(s.SubKeys("Software\\Quorvik\\Rulesets").empty());
    EXPECT_EQ(s.GetString("Software\\Quorvik\\2.0\\History", "0").value_or(""), "one");
}

TEST(Settings, FileRoundTripIsPrivateAndKeepsAwkwardText)
{
    qvtest::TempDir dir;
    // The quorvik folder does not exist yet; the store must create it for the stat below to
    // succeed.
    std::string path = dir / "quorvik/settings.xml";
    // Leading and trailing blanks, XML special characters, a non-ASCII byte, a tab and a line feed
    // must all survive saving and loading.
    std::string awkward = "  <\"&'>\xe9\ttab\nline  ";
    {
        // The first store is gone before the file is checked, so the second store reads the values
        // from the file.
        CFileSettings s(path);
        ASSERT_TRUE(s.SetString("Software\\Quorvik\\2.0", "LastUsername", awkward));
        ASSERT_TRUE(s.SetDword("Software\\Quorvik\\2.0", "UpdateCheck", 42));
    }
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the owner may read and write the file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    CFileSettings again(path);
    EXPECT_EQ(again.GetString("Software\\Quorvik\\2.0", "LastUsername").value_or(""), awkward);
    EXPECT_EQ(again.GetDword("Software\\Quorvik\\2.0", "UpdateCheck").value_or(0), 42u);
}

TEST(Settings, BrokenFileStartsEmpty)
{
    qvtest::TempDir dir;
    // A truncated XML file leaves the store empty instead of failing.
    qvtest::WriteFile(dir / "settings.xml", "<settings><key");
    CFileSettings s(dir / "settings.xml");
    EXPECT_TRUE(s.SubKeys("Software").empty());
}
