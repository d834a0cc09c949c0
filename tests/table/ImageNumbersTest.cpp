// The extremes of an image value's numbers through each door they come in by (a player's image
// message to the host, the host's to a player, a script, a campaign file), each followed by a
// compose of the map: the grid, the view and the shortcuts are held to their ranges, and the
// composite holds exactly the grid lines those ranges give.
#include "database/DataBaseXmlReader.h"
#include "database/DataNode.h"
#include "table/ImageBounds.h"
#include "tests/table/HostImageFixture.h"
#include "tests/table/ImageControlFixture.h"

#include <climits>

using namespace imagetest;

namespace imagenumbers
{
constexpr int kWidth = 64, kHeight = 48;

// Every alpha a blank of kWidth x kHeight composes to under the grid: 64 on its lines, 0 elsewhere.
std::vector<uint8_t> GridAlphas(int size, int offsetX, int offsetY)
{
    std::vector<uint8_t> out;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            out.push_back(size > 0 && (y % size == offsetY || x % size == offsetX) ? 64 : 0);
    return out;
}

// The image value part of DATAR: no files, the numbers as given, a blank of kWidth x kHeight.
std::string ValuePart(int grid, int offsetX, int offsetY, int viewX, int viewY, int zoom)
{
    return Text("") + std::string(20, '\0') + Text("") + Int32(grid) + Int32(offsetX) + Int32(offsetY) +
           Int32(viewX) + Int32(viewY) + Int32(zoom) + Int32(kWidth) + Int32(kHeight);
}

struct Extreme
{
    int grid, offsetX, offsetY, viewX, viewY, zoom;
    // What the value holds.
    int heldGrid, heldX, heldY, heldViewX, heldViewY, heldZoom;
};
constexpr int kView = imagebounds::kMaxViewpoint;
constexpr int kSide = imagebounds::kMaxGridSize;
const Extreme kExtremes[] = {
    {INT_MAX, 5, 7, INT_MIN, INT_MAX, INT_MAX, kSide, 5, 7, -kView, kView, imagebounds::kMaxZoomPercent},
    {kSide + 1, INT_MAX, INT_MIN, 0, 0, 1, kSide, kSide - 1, 0, 0, 0, 1},
    {INT_MIN, 5, 7, -5, 6, INT_MIN, 0, 5, 7, -5, 6, CImageValue::kDefaultZoomPercent},
    {40, INT_MIN, INT_MAX, 0, 0, 0, 40, 40 + INT_MIN % 40, INT_MAX % 40, 0, 0, CImageValue::kDefaultZoomPercent},
    // Honest numbers are taken as they are.
    {kSide, kSide - 1, 0, -1200, 30, 250, kSide, kSide - 1, 0, -1200, 30, 250},
    {1, 0, 0, 0, 0, 100, 1, 0, 0, 0, 0, 100},
};

void ExpectHeld(CImageValue& image, const Extreme& e)
{
    EXPECT_EQ(image.GetGridSize(), e.heldGrid);
    if (e.heldGrid > 0)
    {
        EXPECT_EQ(image.GetGridOffsetX(), e.heldX);
        EXPECT_EQ(image.GetGridOffsetY(), e.heldY);
    }
    EXPECT_EQ(image.GetViewpointX(), e.heldViewX);
    EXPECT_EQ(image.GetViewpointY(), e.heldViewY);
    EXPECT_EQ(image.GetZoomPercent(), e.heldZoom);
}

// The map shown by a control and composed anew: its composite holds the grid of the value.
void ExpectComposedGrid(CImageValue& image)
{
    image.Compose();
    EXPECT_EQ(Alphas(image.GetComposite()),
              GridAlphas(image.GetGridSize(), image.GetGridOffsetX(), image.GetGridOffsetY()));
}

using ImageNumbers = HostImages;

// The owner of a map sends its image with the numbers of each case; the host, showing the map,
// holds them to their ranges and composes, and so does the player the host passes it on to.
TEST_F(ImageNumbers, AnOwnersImageMessageWithExtremeNumbersComposesOnTheHostAndThePlayers)
{
    CNetUser* ann = Player("ann");
    Player("bob");
    CDataBaseNode* node = CampaignRoot().FindOrCreateNode("sheets.ann.map", false, NodeTypeImage);
    node->SetOwner(ann, true);
    node->AddHolder("bob", false, true);
    CImageValue& hosts = *node->GetValueAs<CImageValue>();
    CCountingView view;
    ASSERT_EQ(hosts.AttachControl(&view), 1);
    for (const Extreme& e : kExtremes)
    {
        SCOPED_TRACE(testing::Message() << "grid " << e.grid << " at " << e.offsetX << "," << e.offsetY);
        recorder.sent.clear();
        CNetMessage datar("DATAR");
        datar.WriteStdString("sheets.ann.map");
        const uint8_t type = NodeTypeImage;
        datar.WriteBytes(&type, 1);
        datar.WriteStdString("ann");
        const std::string value = ValuePart(e.grid, e.offsetX, e.offsetY, e.viewX, e.viewY, e.zoom);
        datar.WriteBytes(value.data(), int(value.size()));
        datar.SetReadPosition(0);
        manager->Dispatch(datar, nullptr, ann);
        ExpectHeld(hosts, e);
        ExpectComposedGrid(hosts);
    }
    hosts.DetachControl(&view);

    // A player showing the map takes what its host sends the same way.
    ProgramMode = ModeClient;
    CImageValue& players = Image("shown");
    ASSERT_EQ(players.AttachControl(&view), 1);
    for (const Extreme& e : kExtremes)
    {
        const std::string value = ValuePart(e.grid, e.offsetX, e.offsetY, e.viewX, e.viewY, e.zoom);
        players.ApplyPayload(reinterpret_cast<const uint8_t*>(value.data()), value.size());
        ExpectHeld(players, e);
        ExpectComposedGrid(players);
    }
    players.DetachControl(&view);
}

// A campaign file (or a module's) with extreme grid numbers and shortcut places; one with honest
// numbers writes back as it was read.
TEST_F(ImageNumbers, AFileWithExtremeNumbersComposesAndHonestOnesWriteBackUnchanged)
{
    struct Case
    {
        const char* grid;
        const char* offsets;
        const char* x;
        int heldGrid, heldX, heldY, shortcutX;
    } cases[] = {
        {"2147483647", "5,7", "2147483647", imagebounds::kMaxGridSize, 5, 7, imagebounds::kMaxShortcutPosition},
        {"99999999999999999999", "4294967295,4294967296", "-99999999999", imagebounds::kMaxGridSize,
         imagebounds::kMaxGridSize - 1, 0, -imagebounds::kMaxShortcutPosition},
        {"-2147483648", "5,7", "12", 0, 0, 0, 12},
        // "%u" keeps the low 32 bits: 99999999999 is 1215752191 there.
        {"40", "-5,99999999999", "-12", 40, 35, 1215752191 % 40, -12},
        {"forty", "5,7", "x", 0, 0, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.grid);
        const std::string element = std::string("<image type=\"image\"><gridsize>") + c.grid +
                                    "</gridsize><gridoffset>" + c.offsets +
                                    "</gridoffset><shortcuts><shortcut><x>" + c.x + "</x><y>" + c.x +
                                    "</y><class>npc</class><recordname>npc.a</recordname></shortcut></shortcuts>"
                                    "</image>";
        std::unique_ptr<CDataNode> document(ParseXmlText(element.c_str(), "db.xml", nullptr));
        ASSERT_TRUE(document);
        CImageValue& image = Image("read" + std::to_string(n++));
        image.ReadXml(*document, nullptr, 2002);
        image.SetBlankSize(kWidth, kHeight);
        EXPECT_EQ(image.GetGridSize(), c.heldGrid);
        if (c.heldGrid > 0)
        {
            EXPECT_EQ(image.GetGridOffsetX(), c.heldX);
            EXPECT_EQ(image.GetGridOffsetY(), c.heldY);
        }
        ASSERT_EQ(image.Shortcuts().size(), 1u);
        EXPECT_EQ(image.Shortcuts()[0].x, c.shortcutX);
        CCountingView view;
        ASSERT_EQ(image.AttachControl(&view), 1);
        ExpectComposedGrid(image);
        image.DetachControl(&view);
    }

    // The largest grid and shortcuts far off the picture are honest: written as they were.
    const std::string honest = "\t<image type=\"image\">\n\t\t<gridsize>16384</gridsize>\n"
                               "\t\t<gridoffset>16383,0</gridoffset>\n\t\t<shortcuts>\n\t\t\t<shortcut>\n"
                               "\t\t\t\t<x>-70000</x>\n\t\t\t\t<y>90000</y>\n\t\t\t\t<class>npc</class>\n"
                               "\t\t\t\t<recordname>npc.a</recordname>\n\t\t\t</shortcut>\n"
                               "\t\t</shortcuts>\n\t</image>\n";
    std::unique_ptr<CDataNode> document(ParseXmlText(honest.c_str(), "db.xml", nullptr));
    ASSERT_TRUE(document);
    CImageValue& image = Image("honest");
    image.ReadXml(*document, nullptr, 2002);
    std::string written;
    image.ExportXml(written, "image", 1, nullptr);
    EXPECT_EQ(written, honest);
}

// A script sets the grid and the view with extreme numbers; each call is followed by the compose
// the control does.
TEST(ImageNumbersScript, ExtremeGridAndViewFromAScriptComposeWithinTheirRanges)
{
    qvtest::CImageControlFixture f;
    CImageControl* control = f.Open("<drawing defaultsize=\"64,48\"/>", 64, 48);
    ASSERT_NE(control, nullptr);
    CImageValue& image = *control->GetImage();
    struct Case
    {
        const char* script;
        int heldGrid, heldX, heldY;
    } cases[] = {
        {"image.setGridSize(2147483647); image.setGridOffset(5, 7)", imagebounds::kMaxGridSize, 5, 7},
        {"image.setGridOffset(-2147483647, 2147483647)", imagebounds::kMaxGridSize, 1,
         imagebounds::kMaxGridSize - 1},
        {"image.setGridSize(40); image.setGridOffset(-2147483647, 2147483647)", 40, 40 - 2147483647 % 40,
         2147483647 % 40},
        {"image.setGridSize(-2147483647)", 0, 0, 0},
        {"image.setGridSize(1); image.setGridOffset(3, 4)", 1, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.script);
        ASSERT_EQ(f.Run(c.script), 0) << f.error;
        EXPECT_EQ(image.GetGridSize(), c.heldGrid);
        if (c.heldGrid > 0)
        {
            EXPECT_EQ(image.GetGridOffsetX(), c.heldX);
            EXPECT_EQ(image.GetGridOffsetY(), c.heldY);
        }
        ExpectComposedGrid(image);
    }

    // A view a hundred times at most; the picture still covers the control.
    ASSERT_EQ(f.Run("image.setViewpoint(2147483647, -2147483647, 2147483)"), 0) << f.error;
    EXPECT_EQ(image.GetZoomPercent(), imagebounds::kMaxZoomPercent);
    EXPECT_EQ(image.GetViewpointX(), 0);
    EXPECT_EQ(image.GetViewpointY(), 48 - 48 * 100);
    ASSERT_EQ(f.Run("image.setViewpoint(-2147483647, 2147483647, 0.01)"), 0) << f.error;
    EXPECT_EQ(image.GetZoomPercent(), 100); // the fit to the control
    EXPECT_EQ(image.GetViewpointX(), 0);
    ExpectComposedGrid(image);
}
} // namespace imagenumbers
