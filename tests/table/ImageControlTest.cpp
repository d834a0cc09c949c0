// The image control in a window on the host: its definition, a blank image of the default
// drawing size, the script methods on the grid and the view with their error texts, refused
// non-finite and non-positive views, the wheel that zooms only on the host, and the memory a
// picture alone holds as its parts are seen.
#include "platform/Paths.h"
#include "table/PictureLayer.h"
#include "tests/table/ImageControlFixture.h"
#include "tests/table/ImageFixtures.h"
#include "table/LayerFileReader.h"

#include <cmath>

using namespace qvtest;

TEST(ImageControl, DefinitionReadsIconsSizesAndPointerTypes)
{
    CImageControlFixture f;
    CImageControl* control = f.Open(R"(<indicators locked="lock" zoom="zoomed"><loading>wait</loading></indicators>
        <shortcut icon="pin" hotspot="4,9"/><drawing defaultsize="320,240"/>
        <pointertypes><arrow><icon>a</icon><label>Arrow</label></arrow><cone/><custom name="wave"/><Circle/></pointertypes>)");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->IndicatorName(CImageControl::kLocked), "lock");
    EXPECT_EQ(control->IndicatorName(CImageControl::kZoom), "zoomed");
    EXPECT_EQ(control->IndicatorName(CImageControl::kLoading), "wait");
    EXPECT_EQ(control->IndicatorName(CImageControl::kShortcutIcon), "pin");
    EXPECT_EQ(control->ShortcutHotspot().y, 9);
    // Without a picture the host's image starts as a blank of the default drawing size.
    EXPECT_EQ(control->ImageSize().cx, 320);
    EXPECT_EQ(control->ImageSize().cy, 240);
    const auto& types = control->PointerTypes();
    ASSERT_EQ(types.size(), 4u);
    EXPECT_EQ(types[0].type, 1);
    EXPECT_EQ(types[0].label, "Arrow");
    EXPECT_EQ(types[1].type, 3);
    EXPECT_EQ(types[2].type, 5);
    EXPECT_EQ(types[2].customName, "wave");
    EXPECT_EQ(types[3].type, 0); // names are compared exactly
}

TEST(ImageControl, ScriptMethodsOnGridAndViewWithTheirErrors)
{
    CImageControlFixture f;
    CImageControl* control = f.Open(R"(<drawing defaultsize="200,200"/>)");
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(f.Run("a = tostring(image.hasGrid()); image.setGridSize(32); image.setGridOffset(5, 7);"
                    "b = tostring(image.hasGrid()); c = image.getGridSize(); local x, y = image.getGridOffset();"
                    "d = x .. ',' .. y"),
              0)
        << f.error;
    EXPECT_EQ(f.Global("a"), "false");
    EXPECT_EQ(f.Global("b"), "true");
    EXPECT_EQ(f.Global("c"), "32");
    EXPECT_EQ(f.Global("d"), "5,7");
    // The grid is in what the control draws: a line along x = 5 + 32 on the blank.
    CBitmap* composite = control->GetImage()->GetComposite();
    ASSERT_NE(composite, nullptr);
    composite->Lock(nullptr);
    EXPECT_EQ(composite->GetAlpha(37, 20), 64);
    EXPECT_EQ(composite->GetAlpha(38, 20), 0);
    composite->Unlock();

    ASSERT_EQ(f.Run("image.setViewpoint(-100, -50, 2); local x, y, z = image.getViewpoint();"
                    "e = x .. ',' .. y .. ',' .. z"),
              0)
        << f.error;
    EXPECT_EQ(f.Global("e"), "-100,-50,2");
    EXPECT_EQ(control->GetImage()->GetZoomPercent(), 200);

    struct Case
    {
        const char* script;
        const char* error;
    } cases[] = {
        {"image.setGridSize('big')", "Invalid parameter to setGridSize"},
        {"image.setGridOffset(3)", "Invalid parameter(s) to setGridOffset"},
        {"image.setViewpoint(0, 0, 0)", "Invalid parameter(s) to setViewpoint"},
        {"image.setViewpoint(0, 0, -1)", "Invalid parameter(s) to setViewpoint"},
        {"image.setViewpoint(0, 0, 1/0)", "Invalid parameter(s) to setViewpoint"},
        {"image.setViewpoint(0/0, 0, 1)", "Invalid parameter(s) to setViewpoint"},
        {"image.setViewpoint(1e300, 0, 1)", "Invalid parameter(s) to setViewpoint"},
        {"image.setViewpoint(0, 0)", "bad argument #3"},
    };
    for (const Case& c : cases)
    {
        EXPECT_NE(f.Run(c.script), 0) << c.script;
        EXPECT_NE(f.error.find(c.error), std::string::npos) << c.script << ": " << f.error;
    }
    // Nothing of the refused calls reached the view.
    EXPECT_EQ(control->GetImage()->GetZoomPercent(), 200);
    EXPECT_EQ(control->GetImage()->GetViewpointX(), -100);
    EXPECT_EQ(control->GetImage()->GetGridSize(), 32);
}

TEST(ImageControl, TheWheelZoomsOnTheHostOnlyAndTheScrollerPansWithinTheView)
{
    CImageControlFixture f;
    CImageControl* control = f.Open(R"(<drawing defaultsize="1000,500"/>)", 400, 400);
    ASSERT_NE(control, nullptr);
    control->ClampView();
    EXPECT_EQ(control->GetImage()->GetZoomPercent(), 100);
    const POINT corner = control->GetScreenPosition();
    for (int expected : {90, 80, 80})
    {
        control->OnMouseWheel(-1, PackedPoint(corner.x + 10, corner.y + 10));
        EXPECT_EQ(control->GetImage()->GetZoomPercent(), expected);
    }
    control->ScrollBy(-5000, 0);
    EXPECT_EQ(control->GetPan().x, 400 - 800); // the far edge at 80 percent
    control->EndScroll();
    EXPECT_EQ(control->GetImage()->GetViewpointX(), -400); // the host's pan became the view
    EXPECT_EQ(control->GetPan().x, 0);

    ProgramMode = ModeClient;
    control->OnMouseWheel(5, PackedPoint(corner.x + 10, corner.y + 10));
    control->ScrollBy(100, 0);
    control->EndScroll();
    EXPECT_EQ(control->GetImage()->GetZoomPercent(), 80);
    EXPECT_EQ(control->GetImage()->GetViewpointX(), -400);
    ProgramMode = ModeHost;
}

TEST(ImageControl, TokensAreDrawnInTheirOrderWithShadowsAndHiddenOnesFaintOnTheHost)
{
    CImageControlFixture f;
    CImageControl* control = f.Open(R"(<drawing defaultsize="600,400"/>)", 300, 200);
    ASSERT_NE(control, nullptr);
    CBitmap picture;
    ASSERT_TRUE(picture.Create(10, 8, false, false));
    auto prototype = std::make_unique<CTokenPrototype>("tokens/shared/orc.png", 0, std::string(), "tokens/shared",
                                                       "tokens/shared/orc.png");
    ASSERT_TRUE(prototype->CopyBitmapFrom(picture));
    CTokenPrototype* orc = prototype.get();
    RegisterTokenPrototype(TheAssetManager().TokenPictures(), std::move(prototype));
    CImageValue* image = control->GetImage();
    CTokenInstance* first = image->AddToken(orc, 80, 90, -1, true);
    CTokenInstance* hidden = image->AddToken(orc, 120, 95, -1, true);
    ASSERT_TRUE(first && hidden);
    hidden->SetVisibility(false, true, true);
    const CBitmap& own = *orc->GetBitmap();

    struct Quad
    {
        float left, top, right, bottom;
        uint32_t colour;
    };
    // The token quads of one frame, in the order drawn.
    auto draw = [&]
    {
        f.recorder->ClearCalls();
        CGraphics graphics(f.kScreen.cx, f.kScreen.cy);
        graphics.BeginDraw();
        control->Draw(graphics, nullptr);
        graphics.EndDraw();
        std::vector<Quad> quads;
        for (const auto& q : f.recorder->Quads())
            if (qvtest::DrawnFrom(q, own))
                quads.push_back({q.left, q.top, q.right, q.bottom, q.colour});
        return quads;
    };
    // Each quad relative to the picture's top-left corner on screen.
    struct Case
    {
        float zoom;
        std::vector<Quad> expected;
    } cases[] = {
        // Centred on the token's place: the shadow one right and two down, then the picture; the
        // hidden token, drawn later, on top, faint and without a shadow.
        {1.0f, {{76, 88, 86, 96, 0x7F000000}, {75, 86, 85, 94, 0xFFFFFFFF}, {115, 91, 125, 99, 0x4FFFFFFF}}},
        // Zoomed in the places move apart; without the scale lock the tokens keep their size.
        {2.0f, {{156, 178, 166, 186, 0x7F000000}, {155, 176, 165, 184, 0xFFFFFFFF}, {235, 186, 245, 194, 0x4FFFFFFF}}},
    };
    for (const Case& c : cases)
    {
        image->SetZoom(static_cast<int>(c.zoom * 100), c.zoom);
        image->SetViewpoint(0, 0);
        auto quads = draw();
        const POINT o = control->PictureOrigin();
        ASSERT_EQ(quads.size(), c.expected.size()) << c.zoom;
        for (size_t i = 0; i < quads.size(); ++i)
        {
            const Quad& e = c.expected[i];
            EXPECT_EQ(quads[i].left - o.x, e.left) << c.zoom << " " << i;
            EXPECT_EQ(quads[i].top - o.y, e.top) << c.zoom << " " << i;
            EXPECT_EQ(quads[i].right - o.x, e.right) << c.zoom << " " << i;
            EXPECT_EQ(quads[i].bottom - o.y, e.bottom) << c.zoom << " " << i;
            EXPECT_EQ(quads[i].colour, e.colour) << c.zoom << " " << i;
        }
    }
}

namespace
{
class ImageControlMemory : public imagetest::ImageTest
{
};
} // namespace

TEST_F(ImageControlMemory, APictureAloneSeenInPartHoldsAtMostItsRawBytesAndIsNotReadBack)
{
    CImageControlFixture f;
    // The fixture's scripts have a data folder of their own: the campaign is there.
    campaign = qv::DataFolderPath() + "campaigns/Camp/";
    // Four tiles across and two down; the grid's lines are darkened into the tiles.
    const int width = 2048, height = 1024;
    WritePicture24("images/wide.png", width, height,
                   [](int x, int y) { return qvtest::Argb(255, x & 0xFF, y & 0xFF, (x ^ y) & 0xFF); });
    CImageValue& image = Image("wide");
    image.SetFileNames("images/wide.png", nullptr, nullptr);
    image.SetGrid(48, 0, 0);
    f.AddClasses(R"(<windowclass name="map"><placement><size width="400" height="400"/></placement>
        <sheetdata><imagecontrol name="image"><bounds>0,0,400,400</bounds></imagecontrol></sheetdata>
        </windowclass>)");
    CWindowInstance* window = WindowStack().OpenWindow("map", "maps.wide", nullptr, false);
    // The map shows once its picture is read.
    CLayerFileReader::Instance().Finish();
    auto* control = window ? dynamic_cast<CImageControl*>(window->FindControl("image")) : nullptr;
    ASSERT_NE(control, nullptr);
    ASSERT_EQ(control->GetImage(), &image);
    const CPictureLayer& picture = *image.GetPicture();
    const int64_t raw = int64_t(width) * height * 4;
    // What the map holds of the picture: the decoded pixels while kept, and the tiles made.
    auto held = [&] { return picture.HeldBytes() + image.GetComposite()->MadePixels() * 4; };
    struct Step
    {
        int x, y, percent;
        bool decodedKept;
    } steps[] = {
        // One tile in view: the rest of the picture stays decoded for the tiles still to come.
        {0, 0, 100, true},
        // Half the picture in view: its tiles and the decoded picture would hold it one and a
        // quarter times, so the other tiles are made and the decoded picture goes.
        {0, 0, 50, false},
        // Whatever is seen afterwards, nothing is read back from the tiles.
        {-1648, -624, 100, false},
        {-800, 0, 200, false},
        {0, 0, 40, false},
    };
    for (const Step& step : steps)
    {
        image.SetZoom(step.percent, step.percent / 100.0f);
        image.SetViewpoint(step.x, step.y);
        f.DrawFrame(*control);
        EXPECT_EQ(picture.HoldsPixels(), step.decodedKept) << step.x << "," << step.y << " at " << step.percent;
        EXPECT_LE(held(), raw) << step.x << "," << step.y << " at " << step.percent;
    }
    EXPECT_TRUE(image.GetComposite()->AllTilesMade());
}

// A module's map is no node the host shares: its grid and, when its window is shared, its view
// reach the players who hold it all the same (every player, for the module's common part).
TEST(ImageControl, AModulesMapSendsItsGridAndItsSharedViewToThePlayers)
{
    CImageControlFixture f;
    CFrameRecorder recorder;
    CNetUser ann("ann"), bob("bob");
    recorder.users = {&ann, &bob};
    SetNetSender(&recorder);
    CDataBaseNode* root = CDataBaseManager::Instance().FindOrCreateModuleRoot("Bestiary");
    CDataBaseNode* mill = root->CreateChild("mill", NodeTypePlain, nullptr, PartModuleCommon);
    mill->CreateChild("image", NodeTypeImage, nullptr, PartModuleCommon);
    f.AddClasses(R"(<windowclass name="modulemap"><placement><size width="400" height="400"/></placement>
        <sheetdata><imagecontrol name="image"><bounds>0,0,200,200</bounds><drawing defaultsize="200,200"/>
        </imagecontrol></sheetdata></windowclass>)");
    CWindowInstance* window = WindowStack().OpenWindowForNode("modulemap", mill, false);
    ASSERT_NE(window, nullptr);
    f.SetGlobal("image", window->FindControl("image"));
    auto dataTo = [&]
    {
        std::vector<std::string> to;
        for (const auto& sent : recorder.Of("DATAR"))
            to.push_back(sent.to);
        recorder.sent.clear();
        return to;
    };
    const std::vector<std::string> both{"ann", "bob"};
    ASSERT_EQ(f.Run("image.setGridSize(40)"), 0) << f.error;
    EXPECT_EQ(dataTo(), both);
    window->Share(nullptr);
    EXPECT_EQ(dataTo(), both);
    WindowStack().CloseAll();
    WindowStack().DeleteClosedWindows();
    SetNetSender(nullptr);
    CDataBaseManager::Instance().RemoveModuleTree("Bestiary");
}
