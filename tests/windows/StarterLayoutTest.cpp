// Every window class of the sample ruleset, read through the real ruleset loader, lays out at
// the smallest and a large main-window size without a Ruleset message.
#include "app/ProgramSteps.h"
#include "ruleset/AssetManager.h"
#include "ruleset/RulesetProgram.h"
#include "tests/ruleset/RulesetHarness.h"
#include "tests/windows/WindowsFixtures.h"
#include "windows/WindowClassReader.h"

using namespace qvtest;

namespace
{
// Gathers every console line that contains "Warning" or "Error" anywhere (case-sensitive), in
// console order. The tests take an empty result to mean the load or layout logged nothing of
// concern.
std::vector<std::string> RulesetMessages(const CRecordingConsole& console)
{
    std::vector<std::string> found;
    for (const std::string& line : console.lines)
        if (line.find("Warning") != std::string::npos || line.find("Error") != std::string::npos)
            found.push_back(line);
    return found;
}
} // namespace

// For each of the two client sizes, every class the loader registered is built and laid out twice:
// once at its own placement size, then stretched over the whole client area.
TEST(StarterWindows, EveryClassLaysOutCleanlyAtBothScreenSizes)
{
    CRulesetHarness harness;
    harness.InstallStarterFolder();
    // The reader has to be installed before Load, or the windowclass elements would not become
    // CWindowClass objects and the lookup below would fail.
    InstallWindowClassReader(harness.loader);
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    // A streamed gtest message is only evaluated when the check fails, so element 0 is read only
    // when there is at least one message.
    ASSERT_TRUE(RulesetMessages(harness.console).empty()) << RulesetMessages(harness.console)[0];

    std::vector<std::string> names;
    // Names are collected first and looked up again inside the loop, once per client size.
    harness.assets.WindowClasses().ForEach([&](const std::string& name, CAsset&) { names.push_back(name); });
    ASSERT_GE(names.size(), 2u);
    // The 1024x768 client is the smallest main-window size the test expects a class to fit.
    for (const RECT& client : {RECT{0, 0, 1024, 768}, RECT{0, 0, 1920, 1080}})
        for (const std::string& name : names)
        {
            const auto* windowClass = harness.assets.WindowClasses().FindObject<CWindowClass>(name);
            ASSERT_NE(windowClass, nullptr) << name << " was not read as a window class";
            ASSERT_NE(windowClass->Sheetdata(), nullptr) << name;
            // The console is cleared for each class so the check below sees only what this class
            // logged at this size.
            harness.console.lines.clear();
            {
                // The window lives in its own scope, so whatever it logs while being torn down is
                // also counted in the messages read afterwards.
                CTestWindow window(windowClass);
                window.client = client;
                // A class with no placement size keeps the window's default rect for the first
                // layout.
                if (windowClass->hasPlacementSize)
                    window.rect = RECT{0, 0, windowClass->placementWidth, windowClass->placementHeight};
                window.BuildControls();
                EXPECT_FALSE(window.Controls().empty()) << name;
                window.Layout(true, false);
                // Then as large as the main window allows.
                window.rect = client;
                window.Layout(false, false);
                // After the large layout, every control must have a calculated placement and a
                // non-empty rect.
                for (CWindowControl* control : window.Controls())
                {
                    EXPECT_TRUE(control->placement.calculated) << name << ": " << control->name;
                    EXPECT_FALSE(control->rect.IsEmpty()) << name << ": " << control->name;
                }
                // The rect was set to the full client, so the layout must clamp it. For example, a
                // class with maximumWidth 800 at a 1920 client must end up at most 800 wide.
                EXPECT_LE(window.rect.right - window.rect.left, windowClass->maximumWidth) << name;
            }
            std::vector<std::string> messages = RulesetMessages(harness.console);
            EXPECT_TRUE(messages.empty()) << "window class " << name << " at " << client.right << "x"
                                          << client.bottom << ": " << messages[0];
        }
}

TEST(StarterWindows, ClassesAreReadWithTheirTemplatesExpanded)
{
    CRulesetHarness harness;
    harness.InstallStarterFolder();
    InstallWindowClassReader(harness.loader);
    ASSERT_EQ(harness.Load(), CRulesetLoader::ELoadResult::Loaded);
    const auto* notes = harness.assets.WindowClasses().FindObject<CWindowClass>("notes");
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->frameName, "sheet");
    EXPECT_TRUE(notes->dynamic);
    // Templates were expanded: the close button is a button control, not a template tag.
    CDataNode* close = notes->Sheetdata()->FindChild("buttoncontrol");
    ASSERT_NE(close, nullptr);
    // The unexpanded copy still starts with the closebutton template tag, while the expanded
    // sheetdata holds the buttoncontrol it became.
    EXPECT_EQ(std::string(notes->UnexpandedSheetdata()->FirstChild()->GetName()), "closebutton");
}

// The program's own wiring installs the reader (not the stand-in that keeps the element as read).
TEST(StarterWindows, TheProgramsLoaderReadsWindowClasses)
{
    // Wiring fills the global loader's reader table; the test then looks up the reader registered
    // for windowclass.
    WireProgramSteps();
    const RulesetElementReader* reader = TheRulesetLoader().Readers().Find("windowclass");
    ASSERT_NE(reader, nullptr);
    std::unique_ptr<CDataNode> element(
        ParseXmlText("<windowclass name='wired'><sheetdata/></windowclass>", "wired.xml", nullptr));
    ASSERT_TRUE(element);
    (*reader)(SRulesetElement{*element, 2002, TheRulesetLoader()});
    EXPECT_NE(TheRulesetLoader().Assets().WindowClasses().FindObject<CWindowClass>("wired"), nullptr);
    // The global window-class list is cleared so the class "wired" does not remain for later
    // tests.
    TheRulesetLoader().Assets().WindowClasses().Clear();
}
