// The keypad window shortcuts against a small window stack, and the tablet manager over the
// null tablet and a fake one.
#include "desktop/ShortcutManager.h"
#include "desktop/TabletManager.h"

#include "app/ProgramSteps.h"
#include "app/ShellSteps.h"
#include "platform/Tablet.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace
{
// A window stack whose windows note their repaints in the stack's log.
class CFakeWindows : public IShortcutWindows
{
public:
    // Stands in for one window: Repaint writes "repaint " plus its class into the owning stack's
    // log, so a test can count repaints, and the minimised flag is public so a test can set it
    // directly.
    class CWindow : public IShortcutWindow
    {
    public:
        CWindow(CFakeWindows& stack, std::string cls, std::string path)
            : m_stack(stack), m_class(std::move(cls)), m_path(std::move(path))
        {
        }
        std::string ClassName() const override { return m_class; }
        std::string RecordPath() const override { return m_path; }
        bool IsMinimised() const override { return minimised; }
        void ToggleMinimize() override { minimised = !minimised; }
        void Repaint() override { m_stack.log.push_back("repaint " + m_class); }
        bool minimised = false;

    private:
        CFakeWindows& m_stack;
        std::string m_class, m_path;
    };

    // The new window goes to the back of the vector, which TopWindow treats as the top. The
    // returned reference stays valid when the vector grows, because each window lives in its own
    // unique_ptr, but not after Close removes it.
    CWindow& Open(const std::string& cls, const std::string& path)
    {
        windows.push_back(std::make_unique<CWindow>(*this, cls, path));
        return *windows.back();
    }
    // Removes every window of that class, whatever its path.
    void Close(const std::string& cls)
    {
        std::erase_if(windows, [&](const auto& w) { return w->ClassName() == cls; });
    }
    IShortcutWindow* TopWindow() override { return windows.empty() ? nullptr : windows.back().get(); }
    // Both class and path must match; the first match from the bottom of the stack is returned.
    IShortcutWindow* FindWindow(const std::string& cls, const std::string& path) override
    {
        for (auto& w : windows)
            if (w->ClassName() == cls && w->RecordPath() == path)
                return w.get();
        return nullptr;
    }
    // The window must be in the stack. Rotate moves it to the back and keeps the others in order:
    // [sheet, notes] with sheet brought forward becomes [notes, sheet].
    void BringToFront(IShortcutWindow& window) override
    {
        auto it = std::find_if(windows.begin(), windows.end(), [&](const auto& w) { return w.get() == &window; });
        std::rotate(it, it + 1, windows.end());
    }
    void StartBlinkTimer(unsigned ms) override { timers.push_back(ms); }
    std::string Top() const { return windows.empty() ? "" : windows.back()->ClassName(); }

    std::vector<std::unique_ptr<CWindow>> windows;
    std::vector<std::string> log;
    std::vector<unsigned> timers;
};

class ShortcutTest : public ::testing::Test
{
protected:
    // ShortcutManager() hands out one shared manager, so it is reset both before and after each
    // test to keep slots and blinks from carrying over.
    void SetUp() override { ShortcutManager().Reset(); }
    void TearDown() override { ShortcutManager().Reset(); }
    CFakeWindows stack;
};
} // namespace

TEST_F(ShortcutTest, StoreBlinksAndRecallBringsTheWindowBack)
{
    CShortcutManager& shortcuts = ShortcutManager();
    auto& sheet = stack.Open("charsheet", "charsheet.id-00001");
    stack.Open("notes", "notes.id-00002");
    // Notes was opened last and is on top, so the sheet is brought forward to become the window
    // that Store records.
    stack.BringToFront(sheet);

    shortcuts.Store(4, stack); // keypad 5
    EXPECT_EQ(shortcuts.GetSlot(4).className, "charsheet");
    EXPECT_EQ(shortcuts.GetSlot(4).recordPath, "charsheet.id-00001");
    // Storing asks for exactly one blink timer, of 100 ms.
    EXPECT_EQ(stack.timers, std::vector<unsigned>{100});
    EXPECT_TRUE(shortcuts.IsBlinking(sheet));
    EXPECT_FALSE(shortcuts.IsBlinking(*stack.FindWindow("notes", "notes.id-00002")));
    shortcuts.OnBlinkTimer(stack);
    EXPECT_FALSE(shortcuts.IsBlinking(sheet));
    // One repaint comes when the blink starts and one when the timer ends it, both for the sheet
    // only.
    EXPECT_EQ(stack.log, (std::vector<std::string>{"repaint charsheet", "repaint charsheet"}));

    stack.BringToFront(*stack.FindWindow("notes", "notes.id-00002"));
    sheet.minimised = true;
    // Recall finds the window by the stored class and path.
    shortcuts.Recall(4, stack);
    EXPECT_EQ(stack.Top(), "charsheet");
    EXPECT_FALSE(sheet.minimised); // restored before it comes to the front

    // A second store into the slot replaces the first; a closed window is not reopened.
    stack.BringToFront(*stack.FindWindow("notes", "notes.id-00002"));
    shortcuts.Store(4, stack);
    EXPECT_EQ(shortcuts.GetSlot(4).className, "notes");
    stack.Close("notes");
    // Nothing matches the stored notes window any more, so the stack is left as it is.
    shortcuts.Recall(4, stack);
    EXPECT_EQ(stack.Top(), "charsheet");
    EXPECT_EQ(stack.windows.size(), 1u);

    // Slots beyond 9, an empty slot and an empty stack do nothing.
    shortcuts.Store(10, stack);
    shortcuts.Recall(0, stack);
    stack.Close("charsheet");
    shortcuts.Store(0, stack);
    EXPECT_TRUE(shortcuts.GetSlot(0).className.empty());
}

// The window closes before timer 3 fires: the timer must not reach it.
TEST_F(ShortcutTest, AWindowClosedBeforeTheBlinkEndsIsNotTouched)
{
    stack.Open("charsheet", "charsheet.id-00001");
    ShortcutManager().Store(0, stack);
    stack.Close("charsheet");
    stack.log.clear();
    // The closed window gets no repaint, so the log cleared above stays empty.
    ShortcutManager().OnBlinkTimer(stack);
    EXPECT_TRUE(stack.log.empty());
    // The same window opened again is not left out of the drawing.
    auto& again = stack.Open("charsheet", "charsheet.id-00001");
    EXPECT_FALSE(ShortcutManager().IsBlinking(again));
}

TEST(TabletTest, WithoutATabletDrawingHasFullStrength)
{
    // With no tablet set, Init leaves present false, the message handlers change nothing, and
    // strokes stay at full alpha.
    qv::SetTablet(nullptr);
    CTabletManager tablet;
    tablet.Init();
    EXPECT_FALSE(tablet.present);
    tablet.OnProximity(1);
    tablet.OnPacket(1);
    tablet.OnActivate(1);
    EXPECT_EQ(tablet.StrokeAlpha(), 255u);
}

TEST(TabletTest, PenPressureSetsTheStrokeWhileInContext)
{
    qv::CFakeTablet fake;
    qv::SetTablet(&fake);
    CTabletManager tablet;
    tablet.Init();
    EXPECT_TRUE(tablet.present);
    // A packet queued before the pen enters the context, which the proximity call is expected to
    // discard.
    fake.packets[7] = qv::TabletPacket{1, 100, 200, 512};
    tablet.OnProximity(0x00010001); // only the low word counts
    EXPECT_TRUE(fake.packets.empty()) << "entering the context flushes the queue";
    fake.packets[7] = qv::TabletPacket{1, 100, 200, 512};
    tablet.OnPacket(7);
    tablet.OnPacket(8); // gone: the last packet stays
    // Packet 7 is read; packet 8 does not exist, so the values from 7 are kept. A pressure of 512
    // gives a stroke alpha of 128.
    EXPECT_EQ(tablet.pressure, 512u);
    EXPECT_EQ(tablet.x, 100u);
    EXPECT_EQ(tablet.StrokeAlpha(), 128u);
    // A low word of 0 means the pen has left, so the stroke goes back to 255.
    tablet.OnProximity(0x00010000);
    EXPECT_EQ(tablet.StrokeAlpha(), 255u);
    tablet.OnActivate(1);
    EXPECT_TRUE(fake.enabled);
    EXPECT_EQ(fake.broughtToTop, 1);
    tablet.OnActivate(0);
    EXPECT_FALSE(fake.enabled);
    qv::SetTablet(nullptr);
}

// The program's start-up step and activation reach the tablet manager.
TEST(TabletTest, TheProgramsWiringInitialisesTheTablet)
{
    // WireProgramSteps replaces the shared shell steps, so a copy is kept and put back at the end.
    const CShellSteps saved = ShellSteps();
    WireProgramSteps();
    qv::CFakeTablet fake;
    qv::SetTablet(&fake);
    ShellSteps().Run(ShellStep::InitializeTablet);
    EXPECT_TRUE(fake.opened);
    // Argument a = 1 reaches the tablet manager as an activation and enables the tablet.
    ShellSteps().Run(ShellStep::WindowActivated, ShellStepArgs{1, 0, 0, {}});
    EXPECT_TRUE(fake.enabled);
    qv::SetTablet(nullptr);
    // Running the start-up step again with no tablet clears present on the shared manager.
    ShellSteps().Run(ShellStep::InitializeTablet);
    EXPECT_FALSE(TabletManager().present);
    ShellSteps() = saved;
}
