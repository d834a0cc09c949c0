// Real input under the test run's virtual display: the main window with the program's own
// input wiring, driven by xdotool. A desktop-level target offers script menu items and a
// tooltip (window instances come later); holding the right button opens its radial menu,
// the release on a slot reports that slot, and resting the pointer shows the tooltip. Two
// clicks taken either side of a stall are as far apart as they were made.
#include "app/InputSteps.h"
#include "app/MainWindow.h"
#include "app/ShellSteps.h"
#include "database/DataNode.h"
#include "platform/Clock.h"
#include "platform/input/InputState.h"
#include "render/BitmapFrame.h"
#include "render/FrameLayers.h"
#include "tests/desktop/DesktopFixtures.h"
#include "tests/support/PinLibraries.h"

#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace qv;

namespace
{
const std::string kStarter = qvtest::BinaryDir() + "data/rulesets/Starter/";

RulesetFiles StarterFiles()
{
    RulesetFiles files;
    files.open = [](const std::string& name) { return ReadWholeFile(kStarter + name); };
    files.recordUsed = [](const std::string&) {};
    return files;
}

// Loads the sample ruleset's definitions this test draws with.
void LoadStarterDrawing()
{
    std::optional<std::string> text = ReadWholeFile(kStarter + "graphics/graphics.xml");
    ASSERT_TRUE(text);
    std::unique_ptr<CDataNode> document(ParseXmlText(text->c_str(), "graphics.xml", nullptr));
    ASSERT_TRUE(document);
    CDataNode* root = document->FindChild("root");
    if (!root)
        root = document.get();
    CAssetManager& assets = TheAssetManager();
    for (CDataNode* element : root->Children())
    {
        std::string name = element->GetName();
        if (name == "framedef")
        {
            auto frame = std::make_unique<CBitmapFrame>();
            if (frame->Load(element, StarterFiles()) == 0)
            {
                const std::string frameName = frame->GetName();
                assets.Frames().PutObject(frameName, std::move(frame));
            }
        }
        else if (name == "font")
        {
            auto font = std::make_unique<CTextState>();
            if (font->Load(element, StarterFiles()) == 0)
            {
                const std::string fontName = font->GetName();
                assets.Fonts().PutObject(fontName, std::move(font));
            }
        }
        else if (name == "icon")
        {
            auto icon = std::make_unique<CBitmap>();
            icon->LoadFromFile(kStarter + element->GetAttribute("file"), false);
            assets.Icons().PutObject(element->GetAttribute("name"), std::move(icon));
        }
        else if (name == "tooltip")
            Tooltip().ReadTooltipDefinition(*element);
    }
    CFrameLayers::Instance().SetDesktopFrame(assets.Frames().FindObject<CBitmapFrame>("desktop"));
}

std::string WindowOfThisProcess()
{
    std::string out;
    qvtest::RunCommand(
        "xdotool search --sync --pid " + std::to_string(getpid()) + " --name '^Quorvik$' 2>/dev/null", &out);
    return out.substr(0, out.find('\n'));
}

void Xdotool(const std::string& arguments)
{
    ASSERT_EQ(qvtest::RunCommand("xdotool " + arguments), 0) << arguments;
}

// Runs the main window's loop for a while: input, timers and frames.
void Pump(CMainWindow& window, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end)
    {
        if (window.Loop().Poll() == 0 && !window.IdleStep())
            window.Loop().Wait(10);
    }
}

// Pumps until the condition holds, for at most the bound.
bool PumpUntil(CMainWindow& window, const std::function<bool()>& condition, int bound)
{
    for (int waited = 0; waited < bound && !condition(); waited += 50)
        Pump(window, 50);
    return condition();
}

// Keeps the screenshot where the test run's files are, and answers its pixels.
std::string KeepScreenshot(CMainWindow& window, const std::string& name)
{
    std::string written = window.WriteScreenshot();
    EXPECT_FALSE(written.empty());
    std::string kept = qvtest::BinaryDir() + "tests/desktop/" + name;
    std::optional<std::string> bytes = ReadWholeFile(written);
    if (bytes)
        qvtest::WriteFile(kept, *bytes);
    return kept;
}

uint32_t Pixel(int x, int y)
{
    std::vector<uint8_t> bgra;
    CDXCore::Instance().Device()->ReadBackBuffer(gfx::Rect{x, y, x + 1, y + 1}, bgra);
    return bgra.size() == 4 ? (bgra[2] << 16 | bgra[1] << 8 | bgra[0]) : 0;
}
} // namespace

// The main window with the program's own input wiring, in a data folder of its own.
class RealInput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        ResetInputState();
        std::string error;
        ASSERT_TRUE(window.Create(&error)) << error;
        qvtest::PinLoadedLibraries();
        ASSERT_EQ(window.InitializeDevice(false), 0);
        InstallInputSteps(ShellSteps());
    }
    void TearDown() override
    {
        MouseTargets().ResetMouseTargets();
        ShellSteps().Clear();
        CFrameLayers::Instance().Clear();
        TheAssetManager().Clear();
        ResetInputState();
        window.Destroy();
    }

    // Shows the window with the target on the desktop and rests the pointer on it at 300,250:
    // the window's id, or "" when the pointer did not come to the target.
    std::string ShowWithThePointerOn(IMouseTarget& target)
    {
        MouseTargets().AddMouseTarget(&target);
        window.Display();
        Pump(window, 300);
        const std::string id = WindowOfThisProcess();
        if (id.empty())
            return id;
        Xdotool("mousemove --window " + id + " 300 250");
        return PumpUntil(
                   window, [] { return MouseTargets().Hover() != nullptr; }, 5000)
                   ? id
                   : "";
    }

    qvtest::ScopedDataFolder data;
    CMainWindow window;
};

TEST_F(RealInput, RightHoldOpensTheRadialMenuAndTheRestingPointerShowsATooltip)
{
    LoadStarterDrawing();

    std::vector<std::string> log;
    CTestTarget target("desk", RECT{100, 100, 700, 600}, &log);
    target.tooltip.text = "A desk with a drawer";
    target.tooltip.offset = POINT{16, 16};
    const int d6[] = {2}, d20[] = {6};
    target.RegisterMenuItem("Roll a d6", "d6", d6, 1);
    target.RegisterMenuItem("Roll a d20", "d20", d20, 1);

    // The pointer rests on the target: after its delay the tooltip shows.
    const std::string id = ShowWithThePointerOn(target);
    ASSERT_FALSE(id.empty());
    EXPECT_FALSE(MouseTargets().TooltipShown());
    ASSERT_TRUE(PumpUntil(
        window, [] { return MouseTargets().TooltipShown(); }, 5000));
    Pump(window, 200);
    const uint32_t desk = Pixel(600, 500);
    EXPECT_NE(Pixel(318, 268), desk) << "the tooltip's frame at the pointer plus its offset";
    KeepScreenshot(window, "real-input-tooltip.png");

    // The right button held still for a second opens the target's menu under the pointer.
    Xdotool("mousedown 3");
    Pump(window, 500);
    EXPECT_EQ(MouseTargets().Menu(), nullptr);
    ASSERT_TRUE(PumpUntil(
        window, [] { return MouseTargets().Menu() != nullptr; }, 5000));
    EXPECT_EQ(MouseTargets().MenuOrigin().x, 300);
    EXPECT_EQ(MouseTargets().MenuOrigin().y, 250);
    EXPECT_FALSE(MouseTargets().TooltipShown());
    Pump(window, 200);
    EXPECT_NE(Pixel(380, 250), desk) << "the d6 icon in slot 2";
    EXPECT_NE(Pixel(220, 250), desk) << "the d20 icon in slot 6";
    KeepScreenshot(window, "real-input-radial-menu.png");

    // Releasing over slot 2 reports that slot to the target.
    Xdotool("mousemove --window " + id + " 380 250");
    Pump(window, 200);
    Xdotool("mouseup 3");
    ASSERT_TRUE(PumpUntil(
        window, [] { return MouseTargets().Menu() == nullptr; }, 5000));
    EXPECT_EQ(log.back(), "desk path 2");
}

// Two clicks made 100 ms apart, the program stalled between taking the first and the second (as
// in a slow frame): the second press's time is when it was made, not when it was taken in.
TEST_F(RealInput, APressIsTimedWhenItWasMadeNotWhenItWasTaken)
{
    std::vector<std::string> log;
    CTestTarget target("desk", RECT{0, 0, 800, 600}, &log);
    struct STimes
    {
        uint64_t made, taken;
    };
    std::vector<STimes> presses;
    target.onPress = [&]
    {
        if (log.back() == "desk press")
            presses.push_back({InputState().MessageTimeMs(), NowMs()});
        return kMouseHandled;
    };
    ASSERT_FALSE(ShowWithThePointerOn(target).empty());

    qvtest::TempDir folder;
    const std::string clicked = folder / "clicked";
    const std::string clicks =
        "(xdotool click 1 sleep 0.1 click 1; touch '" + clicked + "') >/dev/null 2>&1 &";
    ASSERT_EQ(qvtest::RunCommand(clicks), 0);
    ASSERT_TRUE(PumpUntil(
        window, [&] { return presses.size() == 1; }, 60000));
    // The stall: both clicks are made meanwhile.
    for (int waited = 0; waited < 60000 && !std::filesystem::exists(clicked); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(PumpUntil(
        window, [&] { return presses.size() == 2; }, 60000));
    const uint64_t made = presses[1].made - presses[0].made;
    const uint64_t taken = presses[1].taken - presses[0].taken;
    EXPECT_GE(taken, made + 1000) << "made " << made << " ms apart, taken " << taken << " ms apart";
}
