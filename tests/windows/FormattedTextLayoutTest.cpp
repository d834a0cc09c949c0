// Formatted-text layout: golden draw lists of every element kind with fixed-width fonts,
// hit tests, line positions for the cursor keys, and layouts that must end.
#include "render/Bitmap.h"
#include "tests/support/TestSupport.h"
#include "tests/windows/FormattedTextFixtures.h"

#include <cstdlib>
#include <string>

using namespace qvtest;

namespace
{
struct CLayoutFixture : ::testing::Test
{
    CLayoutFixture()
    {
        fonts.Into(layout);
        icon.Create(16, 16, false, false);
        emptyIcon.Create(12, 12, false, false);
        layout.linkIcon = &icon;
        layout.emptyLinkIcon = &emptyIcon;
        layout.width = 200;
        layout.origin = POINT{10, 20};
    }
    std::string Dump(const std::string& xml, int width = 200)
    {
        value = ReadFormattedText(xml);
        layout.width = width;
        height = layout.LayoutTree(RECT{0, 0, 1000, 1000}, *value->GetRoot());
        return layout.DumpItems() + "height " + std::to_string(height) + "\n";
    }
    SFixedFonts fonts; // first: it holds the device
    CBitmap icon, emptyIcon;
    CFormattedTextLayout layout;
    std::unique_ptr<CFormattedTextValue> value;
    int height = 0;
};

struct SGolden
{
    const char* name;
    const char* xml;
    int width;
};

// One fixture per element kind and the edge cases of line breaking.
const SGolden kGolden[] = {
    {"paragraphs", "<p>Two runs <b>share a line</b> and wrap at a word boundary here</p><p>Next</p>", 200},
    {"longword", "<p>Averyveryverylongwordthatdoesnotfitanywhere end</p>", 100},
    {"heading", "<h>Title text</h><p>body</p>", 200},
    {"frame",
     "<frame><frameid>Bob:</frameid>Hello there, this frame wraps under the text</frame><p>after</p>", 200},
    {"list", "<list><li>one</li><li indent=\"3\">three deep</li><li>back to one</li></list><p>x</p>", 200},
    {"links",
     "<linklist><link class=\"npc\" recordname=\"npc.id-00001\">A person</link>"
     "<link class=\"\" recordname=\"\">Nothing</link></linklist>",
     200},
    {"table",
     "<table><tr decoration=\"underline\"><td colspan=\"2\">wide cell text</td><td>c</td></tr>"
     "<tr><td>a</td><td>b b b b b b b b b b</td><td>c</td></tr></table>",
     200},
    {"styles", "<p>plain <i>italic <b>both</b></i> <u>under</u></p>", 200},
    // Blocks inside blocks with text after them: each line below the one before.
    {"nested",
     "<list><li>Xray<list><li>Alpha</li></list>Yankee</li></list><frame><p>Aye</p>Bee</frame><p>after</p>", 200},
};

std::string GoldenPath(const std::string& name)
{
    return SourceDir() + "tests/windows/golden/ftext_" + name + ".txt";
}
} // namespace

TEST_F(CLayoutFixture, DrawListsMatchTheGoldenDumps)
{
    for (const SGolden& golden : kGolden)
    {
        std::string dump = Dump(golden.xml, golden.width);
        if (std::getenv("QV_UPDATE_GOLDEN"))
            WriteFile(GoldenPath(golden.name), dump);
        EXPECT_EQ(dump, ReadFile(GoldenPath(golden.name))) << golden.name;
    }
}

TEST_F(CLayoutFixture, MeasuringAgreesWithDrawing)
{
    for (const SGolden& golden : kGolden)
    {
        Dump(golden.xml, golden.width);
        EXPECT_EQ(layout.MeasureTree(golden.width, *value->GetRoot()), height) << golden.name;
    }
}

TEST_F(CLayoutFixture, HitTestTable)
{
    // Normal font 6 wide, 10 high, 13 characters a line: "Hello world " (0-12), "and more "
    // (12-21), "words " (21-27); the second paragraph at 40.
    Dump("<p>Hello world and more words</p><p>Second</p>", 80);
    const auto& runs = value->GetRoot()->Children();
    const CFormattedTextNode* first = runs[0]->Children()[0].get();
    const CFormattedTextNode* second = runs[1]->Children()[0].get();
    struct
    {
        int x, y, scroll;
        const CFormattedTextNode* run;
        int offset;
    } cases[] = {
        {0, 0, 0, first, 0},      {5, 5, 0, first, 0},     {6, 5, 0, first, 1},    {29, 9, 0, first, 4},
        {1, 12, 0, first, 12},    {75, 12, 0, first, 21}, // right of a short line: its end
        {0, 25, 0, first, 21},    {5, 35, 0, first, 27},  // between paragraphs: the one above, at its end
        {1, 41, 0, second, 0},    {13, 40, 0, second, 2},  {1, 1, -40, second, 0}, // scrolled
        {1, 31, -40, nullptr, 0}, {0, 500, 0, nullptr, 0},                         // below everything
    };
    for (const auto& c : cases)
    {
        int offset = -1;
        CFormattedTextNode* hit =
            layout.HitTestTree(*value->GetRoot(), POINT{c.x, c.y}, c.scroll, false, &offset);
        EXPECT_EQ(hit, c.run) << c.x << "," << c.y << " scroll " << c.scroll;
        if (hit && c.run)
        {
            EXPECT_EQ(offset, c.offset) << c.x << "," << c.y;
        }
    }
}

TEST_F(CLayoutFixture, LinksAreHitThroughTheirIconsOnly)
{
    Dump("<linklist><link class=\"npc\" recordname=\"npc.a\">Alpha</link></linklist>");
    CFormattedTextNode* link = value->GetRoot()->Children()[0]->Children()[0].get();
    // Icon 16x16 left of x 30: 9..25; its rectangle starts at (10 - 16) / 2 = -3.
    EXPECT_EQ(layout.HitTestTree(*value->GetRoot(), POINT{10, 5}, 0, true, nullptr), link);
    EXPECT_NE(layout.HitTestTree(*value->GetRoot(), POINT{10, 5}, 0, false, nullptr), link);
    EXPECT_EQ(layout.HitTestTree(*value->GetRoot(), POINT{35, 5}, 0, true, nullptr),
              link->Children()[0].get());
}

TEST_F(CLayoutFixture, CursorMovementTable)
{
    // Four lines of one paragraph (width 80): offsets 0-10, 10-20, 20-30, 30-35 at y 0, 10,
    // 20, 30; then a list item at 50 whose text starts at x 30.
    Dump("<p>aaaa bbbb cccc dddd eeee ffff gggg</p><list><li>item text</li></list>", 80);
    CFormattedTextNode* para = value->GetRoot()->Children()[0]->Children()[0].get();
    CFormattedTextNode* item = value->GetRoot()->Children()[1]->Children()[0]->Children()[0].get();
    struct
    {
        int kind, x, y;
        const CFormattedTextNode* run;
        int offset;
    } cases[] = {
        {CFormattedTextLayout::PositionDown, 14, 5, para, 12},       // from line 1 to line 2 at x 14
        {CFormattedTextLayout::PositionDown, 14, 35, item, 0},       // into the item, left of its text
        {CFormattedTextLayout::PositionDown, 40, 35, item, 1},       // the item's text starts at 30
        {CFormattedTextLayout::PositionUp, 14, 15, para, 2},         // back to line 1
        {CFormattedTextLayout::PositionUp, 200, 55, para, 35},       // beyond the line: its end
        {CFormattedTextLayout::PositionLineStart, 50, 15, para, 10}, // line 2 starts at offset 10
        {CFormattedTextLayout::PositionLineEnd, 50, 15, para, 20},   // and ends at 20
    };
    for (const auto& c : cases)
    {
        auto positions = layout.CollectPositions(*value->GetRoot(), POINT{c.x, c.y}, c.kind);
        SFormattedLinePosition found;
        ASSERT_TRUE(CFormattedTextLayout::FindNearestPosition(positions, c.kind, POINT{c.x, c.y},
                                                              CFormattedTextLayout::BlockOf(para), found))
            << c.kind << " " << c.x << "," << c.y;
        EXPECT_EQ(found.run, c.run) << c.kind << " " << c.x << "," << c.y;
        EXPECT_EQ(found.offset, c.offset) << c.kind << " " << c.x << "," << c.y;
    }
}

TEST_F(CLayoutFixture, EveryLineTakesACharacterAndNothingDividesByZero)
{
    struct
    {
        const char* name;
        const char* xml;
        int width;
    } cases[] = {
        {"narrower than a character", "<p>abc def</p>", 3},
        {"zero width", "<p>abc</p>", 0},
        {"cell outside a table", "<tr><td>abc</td></tr><td>loose</td>", 50},
        {"nested tables",
         "<table><tr><td><table><tr><td>a</td><td>b</td><td>c</td></tr></table></td></tr>"
         "<tr><td>x</td></tr></table>",
         50},
        {"huge indent", "<list><li indent=\"2000000000\">deep</li></list>", 100},
        {"huge colspan",
         "<table><tr><td colspan=\"2000000000\">a</td><td colspan=\"2000000000\">b</td></tr></table>", 100},
        {"empty table", "<table></table><table><tr></tr></table>", 100},
    };
    for (const auto& c : cases)
    {
        value = ReadFormattedText(c.xml);
        layout.width = c.width;
        layout.LayoutTree(RECT{0, 0, 100, 100}, *value->GetRoot());
        // Every character of every run is drawn once.
        size_t drawn = 0;
        for (const SFormattedDrawItem& item : layout.Items())
            if (item.kind == SFormattedDrawItem::Text)
                drawn += size_t(item.length);
        std::string all = value->GetRoot()->PlainText();
        size_t visible = 0;
        for (size_t i = 0; i < all.size(); ++i)
            visible += all[i] != ' ' ? 1 : 0;
        EXPECT_GE(drawn, visible) << c.name;
        EXPECT_GE(layout.MeasureTree(c.width, *value->GetRoot()), 0) << c.name;
    }
}

// Text after the last block that ends a line (or with no block at all) has its lines counted:
// the content is as high as what is drawn, and a point on those lines hits their text.
TEST_F(CLayoutFixture, TextAfterTheLastBlockCountsInTheHeight)
{
    struct
    {
        const char* xml;
        int height; // normal font 10 high, a paragraph 20
        int lastLineY;
    } cases[] = {
        {"hello", 10, 5},
        {"<p>A</p>tail", 30, 25},
        {"<p>A</p><b>bold</b> tail", 30, 25},
        {"<p>A</p>a tail that wraps onto a second line", 40, 35},
        {"<p>A</p>", 20, 5},
        // 7, the paragraph's 20, B's line, 7, then the frame's 10 below.
        {"<frame><p>A</p>B</frame>", 54, 32},
        // A's line, B's, the inner list's 10, C's line, the outer list's 10.
        {"<list><li>A<list><li>B</li></list>C</li></list>", 50, 35},
    };
    for (const auto& c : cases)
    {
        Dump(c.xml, 120);
        EXPECT_EQ(height, c.height) << c.xml;
        EXPECT_EQ(layout.MeasureTree(120, *value->GetRoot()), c.height) << c.xml;
        EXPECT_NE(layout.HitTestTree(*value->GetRoot(), POINT{2, c.lastLineY}, 0, false, nullptr), nullptr)
            << c.xml;
    }
}
