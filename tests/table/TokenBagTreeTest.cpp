// The token bag's tree: filing prototypes by their bag paths, the layout file written and read
// back, malformed layout lines, pictures that arrive later and deleted bags.
#include "tests/table/TableFixture.h"

#include "database/DataFileContext.h"
#include "platform/Files.h"
#include "table/TokenBagLayoutFile.h"
#include "table/TokenBagLayoutLine.h"
#include "table/TokenBagTree.h"

#include <set>

using namespace tabletest;

namespace
{
class TokenBagTreeTest : public TableTest
{
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        CDataFileContext context;
        context.campaignFolder = "Camp";
        SetDataFileContext(context);
        Add("tokens/orc.png", "", 0, 20, 10);
        Add("tokens/beasts/wolf.png", "beasts", 0, 200, 50);
        Add("tokens/beasts/bear.png", "beasts", 0, 30, 30);
        Add("tokens/host/lich.png", "host", 1, 30, 30);
        tree.SetArea(400, 300);
        tree.SetCell(100, 100);
        tree.SetBagIcon(32, 32);
        tree.Random().seed(7);
    }
    void TearDown() override
    {
        tree.Clear();
        prototypes.Clear();
        SetDataFileContext(CDataFileContext());
        TableTest::TearDown();
    }
    CTokenPrototype* Add(const std::string& name, const std::string& path, int kind, int width, int height)
    {
        auto made = std::make_unique<CTokenPrototype>(name, kind, path, "tokens", name);
        std::string png = Png(width, height);
        EXPECT_EQ(made->LoadBitmapFromMemory(png.data(), png.size()), 0);
        return RegisterTokenPrototype(prototypes, std::move(made));
    }
    CTokenPrototype* P(const std::string& name) { return FindTokenPrototype(prototypes, name); }
    BagEntry& Bag(BagEntry& in, const std::string& name)
    {
        for (auto& entry : in.entries)
            if (entry->bag && entry->name == name)
                return *entry;
        ADD_FAILURE() << "no bag " << name;
        return in;
    }
    BagEntry& Token(BagEntry& in, const std::string& name)
    {
        for (auto& entry : in.entries)
            if (!entry->bag && entry->prototype->Name() == name)
                return *entry;
        ADD_FAILURE() << "no token " << name;
        return in;
    }
    // Every entry as "bag path|token name@x,y", whatever the drawing order.
    static void Describe(const BagEntry& bag, std::multiset<std::string>& out)
    {
        for (const auto& entry : bag.entries)
        {
            std::string where = CTokenBagTree::PathOf(entry->bag ? *entry : bag);
            out.insert(where + "|" + (entry->bag ? "" : entry->prototype->Name()) + "@" +
                       std::to_string(entry->x) + "," + std::to_string(entry->y));
            if (entry->bag)
                Describe(*entry, out);
        }
    }
    std::multiset<std::string> Describe()
    {
        std::multiset<std::string> out;
        Describe(tree.Root(), out);
        return out;
    }
    static std::multiset<std::string> Lines(const std::string& text)
    {
        std::multiset<std::string> lines;
        for (size_t start = 0, end; start < text.size(); start = end + 1)
            lines.insert(text.substr(start, (end = text.find('\n', start)) - start));
        return lines;
    }
    std::string LayoutPath() { return state.data.Path() + "campaigns/Camp/usersettings/tokens_GM"; }

    CAssetMap prototypes;
    CTokenBagTree tree;
};
} // namespace

// Two custom bags, one inside the other, are named in writing order; each bag's line comes
// before its contents; the stored file reads back into the same bags and places.
TEST_F(TokenBagTreeTest, LayoutFileIsWrittenByteForByteAndReadsBack)
{
    // A player's program: the host's own picture stays out.
    tree.Load(prototypes, "", true);
    BagEntry& root = tree.Root();
    BagEntry& beasts = Bag(root, "beasts");
    BagEntry& outer = CTokenBagTree::Append(root, std::make_unique<BagEntry>());
    outer.bag = outer.custom = true;
    BagEntry& inner = CTokenBagTree::Append(outer, std::make_unique<BagEntry>());
    inner.bag = inner.custom = true;
    BagEntry& wolf =
        CTokenBagTree::Append(inner, CTokenBagTree::Detach(Token(beasts, "tokens/beasts/wolf.png")));
    Token(root, "tokens/orc.png").x = 5, Token(root, "tokens/orc.png").y = 6;
    beasts.x = 10, beasts.y = 20;
    Token(beasts, "tokens/beasts/bear.png").x = 1, Token(beasts, "tokens/beasts/bear.png").y = 2;
    outer.x = 40, outer.y = 50;
    inner.x = 7, inner.y = 8;
    wolf.x = -3, wolf.y = 4;

    const std::string expected = "tokens/orc.png::5:6\n"
                                 ":beasts:10:20\n"
                                 "tokens/beasts/bear.png:beasts:1:2\n"
                                 ":*custom0:40:50\n"
                                 ":*custom0/*custom1:7:8\n"
                                 "tokens/beasts/wolf.png:*custom0/*custom1:-3:4\n";
    ASSERT_TRUE(SaveTokenBagLayout("GM", tree.Write()));
    EXPECT_EQ(qvtest::ReadFile(LayoutPath()), expected);
    EXPECT_EQ(outer.name, "*custom0");
    EXPECT_EQ(inner.name, "*custom1");
    // No temporary file is left beside it.
    EXPECT_EQ(qv::ListFolder(state.data.Path() + "campaigns/Camp/usersettings"),
              std::vector<std::string>{"tokens_GM"});

    const std::multiset<std::string> before = Describe();
    CTokenBagTree again;
    again.SetArea(400, 300);
    again.SetBagIcon(32, 32);
    again.Load(prototypes, ReadTokenBagLayout("GM"), true);
    std::multiset<std::string> after;
    Describe(again.Root(), after);
    EXPECT_EQ(after, before);
    EXPECT_TRUE(Bag(Bag(again.Root(), "*custom0"), "*custom1").custom);
    // Saving again gives the same lines (the custom bags sort first when read).
    EXPECT_EQ(Lines(again.Write()), Lines(expected));
    again.Clear();
}

// Lines that are too long, lack fields or carry garbage are read safely; entries that get no
// place from the file go to 0 in an area too small to choose from.
TEST_F(TokenBagTreeTest, MalformedLayoutLinesAreReadSafely)
{
    struct Case
    {
        const char* what;
        std::string layout;
        std::multiset<std::string> tree;
    };
    const std::string longName(300, 'n');
    const std::multiset<std::string> plain = {"|tokens/orc.png@0,0", "beasts|@0,0",
                                              "beasts|tokens/beasts/bear.png@0,0",
                                              "beasts|tokens/beasts/wolf.png@0,0"};
    const std::vector<Case> cases = {
        {"empty", "", plain},
        {"no colon, blank lines", "garbage\n\n   \n\t\n", plain},
        {"too long a line", "tokens/orc.png::5:6" + std::string(1100, '0') + "\n", plain},
        {"too long a name", longName + "::1:1\n:" + longName + ":1:1\n", plain},
        {"no position",
         "tokens/orc.png:beasts\n",
         {"beasts|@0,0", "beasts|tokens/orc.png@0,0", "beasts|tokens/beasts/bear.png@0,0",
          "beasts|tokens/beasts/wolf.png@0,0"}},
        {"garbage position", "tokens/orc.png::x:9\ntokens/beasts/bear.png:beasts:3\n", plain},
        {"blanks, tabs and CRLF",
         "  \ttokens/orc.png::5:6\r\n",
         {"|tokens/orc.png@5,6", "beasts|@0,0", "beasts|tokens/beasts/bear.png@0,0",
          "beasts|tokens/beasts/wolf.png@0,0"}},
        {"bag of no source, unknown token", ":nowhere:1:1\ntokens/ghost.png:beasts:2:2\n", plain},
        {"custom bag in a folder bag without a token",
         ":*a:1:1\n:beasts/*b:2:2\n",
         {"|tokens/orc.png@0,0", "beasts|@0,0", "beasts|tokens/beasts/bear.png@0,0",
          "beasts|tokens/beasts/wolf.png@0,0", "*a|@1,1"}},
    };
    tree.SetArea(10, 10); // smaller than every entry
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (const char* name : {"tokens/orc.png", "tokens/beasts/wolf.png", "tokens/beasts/bear.png"})
            P(name)->SetBagPath(P(name)->SourceBagPath());
        tree.Load(prototypes, c.layout, true);
        EXPECT_EQ(Describe(), c.tree);
    }
}

// The host files every picture that is not hidden; a picture that arrives while the bag is
// open is filed once, in its bag (a player's program only those offered to users); a removed
// one leaves every bag.
TEST_F(TokenBagTreeTest, PicturesArrivingLaterAreFiledOnce)
{
    P("tokens/host/lich.png")->SetHidden(true);
    Add("tokens/host/lich2.png", "host", 1, 10, 10);
    tree.Load(prototypes, "", false);
    EXPECT_EQ(Describe().size(), 6u); // orc, beasts, bear, wolf, host, lich2

    CTokenPrototype* late = Add("tokens/beasts/cubs/cub.png", "beasts/cubs", 0, 10, 10);
    tree.AddPrototype(late, false);
    tree.AddPrototype(late, false);
    tree.AddPrototype(P("tokens/orc.png"), false);
    tree.AddPrototype(P("tokens/host/lich.png"), false); // hidden
    std::multiset<std::string> filed = Describe();
    EXPECT_EQ(filed.size(), 8u);
    EXPECT_EQ(Bag(Bag(tree.Root(), "beasts"), "cubs").entries.size(), 1u);

    // A module's picture (the host's own) arriving while the bag is open: the host files it as
    // it would at opening, a player's program does not.
    CTokenPrototype* module = Add("tokens/crypt/ghoul.png@Crypt", "crypt", 1, 10, 10);
    tree.AddPrototype(module, true);
    EXPECT_EQ(Describe().size(), 8u);
    tree.AddPrototype(module, false);
    EXPECT_EQ(Bag(tree.Root(), "crypt").entries.size(), 1u);

    tree.RemovePrototype(late);
    EXPECT_TRUE(Bag(Bag(tree.Root(), "beasts"), "cubs").entries.empty());
}

// Deleting a custom bag sends its tokens back to their source bags at their places and drops
// the bags inside it.
TEST_F(TokenBagTreeTest, DeletedBagSendsTokensHome)
{
    tree.Load(prototypes, "", false);
    BagEntry& outer = CTokenBagTree::Append(tree.Root(), std::make_unique<BagEntry>());
    outer.bag = outer.custom = true;
    BagEntry& inner = CTokenBagTree::Append(outer, std::make_unique<BagEntry>());
    inner.bag = inner.custom = true;
    BagEntry& wolf = CTokenBagTree::Append(
        inner, CTokenBagTree::Detach(Token(Bag(tree.Root(), "beasts"), "tokens/beasts/wolf.png")));
    wolf.x = 11, wolf.y = 12;
    std::vector<BagEntry*> dropped;
    tree.RestoreTokens(outer, [&](BagEntry* bag) { dropped.push_back(bag); });
    EXPECT_EQ(dropped, std::vector<BagEntry*>{&inner});
    EXPECT_TRUE(outer.entries.empty());
    EXPECT_EQ(Token(Bag(tree.Root(), "beasts"), "tokens/beasts/wolf.png").x, 11);
    EXPECT_EQ(P("tokens/beasts/wolf.png")->BagPath(), "beasts");
}

// Names that would break a line are left out with a warning; the user name passes the path
// guard; a store that fails is logged and the old file is kept.
TEST_F(TokenBagTreeTest, LayoutFileRefusesWhatWouldBreakIt)
{
    tree.Load(prototypes, "", false);
    BagEntry& odd = CTokenBagTree::Append(tree.Root(), std::make_unique<BagEntry>());
    odd.bag = true;
    odd.name = "bad\nname";
    CTokenBagTree::Append(odd, CTokenBagTree::Detach(Token(tree.Root(), "tokens/orc.png")));
    CTokenPrototype* colon = Add("tokens/a:b.png", "", 0, 5, 5);
    tree.AddPrototype(colon, false);
    std::string text = tree.Write();
    EXPECT_EQ(text.find("bad"), std::string::npos);
    EXPECT_EQ(text.find("orc"), std::string::npos);
    EXPECT_EQ(text.find("a:b"), std::string::npos);
    EXPECT_TRUE(state.log.Contains("left out"));

    EXPECT_FALSE(SaveTokenBagLayout("../../evil", "x"));
    EXPECT_FALSE(TokenBagLayoutFileName("a/b"));
    EXPECT_FALSE(qv::FileExists(state.data.Path() + "evil"));

    // A folder where the file should be: the store fails, is logged and leaves nothing behind.
    qvtest::WriteFile(LayoutPath() + "/kept", "x");
    EXPECT_FALSE(SaveTokenBagLayout("GM", "new\n"));
    EXPECT_TRUE(state.log.Contains("Could not save the token bag layout"));
    EXPECT_EQ(qv::ListFolder(state.data.Path() + "campaigns/Camp/usersettings"),
              std::vector<std::string>{"tokens_GM"});
}

// A picture larger than a cell is scaled by the smaller ratio; one that fits is not.
TEST(TokenBagScale, LargePicturesShrinkToTheCell)
{
    struct Case
    {
        int width, height, cellWidth, cellHeight;
        float scale;
    } cases[] = {{200, 50, 100, 100, 0.5f},
                 {80, 40, 40, 40, 0.5f},
                 {100, 100, 100, 100, 1.0f},
                 {50, 300, 100, 100, 1.0f / 3.0f},
                 {10, 10, 100, 100, 1.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(TokenBagScale(c.width, c.height, c.cellWidth, c.cellHeight), c.scale)
            << c.width << "x" << c.height;
}

// Folder bags by name, custom bags, then tokens by file name, each centred in its cell; a
// column ends when the next cell would not fit twice, and a full area starts a pass half a
// cell further in.
TEST_F(TokenBagTreeTest, ArrangeFillsColumnsThenPasses)
{
    struct Case
    {
        int width, height;
        std::multiset<std::string> tree;
    } cases[] = {
        {300, 250, {"beasts|@34,34", "*custom0|@34,134", "|tokens/orc.png@140,45"}},
        {150, 250, {"beasts|@34,34", "*custom0|@34,134", "|tokens/orc.png@90,95"}},
    };
    for (const Case& c : cases)
    {
        tree.Load(prototypes, "", true);
        BagEntry& custom = CTokenBagTree::Append(tree.Root(), std::make_unique<BagEntry>());
        custom.bag = custom.custom = true;
        custom.name = "*custom0";
        tree.SetArea(c.width, c.height);
        tree.Arrange(tree.Root());
        std::multiset<std::string> top;
        for (const auto& entry : tree.Root().entries)
            top.insert(CTokenBagTree::PathOf(entry->bag ? *entry : tree.Root()) + "|" +
                       (entry->bag ? "" : entry->prototype->Name()) + "@" + std::to_string(entry->x) + "," +
                       std::to_string(entry->y));
        EXPECT_EQ(top, c.tree) << c.width;
        // The drawing order stays as it was.
        EXPECT_EQ(tree.Root().entries.back().get(), &custom);
    }
    // A picture of 200 x 50 is shown at 100 x 25, centred in its cell.
    tree.SetArea(300, 250);
    BagEntry& beasts = Bag(tree.Root(), "beasts");
    tree.Arrange(beasts);
    EXPECT_EQ(Token(beasts, "tokens/beasts/wolf.png").x, 0);
    EXPECT_EQ(Token(beasts, "tokens/beasts/wolf.png").y, 137);
    EXPECT_EQ(Token(beasts, "tokens/beasts/bear.png").x, 35);
}

// A fixed seed gives the same order and places; every entry stays and lies inside the area;
// an area no larger than an entry places it at 0.
TEST_F(TokenBagTreeTest, ShuffleWithAFixedSeed)
{
    auto shuffled = [&](int width, int height)
    {
        tree.Load(prototypes, "", false);
        tree.SetArea(width, height);
        tree.Random().seed(42);
        tree.Shuffle(tree.Root());
        std::vector<std::string> out;
        for (const auto& entry : tree.Root().entries)
        {
            int w = 0, h = 0;
            tree.ShownSize(*entry, w, h);
            EXPECT_GE(entry->x, 0);
            EXPECT_LE(entry->x + w, std::max(width, w));
            EXPECT_LE(entry->y + h, std::max(height, h));
            out.push_back((entry->bag ? entry->name : entry->prototype->Name()) + "@" +
                          std::to_string(entry->x) + "," + std::to_string(entry->y));
        }
        return out;
    };
    const std::vector<std::string> first = shuffled(400, 300);
    EXPECT_EQ(shuffled(400, 300), first);
    EXPECT_EQ(first.size(), 3u); // orc, beasts, host
    for (const std::string& entry : shuffled(20, 10))
        EXPECT_TRUE(entry.ends_with("@0,0")) << entry;
}

// A line is read as the program writes it and as "%d:%d" reads a position; what cannot be read
// is told apart from a line that merely has no position.
TEST(TokenBagLayoutLine, LinesAreReadAsWrittenAndPositionsAsNumbersAreRead)
{
    using Place = std::optional<std::pair<int, int>>;
    struct Case
    {
        std::string line;
        bool readable;
        std::string name, path;
        Place place;
    } cases[] = {
        {"tokens/orc.png::5:6", true, "tokens/orc.png", "", std::pair(5, 6)},
        {"tokens/orc.png::+80:10", true, "tokens/orc.png", "", std::pair(80, 10)},
        {"tokens/orc.png:: 30:30", true, "tokens/orc.png", "", std::pair(30, 30)},
        {"tokens/orc.png::10:10:extra", true, "tokens/orc.png", "", std::pair(10, 10)},
        {"tokens/orc.png::-5: \t7", true, "tokens/orc.png", "", std::pair(-5, 7)},
        {"  \ttokens/orc.png:beasts:1:2\r", true, "tokens/orc.png", "beasts", std::pair(1, 2)},
        {":beasts:20:30", true, "", "beasts", std::pair(20, 30)},
        {"tokens/orc.png:beasts", true, "tokens/orc.png", "beasts", std::nullopt},
        {"tokens/orc.png:", true, "tokens/orc.png", "", std::nullopt},
        {"tokens/orc.png::x:9", false, "", "", std::nullopt},
        {"tokens/orc.png::3", false, "", "", std::nullopt},
        {"tokens/orc.png::3 :4", false, "", "", std::nullopt},
        {"tokens/orc.png::+-5:1", false, "", "", std::nullopt},
        {"tokens/orc.png::99999999999:1", false, "", "", std::nullopt},
        {"tokens/orc.png::", false, "", "", std::nullopt},
        {"garbage", false, "", "", std::nullopt},
        {":", false, "", "", std::nullopt},
        {std::string("t\0o:b:1:1", 9), false, "", "", std::nullopt},
        {std::string(300, 'n') + "::1:1", false, "", "", std::nullopt},
        {"tokens/orc.png::5:6" + std::string(1100, '0'), false, "", "", std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        std::optional<TokenBagLayoutLine> read = TokenBagLayoutLine::Read(c.line);
        ASSERT_EQ(read.has_value(), c.readable);
        if (!read)
            continue;
        EXPECT_EQ(read->name, c.name);
        EXPECT_EQ(read->path, c.path);
        EXPECT_EQ(read->place, c.place);
    }
}

// The places the layout file gives reach the tree; the lines that cannot be read are counted
// (a file saved as UTF-16 reads as nothing but such lines).
TEST_F(TokenBagTreeTest, TheTreeTakesThePlacesAsReadAndCountsWhatCannotBeRead)
{
    struct Case
    {
        std::string layout;
        size_t unreadable;
        std::string orc; // "x,y" of the orc in the root
    } cases[] = {
        {"tokens/orc.png::+80:10\n", 0, "80,10"},
        {"tokens/orc.png:: 30:30\n\n  \r\n", 0, "30,30"},
        {"tokens/orc.png::10:10:extra\n", 0, "10,10"},
        {"tokens/orc.png::x:9\ngarbage\ntokens/orc.png::12:13\n", 2, "12,13"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.layout);
        EXPECT_EQ(tree.Load(prototypes, c.layout, false), c.unreadable);
        const BagEntry& orc = Token(tree.Root(), "tokens/orc.png");
        EXPECT_EQ(std::to_string(orc.x) + "," + std::to_string(orc.y), c.orc);
    }
    std::string utf16;
    for (char c : std::string("tokens/orc.png::5:6\nbeasts:1:1\n"))
        utf16 += std::string(1, c) + '\0';
    // Two lines and the zero byte after the last line feed.
    EXPECT_EQ(tree.Load(prototypes, "\xFF\xFE" + utf16, false), 3u);
}

// An entry is kept inside the token area by the size it is shown at, not its picture's: a
// 200 x 50 picture shown 64 x 16 stays where it fits and moves only as far as it must.
TEST_F(TokenBagTreeTest, EntriesAreKeptInsideTheAreaByTheirShownSize)
{
    tree.SetCell(64, 64);
    tree.Load(prototypes, "tokens/beasts/wolf.png:beasts:211:133\ntokens/beasts/bear.png:beasts:270:190\n",
              false);
    tree.SetArea(280, 200);
    tree.KeepInside(tree.Root());
    BagEntry& beasts = Bag(tree.Root(), "beasts");
    EXPECT_EQ(Token(beasts, "tokens/beasts/wolf.png").x, 211);
    EXPECT_EQ(Token(beasts, "tokens/beasts/wolf.png").y, 133);
    // 30 x 30 at 270,190 reaches past both edges.
    EXPECT_EQ(Token(beasts, "tokens/beasts/bear.png").x, 250);
    EXPECT_EQ(Token(beasts, "tokens/beasts/bear.png").y, 170);
}

// The lines of a module's pictures that are not loaded stay in the file, in their bags (a
// renamed custom bag followed, a deleted one left for the picture's own folder) and with the
// folder bag they lie in; a module loaded while the bag is open puts its pictures back there,
// and one that leaves keeps their lines.
TEST_F(TokenBagTreeTest, LinesOfAModuleNotLoadedAreKept)
{
    const std::string layout = "tokens/orc.png::5:6\n"
                               ":*custom0:1:1\n"
                               ":*custom1:2:2\n"
                               ":*custom2:3:3\n"
                               "tokens/ghoul.png@Crypt:*custom2:7:8\n"
                               "tokens/imp.png@Crypt:*custom0:9:9\n"
                               ":crypt:40:50\n"
                               "tokens/crypt/lich.png@Crypt:crypt:3:4\n"
                               "tokens/crypt/wight.png@Crypt:crypt\n"
                               ":gone:60:60\n"
                               "tokens/gone.png:gone:1:1\n";
    ASSERT_EQ(tree.Load(prototypes, layout, false), 0u);
    EXPECT_EQ(tree.Root().entries.size(), 6u); // orc, beasts, host and the three custom bags
    // The user deletes the first custom bag: the others are renamed as they are written, and
    // the imp's bag is gone.
    CTokenBagTree::Detach(Bag(tree.Root(), "*custom0"));
    const std::multiset<std::string> written = Lines(tree.Write());
    for (const char* line : {":*custom0:2:2", ":*custom1:3:3", "tokens/ghoul.png@Crypt:*custom1:7:8",
                             "tokens/imp.png@Crypt::9:9", ":crypt:40:50",
                             "tokens/crypt/lich.png@Crypt:crypt:3:4", "tokens/crypt/wight.png@Crypt:crypt"})
        EXPECT_EQ(written.count(line), 1u) << line;
    // A picture that is gone for good, not a module's, is not kept.
    for (const std::string& line : written)
        EXPECT_EQ(line.find("gone"), std::string::npos) << line;

    // The module is loaded while the bag is open: its pictures go back to their lines' places.
    CTokenPrototype* lich = Add("tokens/crypt/lich.png@Crypt", "crypt", 1, 10, 10);
    CTokenPrototype* ghoul = Add("tokens/ghoul.png@Crypt", "", 1, 10, 10);
    tree.AddPrototype(lich, false);
    tree.AddPrototype(ghoul, false);
    BagEntry& crypt = Bag(tree.Root(), "crypt");
    EXPECT_EQ(crypt.x, 40);
    EXPECT_EQ(crypt.y, 50);
    EXPECT_EQ(Token(crypt, "tokens/crypt/lich.png@Crypt").x, 3);
    EXPECT_EQ(Token(Bag(tree.Root(), "*custom1"), "tokens/ghoul.png@Crypt").y, 8);
    std::multiset<std::string> again = Lines(tree.Write());
    EXPECT_EQ(again.count(":crypt:40:50"), 1u);
    EXPECT_EQ(again.count("tokens/crypt/lich.png@Crypt:crypt:3:4"), 1u);
    EXPECT_EQ(again.count("tokens/ghoul.png@Crypt:*custom1:7:8"), 1u);
    // It is let go again: the lines stay.
    Token(crypt, "tokens/crypt/lich.png@Crypt").x = 33;
    tree.RemovePrototype(lich);
    EXPECT_TRUE(crypt.entries.empty());
    EXPECT_EQ(Lines(tree.Write()).count("tokens/crypt/lich.png@Crypt:crypt:33:4"), 1u);
}

// A player learns of the host's shared pictures before it has them: the bag files each
// without a place, the file keeps no pile of them at 0,0, and each takes a place of its own
// when its picture comes.
TEST_F(TokenBagTreeTest, TokensWhosePicturesComeLaterTakeAPlaceWhenTheyCome)
{
    std::vector<CTokenPrototype*> late;
    for (const char* name : {"tokens/shared/a.png", "tokens/shared/b.png", "tokens/shared/c.png"})
        late.push_back(RegisterTokenPrototype(
            prototypes, std::make_unique<CTokenPrototype>(name, 0, "", "cache", std::string())));
    tree.Load(prototypes, "tokens/shared/c.png::15:25\n", true);
    // Its line gives c a place; a and b have none yet, and their lines keep none.
    std::multiset<std::string> written = Lines(tree.Write());
    EXPECT_EQ(written.count("tokens/shared/a.png:"), 1u);
    EXPECT_EQ(written.count("tokens/shared/b.png:"), 1u);
    EXPECT_EQ(written.count("tokens/shared/c.png::15:25"), 1u);

    std::set<std::pair<int, int>> places;
    for (CTokenPrototype* prototype : late)
    {
        const std::string png = Png(20, 20);
        ASSERT_EQ(prototype->LoadBitmapFromMemory(png.data(), png.size()), 0);
        tree.AddPrototype(prototype, true);
        const BagEntry& token = Token(tree.Root(), prototype->Name());
        places.insert({token.x, token.y});
    }
    EXPECT_EQ(places.size(), 3u);
    EXPECT_FALSE(places.contains(std::pair(0, 0)));
    EXPECT_TRUE(places.contains(std::pair(15, 25)));
    for (const std::string& line : Lines(tree.Write()))
        EXPECT_FALSE(line.ends_with(":0:0")) << line;
}
