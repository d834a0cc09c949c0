// Copies kept aside: beside the file, never over another file, the bytes unchanged.
#include "platform/KeptAsideFile.h"
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

TEST(KeptAsideFile, CopiesBesideTheFileUnderNamesNoCopyReuses)
{
    qvtest::TempDir dir;
    std::string bytes("<root>\r\n\xe9\0tail", 15);
    qvtest::WriteFile(dir / "db.xml", bytes);
    std::set<std::string> names;
    // More copies than fit in one second: each gets a name of its own.
    for (int i = 0; i < 5; ++i)
    {
        std::optional<std::string> kept = qv::KeepFileAside(dir / "db.xml");
        ASSERT_TRUE(kept);
        EXPECT_EQ(qvtest::ReadFile(*kept), bytes);
        names.insert(*kept);
    }
    EXPECT_EQ(names.size(), 5u);
    const std::regex form(R"(db\.kept-\d{8}-\d{6}(-\d+)?\.xml)");
    for (const std::string& name : qv::ListFolder(dir.Path(), qv::ListKind::Files))
        if (name != "db.xml")
        {
            EXPECT_TRUE(std::regex_match(name, form)) << name;
            EXPECT_TRUE(names.count(dir / name)) << name;
        }
    EXPECT_EQ(qv::ListFolder(dir.Path(), qv::ListKind::Files).size(), 6u); // no temporary left
    EXPECT_EQ(qvtest::ReadFile(dir / "db.xml"), bytes);

    // Given bytes, a name without extension; a file that cannot be read or a missing folder.
    std::optional<std::string> kept = qv::KeepFileAside(dir / "Registry", "{ broken");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(std::regex_match(kept->substr(dir.Path().size()), std::regex(R"(Registry\.kept-[-\d]+)")));
    EXPECT_EQ(qvtest::ReadFile(*kept), "{ broken");
    EXPECT_FALSE(qv::KeepFileAside(dir / "missing.xml"));
    EXPECT_FALSE(qv::KeepFileAside(dir / "no/such/folder/db.xml", "x"));
}
