// The dialog toolkit: focus order, Enter and Escape, edits, lists, progress and modal runs.
#include "RecordingPainter.h"

#include "platform/ui/UiButton.h"
#include "platform/ui/UiDialog.h"
#include "platform/ui/UiEdit.h"
#include "platform/ui/UiLabel.h"
#include "platform/ui/UiListBox.h"
#include "platform/ui/UiProgress.h"
#include "platform/ui/UiToggle.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::ui;

namespace
{
WindowMessage Key(unsigned key)
{
    return WindowMessage{kWmKeyDown, key, 0};
}
WindowMessage KeyUp(unsigned key)
{
    return WindowMessage{kWmKeyUp, key, 0};
}
WindowMessage Char(char c)
{
    return WindowMessage{kWmChar, static_cast<unsigned char>(c), 0};
}
void Type(CUiDialog& dialog, const std::string& text)
{
    for (char c : text)
        dialog.Handle(Char(c));
}
void Click(CUiDialog& dialog, int x, int y)
{
    dialog.Handle(WindowMessage{kWmLButtonDown, kMkLButton, PackPoint(x, y)});
    dialog.Handle(WindowMessage{kWmLButtonUp, 0, PackPoint(x, y)});
}

TEST(UiDialogTest, TabVisitsShownEnabledControlsInOrderBothWays)
{
    CUiDialog dialog(gfx::Rect{0, 0, 400, 300});
    auto& first = dialog.Add<CUiEdit>(1, gfx::Rect{0, 0, 100, 20}, 10);
    dialog.Add<CUiLabel>(2, gfx::Rect{0, 30, 100, 50}, "not focusable");
    auto& hidden = dialog.Add<CUiButton>(3, gfx::Rect{0, 60, 100, 80}, "Hidden");
    hidden.SetVisible(false);
    auto& disabled = dialog.Add<CUiToggle>(4, gfx::Rect{0, 90, 100, 110}, "Off");
    disabled.SetEnabled(false);
    auto& last = dialog.Add<CUiButton>(5, gfx::Rect{0, 120, 100, 140}, "Last");

    dialog.Handle(Key(kVkTab));
    EXPECT_EQ(dialog.Focus(), &first);
    dialog.Handle(Key(kVkTab));
    EXPECT_EQ(dialog.Focus(), &last);
    dialog.Handle(Key(kVkTab));
    EXPECT_EQ(dialog.Focus(), &first);
    dialog.Handle(Key(kVkShift));
    dialog.Handle(Key(kVkTab));
    EXPECT_EQ(dialog.Focus(), &last);
    dialog.Handle(KeyUp(kVkShift));
    dialog.Handle(Key(kVkTab));
    EXPECT_EQ(dialog.Focus(), &first);
}

TEST(UiDialogTest, EnterUsesTheFocusedButtonElseOnlyTheDialogsOwnAction)
{
    CUiDialog dialog(gfx::Rect{0, 0, 400, 300});
    auto& edit = dialog.Add<CUiEdit>(1, gfx::Rect{0, 0, 100, 20}, 10);
    auto& button = dialog.Add<CUiButton>(2, gfx::Rect{0, 30, 100, 50}, "Go");
    int pressed = 0;
    button.SetAction([&] { ++pressed; });

    dialog.SetFocus(&edit);
    dialog.Handle(Key(kVkReturn));
    dialog.Handle(Key(kVkEscape));
    EXPECT_FALSE(dialog.Ended()) << "neither key ends a dialog that did not ask for it";
    EXPECT_EQ(pressed, 0);

    int entered = 0, escaped = 0;
    dialog.SetEnterAction([&] { ++entered; });
    dialog.SetEscapeAction([&] { ++escaped; });
    dialog.Handle(Key(kVkReturn));
    dialog.Handle(Key(kVkEscape));
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(escaped, 1);

    dialog.SetFocus(&button);
    dialog.Handle(Key(kVkReturn));
    dialog.Handle(Key(kVkSpace));
    EXPECT_EQ(pressed, 2);
    EXPECT_EQ(entered, 1);
}

TEST(UiDialogTest, AnEditKeepsItsLimitAndAPasswordIsNeverDrawn)
{
    CUiDialog dialog(gfx::Rect{0, 0, 400, 300});
    auto& name = dialog.Add<CUiEdit>(1, gfx::Rect{0, 0, 300, 20}, 5);
    auto& password = dialog.Add<CUiEdit>(2, gfx::Rect{0, 30, 300, 50}, 49, true);
    dialog.SetFocus(&name);
    Type(dialog, "abcdefgh");
    EXPECT_EQ(name.Text(), "abcde");
    dialog.Handle(Key(kVkBack));
    EXPECT_EQ(name.Text(), "abcd");
    name.SetText("0123456789");
    EXPECT_EQ(name.Text(), "01234");

    dialog.SetFocus(&password);
    Type(dialog, "hunter2\t\r");
    EXPECT_EQ(password.Text(), "hunter2");
    EXPECT_EQ(password.Shown(), "*******");
    qvtest::RecordingPainter painter;
    dialog.Draw(painter);
    EXPECT_EQ(painter.All().find("hunter"), std::string::npos) << painter.All();
    EXPECT_NE(painter.All().find("*******"), std::string::npos);
}

TEST(UiDialogTest, AClickUsesAButtonOnlyWhenReleasedOverIt)
{
    CUiDialog dialog(gfx::Rect{0, 0, 400, 300});
    auto& button = dialog.Add<CUiButton>(1, gfx::Rect{10, 10, 110, 40}, "Go");
    int pressed = 0;
    button.SetAction([&] { ++pressed; });
    Click(dialog, 20, 20);
    EXPECT_EQ(pressed, 1);
    dialog.Handle(WindowMessage{kWmLButtonDown, kMkLButton, PackPoint(20, 20)});
    dialog.Handle(WindowMessage{kWmLButtonUp, 0, PackPoint(200, 200)});
    EXPECT_EQ(pressed, 1);
    // A label lying over the button lets the click through.
    dialog.Add<CUiLabel>(2, gfx::Rect{0, 0, 300, 30}, "Over it");
    Click(dialog, 20, 20);
    EXPECT_EQ(pressed, 2);
    button.SetVisible(false);
    Click(dialog, 20, 20);
    EXPECT_EQ(pressed, 2);
}

TEST(UiDialogTest, ACheckListFlipsOnlyEnabledLines)
{
    CUiDialog dialog(gfx::Rect{0, 0, 400, 300});
    auto& list = dialog.Add<CUiListBox>(1, gfx::Rect{0, 0, 200, 100}, true);
    list.SetItems({{"One"}, {"Two", false, false}, {"Three"}});
    std::vector<size_t> flipped;
    list.SetCheckAction([&](size_t index) { flipped.push_back(index); });
    dialog.SetFocus(&list);
    dialog.Handle(Key(kVkDown)); // nothing chosen yet: stays
    list.Select(0);
    dialog.Handle(Key(kVkSpace));
    dialog.Handle(Key(kVkDown));
    dialog.Handle(Key(kVkSpace)); // disabled line
    dialog.Handle(Key(kVkDown));
    dialog.Handle(Key(kVkSpace));
    EXPECT_TRUE(list.Items()[0].checked);
    EXPECT_FALSE(list.Items()[1].checked);
    EXPECT_TRUE(list.Items()[2].checked);
    EXPECT_EQ(flipped, (std::vector<size_t>{0, 2}));
    EXPECT_EQ(list.SelectedText(), "Three");
}

TEST(UiDialogTest, ProgressFilledLength)
{
    struct Case
    {
        uint64_t done, total;
        int width, filled;
    };
    const Case cases[] = {
        {5, 0, 204, 0},                           // no total: only the empty bar
        {0, 100, 204, 2},                         // the start
        {100, 100, 204, 202},                     // done: width - 2
        {50, 100, 204, 102},                      //
        {300, 100, 204, 202},                     // more than the total stays full
        {4000000000ull, 8000000000ull, 204, 102}, // large totals do not overflow
    };
    for (const Case& c : cases)
        EXPECT_EQ(CUiProgress::FilledLength(c.done, c.total, c.width), c.filled) << c.done << "/" << c.total;
}

TEST(UiDialogTest, ModalRunsNestAndEndWithTheirResult)
{
    CUiDialog outer(gfx::Rect{0, 0, 400, 300});
    CUiDialog inner(gfx::Rect{0, 0, 100, 100});
    int passes = 0, innerResult = 0;
    int result = outer.RunModal(
        [&] {
            ++passes;
            if (passes == 2)
                innerResult = inner.RunModal([&] {
                    ++passes;
                    if (passes == 5)
                        inner.End(7);
                    return true;
                }, -1);
            if (passes == 6)
                outer.End(3);
            return true;
        },
        -1);
    EXPECT_EQ(innerResult, 7);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(inner.RunModal([] { return false; }, -9), -9) << "a loop that gives up cancels";
}
} // namespace
