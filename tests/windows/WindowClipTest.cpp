// What a window's controls draw, read back from the screen: nothing of it outside the window,
// the sub-window's page or the list's row that holds it, whatever the control does with the
// clip it is given; a formatted text that outgrows its place, and one whose window moved.
#include "platform/Paths.h"
#include "platform/gfx/Image.h"
#include "render/Bitmap.h"
#include "render/Graphics.h"
#include "render/RenderFrame.h"
#include "ruleset/AssetManager.h"
#include "tests/gfx/TestPictures.h"
#include "tests/render/RenderFixtures.h"
#include "tests/windows/FormattedTextFixtures.h"
#include "tests/windows/WindowStackFixtures.h"
#include "windows/ControlFactory.h"
#include "windows/GenericControl.h"
#include "windows/WindowInstance.h"
#include "windows/WindowStack.h"

#include <string>
#include <vector>

using namespace qvtest;

namespace
{
constexpr int kWidth = 320, kHeight = 240;
// The spilling control paints red left of this x and blue right of it, over the whole screen.
constexpr int kSplit = 100;

// A control that draws over the whole screen and ignores its clip: a line (cut by the device
// alone) and a picture drawn without a clip.
class CSpillControl : public CWindowControl
{
public:
    CSpillControl(CControlWindow* window, const CBitmap* white) : CWindowControl(window), m_white(white) {}
    void Draw(CGraphics& graphics, const RECT*) override
    {
        graphics.DrawRect(0, 0, kSplit, kHeight, 0x000000FFu, true); // line colours are 0xAABBGGRR
        graphics.DrawBitmap(m_white, kSplit, 0, 0xFF0000FFu, nullptr);
    }

private:
    const CBitmap* m_white;
};

class WindowClip : public GlCoreTest
{
protected:
    void SetUp() override
    {
        Open(kWidth, kHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        windows = std::make_unique<CWindowStackFixture>();
        CFrameLayers& layers = CFrameLayers::Instance();
        layers.Set(FrameLayer::Desktop,
                   [](CGraphics& g) { g.DrawRect(0, 0, kWidth, kHeight, 0xFFFFFFFF, true); });
        layers.Set(FrameLayer::Windows, [](CGraphics& g) { WindowStack().Draw(g); });
    }
    void TearDown() override
    {
        CControlFactory::Instance().SetMaker("genericcontrol", CControlFactory::MakerOf<CGenericControl>());
        windows.reset();
        GlCoreTest::TearDown();
    }
    std::vector<uint8_t> Shot()
    {
        CDXCore::Instance().Invalidate(nullptr);
        EXPECT_EQ(RenderFrame(), 1);
        std::vector<uint8_t> bgra;
        EXPECT_TRUE(device->ReadBackBuffer(RECT{0, 0, kWidth, kHeight}, bgra));
        return bgra;
    }
    static uint32_t At(const std::vector<uint8_t>& bgra, int x, int y)
    {
        const size_t i = (size_t(y) * kWidth + size_t(x)) * 4;
        return (uint32_t(bgra[i + 2]) << 16) | (uint32_t(bgra[i + 1]) << 8) | bgra[i];
    }
    // The first pixel outside the area that is not the white desktop, as text; empty when none.
    static std::string MarkOutside(const std::vector<uint8_t>& bgra, const RECT& area)
    {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (!(x >= area.left && x < area.right && y >= area.top && y < area.bottom) &&
                    At(bgra, x, y) != 0xFFFFFFu)
                    return "pixel " + std::to_string(x) + "," + std::to_string(y);
        return "";
    }
    // Pixels of the area that are mostly red.
    static int RedInside(const std::vector<uint8_t>& bgra, const RECT& area)
    {
        int count = 0;
        for (int y = area.top; y < area.bottom; ++y)
            for (int x = area.left; x < area.right; ++x)
            {
                const uint32_t p = At(bgra, x, y);
                count += (p >> 16) > 0xC0 && ((p >> 8) & 0xFF) < 0x80 && (p & 0xFF) < 0x80;
            }
        return count;
    }
    // Keeps the picture of a failed check where the test binary lies.
    static void Keep(const std::vector<uint8_t>& bgra, const std::string& name)
    {
        qv::gfx::Image image;
        image.width = kWidth;
        image.height = kHeight;
        image.bgra = bgra;
        for (size_t i = 3; i < image.bgra.size(); i += 4)
            image.bgra[i] = 255;
        qv::gfx::SaveImagePng(image, qv::InstallFolder() + name + ".png");
    }
    std::unique_ptr<CWindowStackFixture> windows;
};

// The outer window at 30,30 holds its sub-window or its list at 20,20 (100 x 50): 50,50 to 150,100
// on the screen.
const char* const kHolders = R"(
    <windowclass name="alone"><placement><size width="100" height="80"/><position x="40" y="40"/></placement>
      <sheetdata><genericcontrol name="spill"><bounds>10,10,50,30</bounds></genericcontrol></sheetdata></windowclass>
    <windowclass name="page"><sheetdata>
      <genericcontrol name="spill"><bounds>0,0,100,300</bounds></genericcontrol></sheetdata></windowclass>
    <windowclass name="row"><placement><size width="100" height="20"/></placement><sheetdata>
      <genericcontrol name="spill"><bounds>0,0,100,20</bounds></genericcontrol></sheetdata></windowclass>
    <windowclass name="paged"><placement><size width="200" height="150"/><position x="30" y="30"/></placement>
      <sheetdata><subwindow name="page"><bounds>20,20,100,50</bounds><class>page</class><activate/></subwindow>
      </sheetdata></windowclass>
    <windowclass name="listed"><placement><size width="200" height="150"/><position x="30" y="30"/></placement>
      <sheetdata><windowlist name="list"><bounds>20,20,100,50</bounds><class>row</class><datasource>rows</datasource>
      </windowlist></sheetdata></windowclass>)";
} // namespace

TEST_F(WindowClip, WhatAControlDrawsStaysInsideWhatHoldsIt)
{
    auto white = std::make_unique<CBitmap>();
    ASSERT_TRUE(white->LoadFromImage(
        MakePicture(kWidth - kSplit, kHeight, [](int, int) { return 0xFFFFFFFFu; }), false));
    CControlFactory::Instance().SetMaker(
        "genericcontrol",
        [&](CWindowInstance& window, CDataNode* definition, CDataBaseNode*, int) -> CWindowControl*
        {
            auto* control = new CSpillControl(&window, white.get());
            control->ReadName(definition);
            control->ReadParameters(definition);
            window.AddControl(control);
            return control;
        });
    windows->AddClasses(kHolders);
    CampaignRoot().FindOrCreateNode("rows", false, 0)->CreateChild("first", 0);
    struct Case
    {
        const char* what;
        const char* windowClass;
        RECT shown; // where the control's drawing shows
    } cases[] = {
        {"a window", "alone", RECT{40, 40, 140, 120}},
        {"a sub-window's page", "paged", RECT{50, 50, 150, 100}},
        {"a list's row", "listed", RECT{50, 50, 150, 70}},
    };
    for (const Case& c : cases)
    {
        CWindowInstance* window = WindowStack().OpenWindow(c.windowClass, "", nullptr, false);
        ASSERT_NE(window, nullptr) << c.what;
        const std::vector<uint8_t> shot = Shot();
        const std::string outside = MarkOutside(shot, c.shown);
        EXPECT_EQ(outside, "") << c.what;
        EXPECT_EQ(At(shot, c.shown.left + 2, c.shown.top + 2), 0xFF0000u) << c.what;     // the line
        EXPECT_EQ(At(shot, c.shown.right - 3, c.shown.bottom - 3), 0x0000FFu) << c.what; // the picture
        if (HasFailure())
            Keep(shot, std::string("window-clip-") + c.windowClass);
        window->Close(false, true, true);
        WindowStack().DeleteClosedWindows();
    }
}

// A long text in a field taller than the sub-window that shows it: the page shows its top, the
// sheet below the page stays clear, and so it stays when the sheet moves without a new layout.
TEST_F(WindowClip, AFormattedTextShowsOnlyWithinItsPageAndFollowsItsWindow)
{
    auto font = FixedFont(6, 10);
    font->SetColor(0xFF0000);
    TheAssetManager().Fonts().PutObject("plain", std::move(font));
    windows->AddClasses(R"(
        <windowclass name="history"><sheetdata><formattedtextfield name="notes"><bounds>0,0,100,300</bounds>
          <font normal="plain" /></formattedtextfield></sheetdata></windowclass>
        <windowclass name="sheet"><placement><size width="200" height="150"/><position x="30" y="30"/></placement>
          <sheetdata><subwindow name="page"><bounds>20,20,100,50</bounds><class>history</class><activate/>
          </subwindow></sheetdata></windowclass>)");
    CDataBaseNode* hero = CampaignRoot().FindOrCreateNode("hero", false, 0);
    std::string paragraphs;
    for (int i = 0; i < 40; ++i)
        paragraphs += "<p>The long tale of the road goes on and on, past the mill and the river.</p>";
    std::string text = "<v>" + paragraphs + "</v>";
    std::unique_ptr<CDataNode> element(ParseXmlText(text.c_str(), "test", nullptr));
    ASSERT_NE(element, nullptr);
    hero->CreateChild("notes", 4)->GetValueAs<CFormattedTextValue>()->ReadFromElement(*element, nullptr);

    CWindowInstance* sheet = WindowStack().OpenWindow("sheet", "hero", nullptr, false);
    ASSERT_NE(sheet, nullptr);
    struct Step
    {
        const char* what;
        int dx, dy;
    } steps[] = {{"opened", 0, 0}, {"drawn again", 0, 0}, {"moved", 90, 60}};
    RECT page{50, 50, 150, 100};
    for (const Step& step : steps)
    {
        sheet->Move(step.dx, step.dy);
        page = RECT{page.left + step.dx, page.top + step.dy, page.right + step.dx, page.bottom + step.dy};
        const std::vector<uint8_t> shot = Shot();
        EXPECT_EQ(MarkOutside(shot, page), "") << step.what;
        // The first line runs across the page (every glyph of the test font is a block).
        EXPECT_GE(RedInside(shot, RECT{page.left, page.top, page.left + 90, page.top + 10}), 850)
            << step.what;
        if (HasFailure())
            Keep(shot, std::string("window-clip-text-") + step.what);
    }
}
