// The file helpers and the path guard.
#include "platform/Files.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qv;

// Each name is resolved under "/r"; cases with a path expect exactly that result, and nullptr
// expects refusal. Backslashes, "./" and doubled slashes fold into single forward slashes, and a
// colon inside a later component is kept. "..." is an ordinary name, while empty names, dots,
// escapes above the root, absolute or drive forms, NUL or control bytes and a 300-character name
// are refused.
TEST(ResolveUnder, RefusesNamesThatLeaveTheRoot)
{
    struct Case
    {
        std::string name;
        const char* expected; // nullptr: refused
    } cases[] = {
        {"a.xml", "/r/a.xml"},
        {"sub/a.xml", "/r/sub/a.xml"},
        {"sub\\a.xml", "/r/sub/a.xml"},
        {"./sub//a.xml", "/r/sub/a.xml"},
        {"..", nullptr},
        {"../a", nullptr},
        {"sub/../../a", nullptr},
        {"sub\\..\\a", nullptr},
        {"/etc/passwd", nullptr},
        {"\\etc\\passwd", nullptr},
        {"C:\\x", nullptr},
        {"./C:/x", nullptr},
        {"images/level:1.png", "/r/images/level:1.png"},
        {"", nullptr},
        {".", nullptr},
        {std::string("a\0b", 3), nullptr},
        {"a\x01" "b", nullptr},
        {std::string(300, 'a'), nullptr},
        {"...", "/r/..."},
    };
    for (const Case& c : cases)
    {
        auto result = ResolveUnder("/r", c.name);
        if (c.expected)
        {
            // ASSERT ends the test at the first missing result, so *result is never read from an
            // empty optional.
            ASSERT_TRUE(result.has_value()) << c.name;
            EXPECT_EQ(*result, c.expected) << c.name;
        }
        else
            EXPECT_FALSE(result.has_value()) << c.name;
    }
}

TEST(SinglePathComponent, Table)
{
    EXPECT_TRUE(IsSinglePathComponent("My Campaign"));
    EXPECT_TRUE(IsSinglePathComponent("a.b"));
    // Each refused word is printed with its failure.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "C:", "tab\there"})
        EXPECT_FALSE(IsSinglePathComponent(bad)) << bad;
    // A 260-character name is refused as well.
    EXPECT_FALSE(IsSinglePathComponent(std::string(260, 'x')));
}

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemporary)
{
    qvtest::TempDir dir;
    std::string path = dir / "f.txt";
    ASSERT_TRUE(WriteFileAtomic(path, "first"));
    // The second write replaces the whole first content and sets mode 0600.
    ASSERT_TRUE(WriteFileAtomic(path, "second", 0600));
    EXPECT_EQ(*ReadWholeFile(path), "second");
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the permission bits are compared.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The folder lists only f.txt, so no temporary file is left beside it.
    EXPECT_EQ(ListFolder(dir.Path()), std::vector<std::string>{"f.txt"});
    // A folder that does not exist: failure, reported.
    EXPECT_FALSE(WriteFileAtomic(dir / "missing/f.txt", "x"));
}

TEST(Files, ListingIsSortedAndSkipsSymbolicLinks)
{
    qvtest::TempDir dir;
    qvtest::WriteFile(dir / "b.txt", "b");
    qvtest::WriteFile(dir / "a.txt", "a");
    qvtest::WriteFile(dir / "C/x", "x");
    ASSERT_EQ(::symlink("/etc", (dir / "link").c_str()), 0);
    // The listing is in byte order, so uppercase "C" comes before "a.txt". The link to /etc is
    // left out, and a folder that does not exist lists as empty.
    EXPECT_EQ(ListFolder(dir.Path()), (std::vector<std::string>{"C", "a.txt", "b.txt"}));
    EXPECT_EQ(ListFolder(dir.Path(), ListKind::Files), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(ListFolder(dir.Path(), ListKind::Folders), (std::vector<std::string>{"C"}));
    EXPECT_TRUE(ListFolder(dir / "none").empty());
}

TEST(Files, CaseInsensitiveFallbackFindsWindowsNames)
{
    qvtest::TempDir dir;
    qvtest::WriteFile(dir / "Graphics/Frames/Desktop.PNG", "x");
    // The lower-case name matches each component regardless of case, and the result is the path as
    // stored on disk.
    auto found = FindFileCaseInsensitive(dir.Path(), "graphics/frames/desktop.png");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, dir / "Graphics/Frames/Desktop.PNG");
    EXPECT_FALSE(FindFileCaseInsensitive(dir.Path(), "graphics/none.png"));
}

TEST(Files, ReadWholeFileOfMissingOrFolderIsNothing)
{
    qvtest::TempDir dir;
    EXPECT_FALSE(ReadWholeFile(dir / "none"));
    // A folder reads as nothing, like a missing file, while binary content with a NUL and a 0xff
    // byte comes back unchanged.
    EXPECT_FALSE(ReadWholeFile(dir.Path()));
    std::string binary("a\0b\xff", 4);
    qvtest::WriteFile(dir / "bin", binary);
    EXPECT_EQ(*ReadWholeFile(dir / "bin"), binary);
}
