// Typing into number controls under a fake clock: digits, sign, decimal point, Ctrl+A, the pause that
// starts a new number, delayed updates, and what reaches the node.
#include "database/NumberValue.h"
#include "desktop/DragDropToken.h"
#include "desktop/InputRouting.h"
#include "desktop/KeyboardFocus.h"
#include "desktop/KeyboardFocusTarget.h"
#include "platform/Clock.h"
#include "platform/input/WindowMessages.h"
#include "tests/windows/WindowStackFixtures.h"
#include "windows/NumberControl.h"

#include <string>

using namespace qvtest;

namespace
{
// Counts a node's updates while it lives.
class CUpdateCount : public IDataBaseNodeObserver
{
public:
    // The observer adds itself on construction and removes itself in the destructor, so the node
    // must outlive this counter.
    explicit CUpdateCount(CDataBaseNode* node) : m_node(node) { m_node->AddObserver(this); }
    ~CUpdateCount() override { m_node->RemoveObserver(this); }
    void OnNodeUpdated(CDataBaseNode*) override { ++count; }
    int count = 0;

private:
    CDataBaseNode* m_node;
};

struct CNumberFixture : CWindowStackFixture
{
    CNumberFixture()
    {
        qv::SetClock(&clock);
        // The clock starts well above zero, so the first key is never close in time to a zero
        // timestamp.
        clock.Set(100000);
        KeyboardFocus().SetFallback(&chat);
        KeyboardFocus().SetKeyboardFocus(&chat);
    }
    ~CNumberFixture()
    {
        KeyboardFocus().SetKeyboardFocus(nullptr);
        KeyboardFocus().SetFallback(nullptr);
        qv::SetClock(nullptr);
    }
    // A sheet with one number field "n" (with extra children) on the record "pc", at a value.
    CNumberControl* Open(const std::string& extra, float start)
    {
        // There are two fields: "n", which takes the extra children, and "m", which "n" can tab
        // to.
        AddClasses(R"(<windowclass name="sheet"><placement><size width="200" height="100"/></placement>
            <sheetdata><numberfield name="n"><bounds>10,10,40,20</bounds>)" +
                   extra + R"(</numberfield><numberfield name="m"><bounds>60,10,40,20</bounds></numberfield>
            </sheetdata></windowclass>)");
        record = CampaignRoot().CreateChild("pc", 0);
        record->CreateChild("n", 1)->GetValueAs<CNumberValue>()->Set(start);
        CWindowInstance* window = WindowStack().OpenWindow("sheet", "pc", nullptr, false);
        // Returns null when the window does not open or "n" is not a number control. Callers
        // assert on that before using the result.
        return window ? dynamic_cast<CNumberControl*>(window->FindControl("n")) : nullptr;
    }
    float NodeValue() { return record->GetChild("n")->GetValueAs<CNumberValue>()->Get(); }
    // Types the keys 100 ms apart; "|" makes that gap 2500 ms, "~" 2499 ms.
    void Type(CNumberControl& control, const std::string& keys)
    {
        for (char c : keys)
        {
            // Each key already advances the clock by 100, so "|" leaves a gap of 100 + 2400 = 2500
            // ms between keys and "~" leaves 2499 ms.
            if (c == '|' || c == '~')
            {
                clock.Advance(c == '|' ? 2400 : 2399);
                continue;
            }
            // Characters go straight to the control as character messages and do not pass through
            // the input routing.
            control.OnKeyMessage(qv::kWmChar, uint32_t(c), 0);
            clock.Advance(100);
        }
    }

    qv::CFakeClock clock;
    CChatStandIn chat;
    CDataBaseNode* record = nullptr;
};

struct STypingCase
{
    const char* keys;
    float start;
    float value;
    const char* shown;
};
} // namespace

TEST(NumberControl, TypingTable)
{
    // Each row gives the keys, the starting value, the node's value afterwards and the text shown.
    // Character code 1 ("\001") is Ctrl+A. Examples: "-" on 7 flips the sign to -7, "12-" gives
    // -12, "3,5" reads the comma as a decimal point, and the second point in "3..5" is dropped.
    const STypingCase cases[] = {
        {"123", 0, 123, "123"},
        {"12|3", 0, 3, "3"},
        {"1~2", 0, 12, "12"},
        {"7", 42, 7, "7"}, // the first digit after taking the focus starts a new number
        {"-5", 0, -5, "-5"},
        {"-", 7, -7, "-7"},
        {"-", 0, 0, "-0"},
        {"3.0", 0, 3, "3.0"},
        {"3.05", 0, 3.05f, "3.05"},
        {"3,5", 0, 3.5f, "3.5"},
        {"-3.05", 0, -3.05f, "-3.05"},
        {"3..5", 0, 3.5f, "3.5"},
        {"12-", 0, -12, "-12"},
        {"4.|5", 0, 5, "5"},
        // Ctrl+A selects the number: the next digit or minus starts a new one without a pause.
        {"12\0017", 0, 7, "7"},
        {"12\001-3", 0, -3, "-3"},
        {"\001\00145", 42, 45, "45"},
        {"4.5\0016", 0, 6, "6"},
    };
    for (const STypingCase& c : cases)
    {
        SCOPED_TRACE(c.keys);
        CNumberFixture f;
        CNumberControl* control = f.Open("", c.start);
        ASSERT_NE(control, nullptr);
        // The focus comes first, because the first digit after taking the focus replaces the old
        // number.
        control->TakeFocus();
        ASSERT_TRUE(control->HasFocus());
        f.Type(*control, c.keys);
        EXPECT_FLOAT_EQ(f.NodeValue(), c.value);
        EXPECT_EQ(control->DisplayText(control->ShownNumber()), c.shown);
        EXPECT_TRUE(control->HasFocus());
        EXPECT_EQ(f.chat.typed, "") << "the keys stay in the number";
        EXPECT_FALSE(control->selected) << "typing ends a selection";
        // Giving the focus back must not change the value the typing stored.
        KeyboardFocus().FocusFallback();
        EXPECT_FLOAT_EQ(f.NodeValue(), c.value);
    }
}

// Taking the focus and giving it back without typing hands nothing to the node (nor the host).
TEST(NumberControl, AFocusWithoutTypingChangesNothing)
{
    // The test runs with and without the delayed update.
    for (const char* extra : {"", "<delaykeyupdate/>"})
    {
        SCOPED_TRACE(extra);
        CNumberFixture f;
        CNumberControl* control = f.Open(extra, 4);
        ASSERT_NE(control, nullptr);
        CUpdateCount updates(f.record->GetChild("n"));
        control->TakeFocus();
        // Character code 1 is Ctrl+A. It selects the number without counting as typing, and the
        // focus then leaves with the selection cleared.
        control->OnKeyMessage(qv::kWmChar, 1, 0);
        KeyboardFocus().FocusFallback();
        EXPECT_EQ(updates.count, 0);
        EXPECT_FALSE(control->selected);
    }
}

TEST(NumberControl, DelayedUpdateReachesTheNodeWhenTheFocusGoes)
{
    // Tab is character 9 and moves to "m" through the tabtarget. Escape is character 27. The click
    // is stood in for by handing the focus to the chat.
    const char* leaving[] = {"tab", "escape", "click"};
    for (const char* way : leaving)
    {
        SCOPED_TRACE(way);
        CNumberFixture f;
        CNumberControl* control = f.Open("<delaykeyupdate/><tabtarget next=\"m\"/>", 9);
        ASSERT_NE(control, nullptr);
        control->TakeFocus();
        f.Type(*control, "42");
        // With delaykeyupdate, the node keeps 9 while the field already shows 42, until the focus
        // leaves.
        EXPECT_FLOAT_EQ(f.NodeValue(), 9);
        EXPECT_EQ(control->DisplayText(control->ShownNumber()), "42");
        if (std::string(way) == "tab")
            control->OnKeyMessage(qv::kWmChar, 9, 0);
        else if (std::string(way) == "escape")
            control->OnKeyMessage(qv::kWmChar, 27, 0);
        else
            KeyboardFocus().SetKeyboardFocus(&f.chat);
        EXPECT_FALSE(control->HasFocus());
        EXPECT_FLOAT_EQ(f.NodeValue(), 42);
    }
}

TEST(NumberControl, ALetterGoesOnToTheChatEntry)
{
    CNumberFixture f;
    CNumberControl* control = f.Open("", 5);
    ASSERT_NE(control, nullptr);
    control->TakeFocus();
    // The "2" is stored, then "x" moves the focus to the chat and arrives there as typed text.
    f.Type(*control, "2x");
    EXPECT_EQ(KeyboardFocus().Holder(), &f.chat);
    EXPECT_EQ(f.chat.typed, "x");
    EXPECT_FLOAT_EQ(f.NodeValue(), 2);
}

// Through the program's mouse routing: a single click takes the keyboard, so a digit typed
// next goes into the field and not to the chat; a double click still throws the attribute.
TEST(NumberControl, ASingleClickTakesTheKeyboardAndADoubleClickStillThrows)
{
    CNumberFixture f;
    CNumberControl* control =
        f.Open("<script>function onDoubleClick() setValue(99); return true end</script>", 2);
    ASSERT_NE(control, nullptr);
    CInputRouting routing;
    const POINT at = control->GetScreenPosition();
    // Presses and releases the left button 5,5 inside the control, in screen coordinates, through
    // a routing object of the test's own.
    auto click = [&] {
        routing.OnMouseMessage(qv::kWmLButtonDown, qv::kMkLButton, qv::PackPoint(at.x + 5, at.y + 5));
        routing.OnMouseMessage(qv::kWmLButtonUp, 0, qv::PackPoint(at.x + 5, at.y + 5));
    };
    click();
    ASSERT_EQ(KeyboardFocus().Holder(), control);
    KeyboardFocus().Holder()->OnKeyMessage(qv::kWmChar, '4', 0);
    EXPECT_FLOAT_EQ(f.NodeValue(), 4);
    EXPECT_EQ(f.chat.typed, "");

    // The 3000 ms pause keeps the earlier click out of the pair that follows. The two clicks 150
    // ms apart then make the double click.
    f.clock.Advance(3000);
    click();
    f.clock.Advance(150);
    click();
    EXPECT_FLOAT_EQ(f.NodeValue(), 99) << "the double click's script ran";
    EXPECT_EQ(KeyboardFocus().Holder(), control);
}

TEST(NumberControl, DisplayOptions)
{
    CNumberFixture f;
    // With hideonvalue set to 0, a zero shows as empty text, and displaysign puts a "+" before
    // positive numbers.
    CNumberControl* control = f.Open("<displaysign/><hideonvalue value=\"0\"/>", 0);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->DisplayText(0), "");
    EXPECT_EQ(control->DisplayText(4), "+4");
    EXPECT_EQ(control->DisplayText(-4), "-4");
}

TEST(NumberControl, MiddleDragSharesOnlyAtTheRelease)
{
    struct SCase
    {
        int rise;
        float shown;
    } cases[] = {{45, 12}, {-45, 8}};
    for (const SCase& c : cases)
    {
        CNumberFixture f;
        CNumberControl* control = f.Open("", 10);
        ASSERT_NE(control, nullptr);
        CUpdateCount updates(f.record->GetChild("n"));
        const intptr_t press = qv::PackPoint(20, 100);
        control->OnDrag(qv::kWmMouseMove, qv::kMkMButton, press, qv::PackPoint(20, 100 - c.rise));
        // The node already reads the dragged value while no observer has been told. Exactly one
        // update follows at the button release.
        EXPECT_FLOAT_EQ(f.NodeValue(), c.shown);
        EXPECT_EQ(updates.count, 0);
        control->OnDrag(qv::kWmMButtonUp, 0, press, qv::PackPoint(20, 100 - c.rise));
        EXPECT_EQ(updates.count, 1);
    }
}

TEST(NumberControl, ResetAndWheelRespectTheFlags)
{
    struct SCase
    {
        const char* extra;
        bool writable;
        float afterReset, afterWheel;
    } cases[] = {{"", true, 0, 2}, {"<noreset/>", true, 6, 8}, {"<readonly/>", true, 6, 6},
                 {"", false, 6, 6}}; // a node one may not write is left alone
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.extra) + (c.writable ? "" : " not writable"));
        CNumberFixture f;
        CNumberControl* control = f.Open(c.extra, 6);
        ASSERT_NE(control, nullptr);
        // A static node stands for one that may not be written. It is made writable again at the
        // end of each case.
        f.record->GetChild("n")->SetStatic(!c.writable);
        control->OnMouseButton(qv::kWmMButtonUp, 0, qv::PackPoint(0, 0));
        EXPECT_FLOAT_EQ(f.NodeValue(), c.afterReset);
        control->OnMouseWheel(2, qv::PackPoint(0, 0));
        EXPECT_FLOAT_EQ(f.NodeValue(), c.afterWheel);
        f.record->GetChild("n")->SetStatic(false);
    }
}

TEST(NumberControl, KeepsShowingTheNumberWhenItsNodeIsDeleted)
{
    CNumberFixture f;
    CNumberControl* control = f.Open("", 17);
    ASSERT_NE(control, nullptr);
    // The node is deleted, yet the control still holds 17, and the wheel moves that held value to
    // 18.
    f.record->GetChild("n")->Delete();
    EXPECT_FLOAT_EQ(control->GetValue(), 17);
    control->OnMouseWheel(1, qv::PackPoint(0, 0));
    EXPECT_FLOAT_EQ(control->GetValue(), 18);
}

TEST(NumberControl, TakesOnlyDropsThatHoldANumber)
{
    CNumberFixture f;
    CNumberControl* control = f.Open("", 17);
    ASSERT_NE(control, nullptr);
    const auto drop = [control](CDragDropToken& data)
    { return control->OnDrop(qv::kWmLButtonUp, 0, qv::PackPoint(20, 20), &data); };
    CDragDropToken link;
    link.SetType("shortcut");
    link.SetShortcutData("notes", "notes.board");
    CDragDropToken text;
    text.SetType("string");
    text.SetStringData("eleven");
    CDragDropToken dice;
    dice.SetType("dice");
    dice.AddDie("d6");
    // A shortcut, a string and dice without a number all leave the node at 17.
    for (CDragDropToken* data : {&link, &text, &dice})
    {
        drop(*data);
        EXPECT_FLOAT_EQ(f.NodeValue(), 17) << data->GetType();
    }
    // A number, also a zero, and a number riding on another type, are taken.
    CDragDropToken number;
    number.SetType("number");
    number.SetNumberData(4);
    drop(number);
    EXPECT_FLOAT_EQ(f.NodeValue(), 4);
    CDragDropToken zero;
    zero.SetType("number");
    // No number is set on this drop, and the node reads 0 afterwards.
    drop(zero);
    EXPECT_FLOAT_EQ(f.NodeValue(), 0);
    // The dice token, refused before, is taken once it carries a number.
    dice.SetNumberData(3);
    drop(dice);
    EXPECT_FLOAT_EQ(f.NodeValue(), 3);
}
