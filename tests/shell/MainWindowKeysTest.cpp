// The main window's key bindings, recorded through a fake set of targets.
#include "app/MainWindowKeys.h"
#include "app/Screenshot.h"
#include "platform/Files.h"
#include "platform/input/WindowMessages.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace qv;

namespace
{
// A fake set of key targets that writes each call it receives as a short string in calls, in
// order. The tests compare that list with the exact sequence they expect. The three fields below
// are the fake's answers to the class under test.
struct Targets : IMainWindowKeyTargets
{
    std::vector<std::string> calls;
    // This is what SendKeyToFocus answers. True stands for a focused control that takes the key,
    // and the combination test shows that no combination fires then.
    bool focusTakes = false;
    bool dragging = false;
    uint32_t modifiers = 0;
    void Log(const std::string& s) { calls.push_back(s); }
    // Records nothing, so the expected call lists never have to include activity notes.
    void NoteUserActivity() override {}
    void ModifierChanged(uint32_t vk, bool down) override { Log("modifier " + std::to_string(vk) + (down ? " down" : " up")); }
    void OpenConsole() override { Log("console"); }
    void RequestRulesetReload() override { Log("reload"); }
    void ActivateHotKey(int slot) override { Log("hotkey " + std::to_string(slot)); }
    void StoreShortcut(int slot) override { Log("store " + std::to_string(slot)); }
    void RecallShortcut(int slot) override { Log("recall " + std::to_string(slot)); }
    bool DragInProgress() const override { return dragging; }
    void CancelDrag() override { Log("cancel drag"); }
    bool SendKeyToFocus(uint32_t, uint32_t vk, uint32_t) override
    {
        Log("focus key " + std::to_string(vk));
        return focusTakes;
    }
    // The focus always accepts a character, so a character that is missing from the log was never
    // passed to the focus.
    bool SendCharToFocus(uint32_t, uint32_t c, uint32_t) override
    {
        Log("focus char " + std::to_string(c));
        return true;
    }
    void FireKeyCombination(uint32_t vk, uint32_t, uint32_t flags) override
    {
        Log("combination " + std::to_string(vk) + " " + std::to_string(flags));
    }
    void SaveScreenshot() override { Log("screenshot"); }
    uint32_t ModifierFlags() const override { return modifiers; }
};

// Builds the key message's long parameter from a scan code. The low 1 is a count of one press, the
// scan code goes above kKeyScanCodeShift, and the previous-state bit marks an auto-repeat. The
// extended bit marks keys such as Print Screen.
intptr_t Key(uint32_t scan, bool repeat = false, bool extended = false)
{
    uint32_t l = 1u | scan << kKeyScanCodeShift;
    if (repeat)
        l |= kKeyPreviousBit;
    if (extended)
        l |= kKeyExtendedBit;
    return static_cast<intptr_t>(l);
}
} // namespace

TEST(MainWindowKeys, KeypadSlotTable)
{
    // Twelve scan codes map onto ten slots. Scan 74 shares slot 3 with 75, and 78 shares slot 6
    // with 79. For example, scan 76 gives expected[76 - 71] = expected[5] = 4, the slot the next
    // test stores to.
    const int expected[] = {0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9};
    for (uint32_t scan = 71; scan <= 82; ++scan)
    {
        EXPECT_EQ(KeypadShortcutSlot(scan, false), expected[scan - 71]) << scan;
        EXPECT_EQ(KeypadShortcutSlot(scan, true), -1) << "extended " << scan; // Home, arrows...
    }
    // The codes just outside 71..82 on either side map to no slot.
    EXPECT_EQ(KeypadShortcutSlot(70, false), -1);
    EXPECT_EQ(KeypadShortcutSlot(83, false), -1);
}

TEST(MainWindowKeys, HeldKeypadKeyStoresOnceAndItsReleaseDoesNotRecall)
{
    Targets t;
    CMainWindowKeys keys(t);
    // One press of keypad 5 (scan 76, slot 4) is followed by two auto-repeats. The whole hold logs
    // a single store.
    keys.OnKeyDown(kWmKeyDown, kVkNumpad0 + 5, Key(76), false);
    keys.OnKeyDown(kWmKeyDown, kVkNumpad0 + 5, Key(76, true), false);
    keys.OnKeyDown(kWmKeyDown, kVkNumpad0 + 5, Key(76, true), false);
    // The character the held key produces is swallowed, because no "focus char" is logged.
    keys.OnChar(kWmChar, '5', Key(76));
    // A release that follows a store does not also recall.
    keys.OnKeyUp(kVkNumpad0 + 5, Key(76));
    EXPECT_EQ(t.calls, (std::vector<std::string>{"store 4"}));
    // A short press recalls; keypad minus and plus act on slots 3 and 6.
    t.calls.clear();
    // A press and release with no repeat in between recalls slot 4 instead.
    keys.OnKeyDown(kWmKeyDown, kVkNumpad0 + 5, Key(76), false);
    keys.OnKeyUp(kVkNumpad0 + 5, Key(76));
    // A key-up alone is enough here. Scan 74 gives slot 3 and scan 78 gives slot 6, as in the
    // table above.
    keys.OnKeyUp(kVkSubtract, Key(74));
    keys.OnKeyUp(kVkAdd, Key(78));
    EXPECT_EQ(t.calls, (std::vector<std::string>{"recall 4", "recall 3", "recall 6"}));
}

TEST(MainWindowKeys, FunctionKeysPerMode)
{
    Targets t;
    CMainWindowKeys keys(t);
    // The same F5 press (kVkF1 + 4, scan 0x3F) is sent once with the last argument true and once
    // with it false. Between them the two presses produce the console, the reload request and
    // hot-key slot 4.
    keys.OnKeyDown(kWmKeyDown, kVkF1 + 4, Key(0x3F), true);
    keys.OnKeyDown(kWmKeyDown, kVkF1 + 4, Key(0x3F), false);
    EXPECT_EQ(t.calls, (std::vector<std::string>{"console", "reload", "hotkey 4"}));
    // A held function key is an ordinary key.
    t.calls.clear();
    keys.OnKeyDown(kWmKeyDown, kVkF1 + 4, Key(0x3F, true), false);
    // 116 is kVkF1 + 4, so an auto-repeated F5 goes to the focus as a plain key and opens nothing.
    EXPECT_EQ(t.calls, (std::vector<std::string>{"focus key 116"}));
}

TEST(MainWindowKeys, CombinationFiresOnlyWhenTheFocusDeclinesAndNotOnRepeat)
{
    Targets t;
    CMainWindowKeys keys(t);
    // ModifierFlags answers 8, and the combination must carry that same value as its flags.
    t.modifiers = 8;
    t.focusTakes = true;
    keys.OnKeyDown(kWmKeyDown, 'K', Key(0x25), false);
    EXPECT_EQ(t.calls, (std::vector<std::string>{"focus key 75"}));
    // Releases K so that the second round starts with no key held.
    keys.OnKeyUp('K', Key(0x25));
    t.calls.clear();
    t.focusTakes = false;
    keys.OnKeyDown(kWmKeyDown, 'K', Key(0x25), false);
    keys.OnKeyDown(kWmKeyDown, 'K', Key(0x25, true), false); // auto-repeat: once only
    // 'K' logs as 75. The first fresh press that the focus declines fires one combination. The
    // auto-repeat reaches the focus again but fires nothing.
    EXPECT_EQ(t.calls, (std::vector<std::string>{"focus key 75", "combination 75 8", "focus key 75"}));
}

TEST(MainWindowKeys, EscapeCancelsADragModifiersAndPrintScreen)
{
    Targets t;
    CMainWindowKeys keys(t);
    t.dragging = true;
    // With a drag under way, Escape cancels it and is still sent on to the focus as key 27.
    keys.OnKeyDown(kWmKeyDown, kVkEscape, Key(1), false);
    // Shift (16) first reports the modifier change and is then sent to the focus. Its release only
    // reports the change.
    keys.OnKeyDown(kWmKeyDown, kVkShift, Key(0x2A), false);
    keys.OnKeyUp(kVkShift, Key(0x2A));
    // Print Screen (scan 0x37, extended) saves a screenshot on its release.
    keys.OnKeyUp(kVkSnapshot, Key(0x37, false, true));
    EXPECT_EQ(t.calls, (std::vector<std::string>{"cancel drag", "focus key 27", "modifier 16 down", "focus key 16",
                                                 "modifier 16 up", "screenshot"}));
}

TEST(Screenshot, NumbersCountFromOneAndSkipTakenNames)
{
    qvtest::TempDir dir;
    // A file already holds number 2 with content "x", so the numbering has to step over it.
    qvtest::WriteFile(dir / "screenshot0002.png", "x");
    EXPECT_EQ(SaveScreenshotFile(dir.Path(), "one"), dir / "screenshot0001.png");
    // Number 2 is taken, so the second save moves on to 3. The next save then takes 4.
    EXPECT_EQ(SaveScreenshotFile(dir.Path(), "three"), dir / "screenshot0003.png");
    EXPECT_EQ(SaveScreenshotFile(dir.Path(), "four"), dir / "screenshot0004.png");
    EXPECT_EQ(qvtest::ReadFile(dir / "screenshot0002.png"), "x") << "a taken name is never written over";
    EXPECT_EQ(qvtest::ReadFile(dir / "screenshot0003.png"), "three");
    // A folder that does not exist gives an empty path instead of a file.
    EXPECT_EQ(SaveScreenshotFile(dir / "missing/", "lost"), "");
    // Nothing but the pictures is left behind.
    EXPECT_EQ(qv::ListFolder(dir.Path()).size(), 4u);
}
