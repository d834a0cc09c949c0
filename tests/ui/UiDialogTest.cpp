// The dialog toolkit: focus order, Enter and Escape, edits, lists, progress and modal runs.
#include "RecordingPainter.h"

#include "platform/Clock.h"
#include "platform/input/Clipboard.h"
#include "platform/input/InputState.h"
#include "platform/sdl/Window.h"
#include "platform/ui/UiButton.h"
#include "platform/ui/UiDialog.h"
#include "platform/ui/UiEdit.h"
#include "platform/ui/UiHtmlView.h"
#include "platform/ui/UiLabel.h"
#include "platform/ui/UiListBox.h"
#include "platform/ui/UiProgress.h"
#include "platform/ui/UiToggle.h"

#include <gtest/gtest.h>
#include <map>

using namespace qv;
using namespace qv::ui;

namespace
{
// The third field is zero, so the previous-state bit is clear and the dialog takes this as a fresh
// press rather than a repeat.
WindowMessage Key(unsigned key)
{
    return WindowMessage{kWmKeyDown, key, 0};
}
WindowMessage KeyUp(unsigned key)
{
    return WindowMessage{kWmKeyUp, key, 0};
}
// Going through unsigned char keeps bytes above 127 from widening into negative codes.
WindowMessage Char(char c)
{
    return WindowMessage{kWmChar, static_cast<unsigned char>(c), 0};
}
void Type(CUiDialog& dialog, const std::string& text)
{
    for (char c : text)
        dialog.Handle(Char(c));
}
// The press carries kMkLButton as the held button and the release carries none, both at the same
// point, so a button under it acts.
void Click(CUiDialog& dialog, int x, int y)
{
    dialog.Handle(WindowMessage{kWmLButtonDown, kMkLButton, PackPoint(x, y)});
    dialog.Handle(WindowMessage{kWmLButtonUp, 0, PackPoint(x, y)});
}
WindowMessage Wheel(int x, int y, int notches)
{
    // Positive notches scroll down: the delta is -120 per notch, kept as a signed 16-bit value in
    // the high half, so 2 notches give -240, which is 0xFF10 shifted left by 16.
    return WindowMessage{kWmMouseWheel, static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(-notches * 120)))
                                            << 16,
                         PackPoint(x, y)};
}
WindowMessage Move(int x, int y, uint32_t buttons = 0)
{
    return WindowMessage{kWmMouseMove, buttons, PackPoint(x, y)};
}

// Feeds an edit: plain characters are typed; {L} {R} {H} {E} {B} {D} are Left, Right, Home,
// End, Backspace and Delete, with Shift held in {SL} {SR} {SH} {SE}; {A} is Ctrl+A.
void Edit(CUiDialog& dialog, const std::string& keys)
{
    static const std::map<std::string, std::pair<unsigned, bool>> named{
        {"L", {kVkLeft, false}},  {"R", {kVkRight, false}}, {"H", {kVkHome, false}}, {"E", {kVkEnd, false}},
        {"B", {kVkBack, false}},  {"D", {kVkDelete, false}}, {"SL", {kVkLeft, true}}, {"SR", {kVkRight, true}},
        {"SH", {kVkHome, true}}, {"SE", {kVkEnd, true}}};
    for (size_t i = 0; i < keys.size(); ++i)
    {
        if (keys[i] != '{')
        {
            dialog.Handle(Char(keys[i]));
            continue;
        }
        // Reads the name up to the next '}' and moves i onto that brace, so the loop goes on with
        // the character after it.
        size_t close = keys.find('}', i);
        std::string name = keys.substr(i + 1, close - i - 1);
        i = close;
        if (name == "A")
        {
            // Ctrl+A comes in as character code 1, not as a key, so it is sent as a character.
            dialog.Handle(Char(1));
            continue;
        }
        // at throws for a name missing from the table, so a mistyped case fails instead of sending
        // nothing.
        auto [key, shift] = named.at(name);
        // Shift goes down before the key and up after it, so each {S...} name extends the
        // selection for that one key only.
        if (shift)
            dialog.Handle(Key(kVkShift));
        dialog.Handle(Key(key));
        if (shift)
            dialog.Handle(KeyUp(kVkShift));
    }
}

// The edit's text with its cursor as "|", or its selection in brackets.
std::string Marked(const CUiEdit& edit)
{
    std::string text = edit.Text();
    // The closing bracket goes in first, at the higher index, so the opening one's index is not
    // shifted: a selection from 3 to 5 in "hello" gives "hel[lo]".
    if (edit.SelectionStart() == edit.SelectionEnd())
        return text.insert(edit.Cursor(), "|");
    return text.insert(edit.SelectionEnd(), "]").insert(edit.SelectionStart(), "[");
}

// The label is never focused, and the hidden button and the disabled toggle are skipped, so Tab
// alternates between first and last, wrapping at both ends.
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

    // Nothing has focus yet, so the first Tab goes to the first focusable control.
    dialog.Handle(Key(kVkTab));
    EXPECT_EQ(dialog.Focus(), &first);
    dialog.Handle(Key(kVkTab));
    EXPECT_EQ(dialog.Focus(), &last);
    dialog.Handle(Key(kVkTab));
    EXPECT_EQ(dialog.Focus(), &first);
    // While Shift is down, Tab goes backwards; from first it wraps round to last.
    dialog.Handle(Key(kVkShift));
    dialog.Handle(Key(kVkTab));
    EXPECT_EQ(dialog.Focus(), &last);
    // Releasing Shift makes Tab go forward again.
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

    // With no Enter or Escape action set, both keys are dropped while an edit has focus.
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
    // A focused button takes Return and Space itself, so both run its action and the dialog's
    // Enter action stays at one call.
    dialog.Handle(Key(kVkReturn));
    dialog.Handle(Key(kVkSpace));
    EXPECT_EQ(pressed, 2);
    EXPECT_EQ(entered, 1);
}

TEST(UiDialogTest, AnEditKeepsItsLimitAndAPasswordIsNeverDrawn)
{
    CUiDialog dialog(gfx::Rect{0, 0, 400, 300});
    // name holds at most 5 characters; password has room for 49, and its last argument makes it
    // show stars.
    auto& name = dialog.Add<CUiEdit>(1, gfx::Rect{0, 0, 300, 20}, 5);
    auto& password = dialog.Add<CUiEdit>(2, gfx::Rect{0, 30, 300, 50}, 49, true);
    dialog.SetFocus(&name);
    // Typing stops at the limit: "abcdefgh" leaves "abcde".
    Type(dialog, "abcdefgh");
    EXPECT_EQ(name.Text(), "abcde");
    dialog.Handle(Key(kVkBack));
    EXPECT_EQ(name.Text(), "abcd");
    // SetText is cut to the limit too.
    name.SetText("0123456789");
    EXPECT_EQ(name.Text(), "01234");

    dialog.SetFocus(&password);
    // The tab and carriage return are not typed into the text.
    Type(dialog, "hunter2\t\r");
    EXPECT_EQ(password.Text(), "hunter2");
    EXPECT_EQ(password.Shown(), "*******");
    qvtest::RecordingPainter painter;
    dialog.Draw(painter);
    // Only the stars may reach the painter, never the stored text.
    EXPECT_EQ(painter.All().find("hunter"), std::string::npos) << painter.All();
    EXPECT_NE(painter.All().find("*******"), std::string::npos);
}

TEST(UiDialogTest, AnEditHasACursorAndASelection)
{
    struct Case
    {
        const char* keys;
        const char* result;
    };
    // Each case types into a fresh edit limited to 6. For "hello{H}{D}{R}{B}": Home gives
    // "|hello", Delete drops h, Right gives "e|llo", Backspace drops e, leaving "|llo". A plain
    // Left or Right with a selection collapses it to its start or end, as in "hel|lo" and
    // "he|llo".
    const Case cases[] = {
        {"hello", "hello|"},
        {"hello{L}{L}X", "helX|lo"},
        {"hello{H}A{E}Z", "Ahello|"},
        {"hello{H}{D}{R}{B}", "|llo"},
        {"hello{SL}{SL}", "hel[lo]"},
        {"hello{SL}{SL}X", "helX|"},
        {"hello{H}{SR}{SR}{R}", "he|llo"},
        {"hello{SL}{SL}{L}", "hel|lo"},
        {"hello{L}{SH}", "[hell]o"},
        {"hello{H}{SE}{B}", "|"},
        {"hello{A}", "[hello]"},
        {"hello{A}bye", "bye|"},
        {"{B}{D}{L}{R}", "|"},
        {"abcdefgh", "abcdef|"},          // the limit of 6
        {"abcdef{H}{R}X", "a|bcdef"},     // a full edit takes nothing
        {"abcdef{H}{SR}{SR}XYZ", "XY|cdef"}, // what replaces a selection is cut to the limit
    };
    for (const Case& c : cases)
    {
        // A new dialog and edit for each case, so no cursor or selection carries over.
        CUiDialog dialog(gfx::Rect{0, 0, 400, 300});
        auto& edit = dialog.Add<CUiEdit>(1, gfx::Rect{0, 0, 300, 20}, 6);
        int changes = 0;
        edit.SetAction([&] { ++changes; });
        dialog.SetFocus(&edit);
        Edit(dialog, c.keys);
        EXPECT_EQ(Marked(edit), c.result) << c.keys;
    }
}

TEST(UiDialogTest, TheMouseSetsTheCursorAndDragsASelection)
{
    CFakeClock clock;
    SetClock(&clock);
    clock.Set(10000);
    CUiDialog dialog(gfx::Rect{0, 0, 400, 300});
    auto& edit = dialog.Add<CUiEdit>(1, gfx::Rect{10, 10, 210, 30}, 40);
    auto& other = dialog.Add<CUiEdit>(2, gfx::Rect{10, 40, 210, 60}, 40);
    edit.SetText("127.0.0.1:1802");
    qvtest::RecordingPainter painter; // 7 pixels a character, text 4 pixels in
    dialog.Draw(painter);
    dialog.SetFocus(&other);
    Click(dialog, 14 + 7 * 9 + 2, 20);
    EXPECT_EQ(dialog.Focus(), &edit);
    EXPECT_EQ(Marked(edit), "127.0.0.1|:1802");
    // A second apart, so the next press starts a drag instead of making a double click.
    clock.Advance(1000);
    // The press sits on boundary 10 and the drag goes past the text's end, so the selection runs
    // from 10 to the end, 14: "1802".
    dialog.Handle(WindowMessage{kWmLButtonDown, kMkLButton, PackPoint(14 + 7 * 10, 20)});
    dialog.Handle(Move(14 + 7 * 14 + 30, 22, kMkLButton)); // past the end
    dialog.Handle(WindowMessage{kWmLButtonUp, 0, PackPoint(300, 22)});
    EXPECT_EQ(Marked(edit), "127.0.0.1:[1802]");
    // A long text scrolls so that the cursor shows; clicks count from what is shown.
    edit.SetText(std::string(30, 'a') + "bc");
    painter.texts.clear();
    dialog.Draw(painter);
    ASSERT_FALSE(painter.texts.empty());
    EXPECT_EQ(painter.texts.front().substr(painter.texts.front().size() - 2), "bc");
    EXPECT_LE(painter.texts.front().size() * 7, 200u - 8);
    clock.Advance(1000);
    // Scrolled to the end, the last boundary, 32, sits at the right text edge, 206; 199 is
    // boundary 31, and 197 lies nearest to it, so the cursor lands between "b" and "c".
    Click(dialog, 210 - 4 - 7 - 2, 20);
    EXPECT_EQ(edit.Cursor(), 31u);
    // A double click takes the whole text.
    clock.Advance(100);
    Click(dialog, 30, 20);
    EXPECT_EQ(Marked(edit), "[" + edit.Text() + "]");
    // The fake clock is removed so later tests do not run on it.
    SetClock(nullptr);
}

// Copy, cut and paste go through the system clipboard; a password is never put there.
TEST(UiDialogTest, AnEditCopiesCutsAndPastesThroughTheClipboard)
{
    Window window;
    std::string error;
    // The test stops here, printing the reason, if no window can be made.
    ASSERT_TRUE(window.Create("clipboard", 64, 64, true, &error)) << error;
    CUiDialog dialog(gfx::Rect{0, 0, 400, 300});
    auto& edit = dialog.Add<CUiEdit>(1, gfx::Rect{0, 0, 300, 20}, 20);
    auto& password = dialog.Add<CUiEdit>(2, gfx::Rect{0, 30, 300, 50}, 20, true);
    auto& readOnly = dialog.Add<CUiEdit>(3, gfx::Rect{0, 60, 300, 80}, 20);
    readOnly.SetText("192.0.2.7");
    readOnly.SetReadOnly(true);

    dialog.SetFocus(&readOnly);
    // Select all, Backspace and typing change nothing in a read-only edit, but Ctrl+C still copies
    // its text.
    Edit(dialog, "{A}{B}x");
    dialog.Handle(Char(3)); // Ctrl+C
    EXPECT_EQ(readOnly.Text(), "192.0.2.7");
    EXPECT_EQ(GetClipboardText().value_or("none"), "192.0.2.7");

    dialog.SetFocus(&edit);
    dialog.Handle(Char(22)); // Ctrl+V
    EXPECT_EQ(Marked(edit), "192.0.2.7|");
    // Shift+Left twice selects ".7", which Ctrl+X then removes and puts on the clipboard.
    Edit(dialog, "{SL}{SL}");
    dialog.Handle(Char(24)); // Ctrl+X
    EXPECT_EQ(Marked(edit), "192.0.2|");
    EXPECT_EQ(GetClipboardText().value_or("none"), ".7");
    // Pasting over the whole text keeps only "host": the carriage return and line feed are
    // dropped.
    ASSERT_TRUE(SetClipboardText("host\r\n"));
    Edit(dialog, "{A}");
    dialog.Handle(Char(22));
    EXPECT_EQ(Marked(edit), "host|") << "a pasted line break stays out";

    dialog.SetFocus(&password);
    // A password selected in full is neither copied nor cut: its text stays and the clipboard
    // still holds the earlier "host\r\n".
    Edit(dialog, "s3cret{A}");
    dialog.Handle(Char(3));
    dialog.Handle(Char(24));
    EXPECT_EQ(password.Text(), "s3cret");
    EXPECT_EQ(GetClipboardText().value_or("none"), "host\r\n");
    dialog.Handle(Char(22));
    EXPECT_EQ(password.Text(), "host") << "pasting into a password is fine";
}

// A key held down repeats: Enter, Escape and Space act once per press, so that a key held for
// one dialog does nothing in the next (a password box that comes back while Enter is held is
// not answered empty); in an edit a held key goes on typing and moving.
TEST(UiDialogTest, AHeldKeyActsOncePerPress)
{
    // A low value of 1 with kKeyPreviousBit set marks a key that was already down.
    const uint32_t repeated = 1u | kKeyPreviousBit;
    struct Case
    {
        const char* what;
        unsigned key;
        bool onButton;
    };
    // Every case counts all three actions on one counter, so a repeat that reached any of them
    // would show.
    const Case cases[] = {
        {"Enter in an edit", kVkReturn, false},
        {"Enter on a button", kVkReturn, true},
        {"Escape", kVkEscape, false},
        {"Space on a button", kVkSpace, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CUiDialog dialog(gfx::Rect{0, 0, 400, 300});
        auto& edit = dialog.Add<CUiEdit>(1, gfx::Rect{0, 0, 100, 20}, 10);
        auto& button = dialog.Add<CUiButton>(2, gfx::Rect{0, 30, 100, 50}, "Go");
        int acted = 0;
        button.SetAction([&] { ++acted; });
        dialog.SetEnterAction([&] { ++acted; });
        dialog.SetEscapeAction([&] { ++acted; });
        // The cast gives both arms of the conditional one type.
        dialog.SetFocus(c.onButton ? static_cast<CUiControl*>(&button) : &edit);
        // Five repeats act on nothing; the plain Key that follows is a new press and acts once.
        for (int n = 0; n < 5; ++n)
            dialog.Handle(WindowMessage{kWmKeyDown, c.key, static_cast<intptr_t>(repeated)});
        EXPECT_EQ(acted, 0) << "the repeats of a key pressed before";
        dialog.Handle(Key(c.key));
        EXPECT_EQ(acted, 1) << "a press";
    }

    CUiDialog dialog(gfx::Rect{0, 0, 400, 300});
    auto& edit = dialog.Add<CUiEdit>(1, gfx::Rect{0, 0, 100, 20}, 10);
    dialog.SetFocus(&edit);
    // In an edit, repeats still count: two repeated Backspaces leave "ab|" and a repeated Left
    // gives "a|b".
    Type(dialog, "abcd");
    for (int n = 0; n < 2; ++n)
        dialog.Handle(WindowMessage{kWmKeyDown, kVkBack, static_cast<intptr_t>(repeated)});
    dialog.Handle(WindowMessage{kWmKeyDown, kVkLeft, static_cast<intptr_t>(repeated)});
    EXPECT_EQ(Marked(edit), "a|b");
}

// The address edit has its own Enter action, which takes the key so the dialog's action does not
// run; the plain edit has none and lets Enter reach the dialog, so each counter ends at 1.
TEST(UiDialogTest, EnterInAnEditDoesItsOwnActionBeforeTheDialogs)
{
    CUiDialog dialog(gfx::Rect{0, 0, 400, 300});
    auto& plain = dialog.Add<CUiEdit>(1, gfx::Rect{0, 0, 100, 20}, 10);
    auto& address = dialog.Add<CUiEdit>(2, gfx::Rect{0, 30, 100, 50}, 10);
    int joined = 0, entered = 0;
    address.SetEnterAction([&] { ++joined; });
    dialog.SetEnterAction([&] { ++entered; });
    dialog.SetFocus(&address);
    dialog.Handle(Key(kVkReturn));
    dialog.SetFocus(&plain);
    dialog.Handle(Key(kVkReturn));
    EXPECT_EQ(joined, 1);
    EXPECT_EQ(entered, 1);
}

// A list moves by pages and to its ends, scrolls with the wheel, shows a second column and a
// tooltip per line, and opens a line on a double click.
TEST(UiDialogTest, AListScrollsPagesShowsTipsAndOpensOnADoubleClick)
{
    CFakeClock clock;
    SetClock(&clock);
    clock.Set(10000);
    CUiDialog dialog(gfx::Rect{0, 0, 400, 300});
    // 81 pixels hold five rows of 16 with one pixel to spare.
    auto& list = dialog.Add<CUiListBox>(1, gfx::Rect{0, 0, 200, 81}); // five rows of 16
    std::vector<CUiListBox::Item> items;
    // The fields of each item are text, checked, enabled, a number left at 0, a second column and
    // a tooltip.
    for (int i = 0; i < 20; ++i)
        items.push_back({"line " + std::to_string(i), false, true, 0, "v" + std::to_string(i), "tip " + std::to_string(i)});
    list.SetItems(items);
    qvtest::RecordingPainter painter;
    dialog.Draw(painter);
    // Only the five rows that fit are drawn, each line followed by its second column.
    EXPECT_EQ(painter.All(), "line 0\nv0\nline 1\nv1\nline 2\nv2\nline 3\nv3\nline 4\nv4\n");
    dialog.SetFocus(&list);
    struct Step
    {
        unsigned key;
        int selection, top;
    } steps[] = {{kVkNext, 4, 0}, {kVkNext, 9, 5}, {kVkEnd, 19, 15}, {kVkPrior, 14, 14}, {kVkHome, 0, 0}};
    for (const Step& step : steps)
    {
        dialog.Handle(Key(step.key));
        EXPECT_EQ(list.Selection(), step.selection) << step.key;
        EXPECT_EQ(list.FirstShown(), step.top) << step.key;
    }
    // Two notches move the view by three rows each, to 6.
    EXPECT_TRUE(dialog.Handle(Wheel(50, 40, 2)));
    EXPECT_EQ(list.FirstShown(), 6);
    EXPECT_EQ(list.Selection(), 0) << "the wheel moves the view, not the choice";
    // Ten notches would reach 30 but stop at 15, the last top row that still fills five rows; -100
    // stops at 0.
    dialog.Handle(Wheel(50, 40, 10));
    EXPECT_EQ(list.FirstShown(), 15);
    dialog.Handle(Wheel(50, 40, -100));
    EXPECT_EQ(list.FirstShown(), 0);

    // y 20 falls in row 1 (16 to 31), so that row's tooltip shows; moving outside the list clears
    // it.
    EXPECT_TRUE(dialog.Handle(Move(50, 20)));
    EXPECT_EQ(dialog.Tooltip(), "tip 1");
    dialog.Handle(Move(300, 200));
    EXPECT_EQ(dialog.Tooltip(), "");

    std::vector<size_t> opened;
    list.SetOpenAction([&](size_t line) { opened.push_back(line); });
    // y 40 is in row 2; the second click, 200 ms later, makes a double click and opens it.
    Click(dialog, 50, 40); // line 2
    clock.Advance(200);
    Click(dialog, 50, 40);
    // After 2 seconds, a click on row 3 (y 56) only starts a new pair, and the next comes
    // kDoubleClickMs + 1 later, too late to open.
    clock.Advance(2000);
    Click(dialog, 50, 56); // line 3, then again too late
    clock.Advance(CUiDialog::kDoubleClickMs + 1);
    Click(dialog, 50, 56);
    EXPECT_EQ(opened, std::vector<size_t>{2});
    SetClock(nullptr);
}

// A double click on a line is judged by the presses' own times, not by when the program took
// them in: two 100 ms apart taken either side of a slow frame open it, two 600 ms apart taken at
// once do not.
TEST(UiDialogTest, ADoubleClickIsJudgedByThePressesOwnTimes)
{
    CFakeClock clock;
    SetClock(&clock);
    clock.Set(10'000);
    CUiDialog dialog(gfx::Rect{0, 0, 400, 300});
    auto& list = dialog.Add<CUiListBox>(1, gfx::Rect{0, 0, 200, 81});
    list.SetItems({{"line 0", false, true, 0, "", ""}, {"line 1", false, true, 0, "", ""}});
    std::vector<size_t> opened;
    list.SetOpenAction([&](size_t line) { opened.push_back(line); });
    // In the first case the stamps are 100 ms apart but taken in 800 ms apart, and the line opens;
    // in the second they are 600 ms apart but taken in at once, and it does not.
    const struct
    {
        uint64_t apart, takenApart;
        bool opens;
    } cases[] = {{100, 800, true}, {600, 0, false}};
    // Each case starts 10 seconds after the last, so its clicks cannot pair with the previous
    // case's.
    uint64_t made = 50'000;
    for (const auto& c : cases)
    {
        opened.clear();
        made += 10'000;
        // The stamp set here is the press's own time, while clock.Advance moves the time the
        // dialog takes it in.
        InputState().SetMessageTime(made);
        Click(dialog, 50, 8);
        clock.Advance(c.takenApart);
        InputState().SetMessageTime(made + c.apart);
        Click(dialog, 50, 8);
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.apart << " ms apart, taken " << c.takenApart;
    }
    // Clearing the stamp and the clock leaves later tests on normal time.
    InputState().SetMessageTime(std::nullopt);
    SetClock(nullptr);
}

TEST(UiDialogTest, TheWheelScrollsTheHtmlViewUnderThePointer)
{
    CUiDialog dialog(gfx::Rect{0, 0, 400, 300});
    auto& view = dialog.Add<CUiHtmlView>(1, gfx::Rect{0, 0, 200, 64});
    std::string html;
    for (int i = 0; i < 30; ++i)
        html += "<p>line</p>";
    view.SetHtml(html);
    qvtest::RecordingPainter painter;
    dialog.Draw(painter);
    // One notch over the view moves it three lines, from 0 to 3; the same notch outside the view
    // moves nothing.
    dialog.Handle(Wheel(20, 20, 1));
    EXPECT_EQ(view.FirstLine(), 3);
    dialog.Handle(Wheel(300, 200, 1));
    EXPECT_EQ(view.FirstLine(), 3) << "not under the pointer";
}

// A text longer than its view is not cut off without a sign: a bar shows there is more, and a
// press on it scrolls there.
TEST(UiDialogTest, AnHtmlViewLongerThanItsPlaceShowsABarThatScrolls)
{
    CUiDialog dialog(gfx::Rect{0, 0, 400, 300});
    auto& view = dialog.Add<CUiHtmlView>(1, gfx::Rect{0, 0, 200, 64});
    // A short text fits, so no bar shows.
    view.SetHtml("<p>short</p>");
    qvtest::RecordingPainter painter;
    dialog.Draw(painter);
    EXPECT_FALSE(view.ShowsBar());
    std::string html;
    for (int i = 0; i < 30; ++i)
        html += "<li>line</li>";
    view.SetHtml(html);
    dialog.Draw(painter);
    EXPECT_TRUE(view.ShowsBar());
    // Four lines show: the bottom of the bar is the end of the text, its middle the middle.
    Click(dialog, 196, 59);
    EXPECT_EQ(view.FirstLine(), 26);
    Click(dialog, 196, 32);
    EXPECT_EQ(view.FirstLine(), 13);
    // A press on the text beside it scrolls nothing.
    Click(dialog, 40, 59);
    EXPECT_EQ(view.FirstLine(), 13);
}

TEST(UiDialogTest, AClickUsesAButtonOnlyWhenReleasedOverIt)
{
    CUiDialog dialog(gfx::Rect{0, 0, 400, 300});
    auto& button = dialog.Add<CUiButton>(1, gfx::Rect{10, 10, 110, 40}, "Go");
    int pressed = 0;
    button.SetAction([&] { ++pressed; });
    Click(dialog, 20, 20);
    EXPECT_EQ(pressed, 1);
    // Released at (200, 200), outside the button, the press does nothing.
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
    // The true argument makes this a check list.
    auto& list = dialog.Add<CUiListBox>(1, gfx::Rect{0, 0, 200, 100}, true);
    // Two is disabled: its third field is false.
    list.SetItems({{"One"}, {"Two", false, false}, {"Three"}});
    std::vector<size_t> flipped;
    list.SetCheckAction([&](size_t index) { flipped.push_back(index); });
    dialog.SetFocus(&list);
    // With nothing selected, Down leaves the selection alone.
    dialog.Handle(Key(kVkDown)); // nothing chosen yet: stays
    list.Select(0);
    // Space flips the selected line and reports its index; Down still walks onto the disabled
    // line, where Space flips nothing, and then on to Three.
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
    // The cases fit 2 + done * (width - 4) / total with done capped at total: 50 of 100 on 204
    // gives 2 + 100 = 102. The last case needs 4000000000 * 200, far more than 32 bits hold.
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
    // RunModal calls the function once per pass until End is called on that dialog, then returns
    // the value given to End; if the function returns false, it returns the second argument.
    int result = outer.RunModal(
        [&] {
            ++passes;
            // Outer pass 1 counts 1; pass 2 counts 2 and runs inner, whose passes count 3, 4 and
            // 5, ending it with 7 at 5; outer pass 2 then goes on, and outer pass 3 counts 6 and
            // ends the outer run with 3.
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
