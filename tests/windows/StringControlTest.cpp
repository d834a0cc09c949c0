// String controls: editing through the keys, the placeholder, tab order between controls, and
// the commit of a player's sheet when it closes.
#include "database/StringValue.h"
#include "desktop/KeyboardFocus.h"
#include "desktop/DragDropToken.h"
#include "desktop/KeyboardFocusTarget.h"
#include "desktop/MouseCursor.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "tests/windows/WindowStackFixtures.h"
#include "windows/NumberControl.h"
#include "windows/StringControl.h"

#include <string>

using namespace qvtest;

namespace
{
// An observer that counts node updates and keeps the last text, with a null text kept as empty.
// The tests use the count to tell whether a control handed its text to the node, and how many
// times.
class CUpdateCounter : public IDataBaseNodeObserver
{
public:
    void OnNodeUpdated(CDataBaseNode* node) override
    {
        ++count;
        const char* text = node->GetValueAs<CStringValue>()->GetText();
        last = text ? text : "";
    }
    int count = 0;
    std::string last;
};

struct CStringFixture : CWindowStackFixture
{
    CStringFixture()
    {
        KeyboardFocus().SetFallback(&chat);
        KeyboardFocus().SetKeyboardFocus(&chat);
    }
    // The shift state is reset, since the tab tests set it. Focus and fallback are cleared here
    // because the chat member is destroyed only after this body runs, and the focus must not keep
    // pointing at it.
    ~CStringFixture()
    {
        qv::InputState().Reset();
        KeyboardFocus().SetKeyboardFocus(nullptr);
        KeyboardFocus().SetFallback(nullptr);
    }
    // Defines a 300x200 class named "sheet" from the attributes and sheet given, creates the
    // record "pc", and opens the sheet on it. The tests then read record->GetChild(name) at once,
    // relying on the opened window having a child node for each field.
    CWindowInstance* Open(const std::string& classAttributes, const std::string& sheet)
    {
        AddClasses("<windowclass name=\"sheet\">" + classAttributes +
                   "<placement><size width=\"300\" height=\"200\"/></placement><sheetdata>" + sheet +
                   "</sheetdata></windowclass>");
        record = CampaignRoot().CreateChild("pc", 0);
        return WindowStack().OpenWindow("sheet", "pc", nullptr, false);
    }
    // Returns "" both for a missing node and for a null text, so the two compare the same.
    std::string NodeText(const char* name)
    {
        CDataBaseNode* node = record->GetChild(name);
        const char* text = node ? node->GetValueAs<CStringValue>()->GetText() : nullptr;
        return text ? text : "";
    }
    CChatStandIn chat;
    CDataBaseNode* record = nullptr;
};

// Keys: a character is typed; "<" is the left arrow, "#" Home, "^" Delete, "\b" backspace.
void Press(CStringControl& control, const std::string& keys)
{
    // Three characters stand for navigation key-downs. Every other character goes through unsigned
    // char before widening, so a byte above 127 is not sign-extended.
    for (char c : keys)
    {
        if (c == '<')
            control.OnKeyMessage(qv::kWmKeyDown, qv::kVkLeft, 0);
        else if (c == '#')
            control.OnKeyMessage(qv::kWmKeyDown, qv::kVkHome, 0);
        else if (c == '^')
            control.OnKeyMessage(qv::kWmKeyDown, qv::kVkDelete, 0);
        else
            control.OnKeyMessage(qv::kWmChar, uint32_t(static_cast<unsigned char>(c)), 0);
    }
}
} // namespace

// Each case gets a fresh fixture, seeds the node's text, focuses the field, presses the keys and
// then moves the focus away. Tracing "abc" with "<<\bX": the focus selects 0..3, the first left
// arrow collapses the selection to 0, the second stays at 0, backspace at 0 removes nothing, and X
// is inserted at 0, giving "Xabc".
TEST(StringControl, EditingTable)
{
    struct SCase
    {
        const char* start;
        const char* keys;
        const char* result;
    } cases[] = {
        {"", "abc", "abc"},
        {"old", "new", "new"}, // a tab jump selects the whole text: typing replaces it
        {"old", "\b", ""},
        {"old", "#x", "xold"},
        {"abc", "#^", "bc"},
        {"abc", "<<\bX", "Xabc"}, // the left arrow collapses the selection to its start
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.start) + " + " + c.keys);
        CStringFixture f;
        CWindowInstance* window = f.Open("", R"(<stringfield name="s"><bounds>10,10,200,20</bounds></stringfield>)");
        ASSERT_NE(window, nullptr);
        auto* control = dynamic_cast<CStringControl*>(window->FindControl("s"));
        ASSERT_NE(control, nullptr);
        CUpdateCounter counter;
        CDataBaseNode* node = f.record->GetChild("s");
        // The text is seeded before the observer is attached, so seeding is not counted.
        node->GetValueAs<CStringValue>()->SetText(c.start);
        node->AddObserver(&counter);
        control->TakeFocus();
        Press(*control, c.keys);
        EXPECT_EQ(counter.count, 0) << "typing alone tells the node nothing";
        // The edit reaches the node only when the focus leaves, and exactly once, even when the
        // result is "" (case "old" with backspace).
        KeyboardFocus().FocusFallback();
        EXPECT_EQ(f.NodeText("s"), c.result);
        EXPECT_EQ(counter.count, 1);
        EXPECT_EQ(counter.last, c.result);
        // The observer is detached while the counter, a loop local, still exists; the node belongs
        // to the fixture and outlives it.
        node->RemoveObserver(&counter);
    }
}

// With false, GetText gives the placeholder while the value is empty and the field is unfocused.
// With true it never gives the placeholder, and here returns null.
TEST(StringControl, PlaceholderShowsOnlyWhileEmptyAndUnfocused)
{
    CStringFixture f;
    CWindowInstance* window =
        f.Open("", R"(<stringfield name="s"><bounds>10,10,200,20</bounds><empty>Name here</empty></stringfield>)");
    ASSERT_NE(window, nullptr);
    auto* control = dynamic_cast<CStringControl*>(window->FindControl("s"));
    ASSERT_NE(control, nullptr);
    EXPECT_STREQ(control->GetText(false), "Name here");
    EXPECT_EQ(control->GetText(true), nullptr);
    control->TakeFocus();
    // Once the field is focused, the placeholder is hidden even with false.
    EXPECT_EQ(control->GetText(false), nullptr);
    Press(*control, "x");
    KeyboardFocus().FocusFallback();
    EXPECT_STREQ(control->GetText(false), "x");
}

// In the table: "a" has no prev, so shift+tab keeps the focus; "c" runs onTab, which returns
// forward, so a forward tab stays on "c" and shift+tab goes to prev "n"; static "d" still passes
// Tab to "a"; a numberfield takes part like a string field.
TEST(StringControl, TabOrderTable)
{
    const char* sheet = R"(
        <stringfield name="a"><bounds>0,0,100,20</bounds><tabtarget next="b"/></stringfield>
        <stringfield name="b"><bounds>0,30,100,20</bounds><tabtarget next="n" prev="a"/></stringfield>
        <numberfield name="n"><bounds>0,60,100,20</bounds><tabtarget next="c" prev="b"/></numberfield>
        <stringfield name="c"><bounds>0,90,100,20</bounds><tabtarget prev="n"/>
            <script>function onTab(forward) return forward end</script></stringfield>
        <stringfield name="d"><bounds>0,120,100,20</bounds><tabtarget next="a"/><static>fixed</static></stringfield>)";
    struct SCase
    {
        const char* from;
        bool shift;
        const char* to;
    } cases[] = {
        {"a", false, "b"}, {"b", true, "a"}, {"a", true, "a"}, // an empty target keeps the focus
        {"b", false, "n"}, {"n", false, "c"}, {"n", true, "b"},
        {"c", false, "c"}, // onTab answered true
        {"c", true, "n"},  {"d", false, "a"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.from) + (c.shift ? " shift+tab" : " tab"));
        CStringFixture f;
        CWindowInstance* window = f.Open("", sheet);
        ASSERT_NE(window, nullptr);
        CWindowControl* from = window->FindControl(c.from);
        ASSERT_NE(from, nullptr);
        auto* focus = dynamic_cast<IKeyboardFocusTarget*>(from);
        KeyboardFocus().SetKeyboardFocus(focus);
        // Tab direction is read from the global input state; the fixture's destructor resets it.
        qv::InputState().SetDown(qv::kVkShift, c.shift);
        // Character 9 (Tab) is reported as handled in every case, including the ones where the
        // focus stays.
        EXPECT_EQ(focus->OnKeyMessage(qv::kWmChar, 9, 0), 1);
        EXPECT_EQ(KeyboardFocus().Holder(), dynamic_cast<IKeyboardFocusTarget*>(window->FindControl(c.to)));
    }
}

// Tab reaches a read-only field as any other: it shows its text selected and passes Tab on,
// but nothing typed, deleted or pasted changes it.
TEST(StringControl, ATabbedIntoReadOnlyFieldCannotBeEdited)
{
    CStringFixture f;
    CWindowInstance* window = f.Open("", R"(
        <stringfield name="a"><bounds>0,0,100,20</bounds><tabtarget next="d"/></stringfield>
        <stringfield name="d"><bounds>0,30,100,20</bounds><tabtarget next="a"/><static>fixed</static></stringfield>)");
    ASSERT_NE(window, nullptr);
    auto* a = dynamic_cast<CStringControl*>(window->FindControl("a"));
    auto* d = dynamic_cast<CStringControl*>(window->FindControl("d"));
    ASSERT_TRUE(a && d);
    ASSERT_STREQ(d->GetText(false), "fixed");
    KeyboardFocus().SetKeyboardFocus(a);
    a->OnKeyMessage(qv::kWmChar, 9, 0);
    ASSERT_TRUE(d->HasFocus());
    // None of these characters changes the read-only text, backspace (8) included.
    for (uint32_t c : {uint32_t('x'), 8u, 22u, 24u})
        d->OnKeyMessage(qv::kWmChar, c, 0);
    // Navigation and Delete key-downs, with the cursor moved to the start between them, also leave
    // the text as it was.
    d->OnKeyMessage(qv::kWmKeyDown, qv::kVkDelete, 0);
    d->OnKeyMessage(qv::kWmKeyDown, qv::kVkHome, 0);
    d->OnKeyMessage(qv::kWmKeyDown, qv::kVkDelete, 0);
    EXPECT_STREQ(d->GetText(false), "fixed");
    EXPECT_EQ(f.NodeText("d"), "fixed");
    // Tab still passes on from the read-only field, to "a" as its tabtarget names.
    d->OnKeyMessage(qv::kWmChar, 9, 0);
    EXPECT_TRUE(a->HasFocus());
}

TEST(StringControl, TabJumpSelectsTheWholeText)
{
    CStringFixture f;
    CWindowInstance* window = f.Open("", R"(
        <stringfield name="a"><bounds>0,0,100,20</bounds><tabtarget next="b"/></stringfield>
        <stringfield name="b"><bounds>0,30,100,20</bounds></stringfield>)");
    ASSERT_NE(window, nullptr);
    f.record->GetChild("b")->GetValueAs<CStringValue>()->SetText("hello");
    auto* a = dynamic_cast<CStringControl*>(window->FindControl("a"));
    auto* b = dynamic_cast<CStringControl*>(window->FindControl("b"));
    KeyboardFocus().SetKeyboardFocus(a);
    a->OnKeyMessage(qv::kWmChar, 9, 0);
    ASSERT_TRUE(b->HasFocus());
    // After the jump the anchor is 0 and the cursor is 5, the length of "hello", so the whole text
    // is selected and typing replaces it.
    EXPECT_EQ(b->anchor, 0);
    EXPECT_EQ(b->cursor, 5);
}

TEST(StringControl, PlayerSheetCommitsWhenItCloses)
{
    CStringFixture f;
    CWindowInstance* window =
        f.Open("<playercontrol/>", R"(<stringfield name="s"><bounds>10,10,200,20</bounds></stringfield>)");
    ASSERT_NE(window, nullptr);
    auto* control = dynamic_cast<CStringControl*>(window->FindControl("s"));
    ASSERT_NE(control, nullptr);
    CUpdateCounter counter;
    f.record->GetChild("s")->AddObserver(&counter);
    // A script set the text without telling the node (no focus involved).
    control->SetText("scribbled", true);
    EXPECT_EQ(counter.count, 0);
    // Closing a playercontrol window hands in the control's text once, even though the field never
    // had the focus.
    window->Close(false, false, false);
    EXPECT_EQ(counter.count, 1) << "the close hands in the text while the window's controls still exist";
    EXPECT_EQ(counter.last, "scribbled");
    f.record->GetChild("s")->RemoveObserver(&counter);
    WindowStack().DeleteClosedWindows();
    EXPECT_EQ(counter.count, 1);
}

TEST(StringControl, ScriptMethods)
{
    CStringFixture f;
    CWindowInstance* window = f.Open(
        "", R"(<stringfield name="s"><bounds>10,10,200,20</bounds><empty>Name here</empty></stringfield>
               <numberfield name="n"><bounds>10,40,40,20</bounds></numberfield>)");
    ASSERT_NE(window, nullptr);
    auto* control = dynamic_cast<CStringControl*>(window->FindControl("s"));
    // The window is exposed as the script global w; its controls are reached by name as w.s and
    // w.n.
    f.SetGlobal("w", window);
    ASSERT_EQ(f.Run("empty = w.s.getValue(); kind = type(w.s)"), 0) << f.error;
    EXPECT_EQ(f.Global("empty"), "") << "scripts never see the placeholder";
    EXPECT_EQ(f.Global("kind"), "stringcontrol");
    ASSERT_EQ(f.Run("w.s.setFocus(); focused = w.s.hasFocus()"), 0) << f.error;
    EXPECT_EQ(f.Global("focused"), "true");
    // Making a focused field read-only also drops its focus, and the focus does not go to the chat
    // fallback either (the holder is null).
    ASSERT_EQ(f.Run("w.s.setReadOnly(true); focused = w.s.hasFocus(); ro = w.s.isReadOnly()"), 0) << f.error;
    EXPECT_EQ(f.Global("focused"), "false");
    EXPECT_EQ(f.Global("ro"), "true");
    EXPECT_EQ(KeyboardFocus().Holder(), nullptr) << "no holder is left";
    EXPECT_NE(f.Run("w.s.setReadOnly()"), 0);
    EXPECT_NE(f.error.find("Missing argument to setReadOnly"), std::string::npos) << f.error;
    EXPECT_NE(f.Run("w.s.setUnderline()"), 0);
    EXPECT_NE(f.error.find("Missing argument to setUnderline"), std::string::npos) << f.error;
    ASSERT_EQ(f.Run("w.s.setUnderline(true)"), 0) << f.error;
    EXPECT_TRUE(control->underline);

    // setValue(nil) on a number field reads back as 0.
    ASSERT_EQ(f.Run("w.n.setValue(nil); zero = w.n.getValue(); w.n.setValue(7); seven = w.n.getValue()"), 0)
        << f.error;
    EXPECT_EQ(f.Global("zero"), "0");
    EXPECT_EQ(f.Global("seven"), "7");
    // A number passed to setDescriptionText is rejected with an error, not converted.
    EXPECT_NE(f.Run("w.n.setDescriptionText(5)"), 0);
    EXPECT_NE(f.error.find("Invalid argument to setDescriptionText"), std::string::npos) << f.error;

    // Methods kept past the window's end answer nothing.
    ASSERT_EQ(f.Run("keptS = w.s; keptN = w.n"), 0) << f.error;
    window->Close(false, true, true);
    WindowStack().DeleteClosedWindows();
    ASSERT_EQ(f.Run("late = keptS.getValue(); lateN = keptN.getValue()"), 0) << f.error;
    EXPECT_EQ(f.Global("late"), "nil");
    EXPECT_EQ(f.Global("lateN"), "nil");
}

TEST(StringControl, DragsCarryTheTextAndDropsReplaceIt)
{
    CStringFixture f;
    CWindowInstance* window = f.Open("", R"(
        <stringfield name="from"><bounds>0,0,100,20</bounds></stringfield>
        <stringfield name="plain"><bounds>0,30,100,20</bounds></stringfield>
        <stringfield name="multi"><bounds>0,60,100,40</bounds><multilinespacing>14</multilinespacing></stringfield>
        <stringfield name="nodop"><bounds>0,110,100,20</bounds><nodop/></stringfield>
        <stringfield name="nodrop"><bounds>0,140,100,20</bounds><nodrop/></stringfield>
        <stringfield name="fixed"><bounds>0,170,100,20</bounds><static/></stringfield>)");
    ASSERT_NE(window, nullptr);
    f.record->GetChild("from")->GetValueAs<CStringValue>()->SetText("Rope");
    auto* from = dynamic_cast<CStringControl*>(window->FindControl("from"));
    // A mouse move with the left button held, from 5,5 to 40,40, starts the drag. The drag token
    // is then held by the mouse cursor.
    from->OnDrag(qv::kWmMouseMove, qv::kMkLButton, qv::PackPoint(5, 5), qv::PackPoint(40, 40));
    CDragDropToken* token = MouseCursor().GetDragData();
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->GetType(), "string");
    ASSERT_NE(token->GetStringData(), nullptr);
    EXPECT_EQ(*token->GetStringData(), "Rope");
    // The token's path joins the record name and the field name with a dot.
    EXPECT_EQ(token->GetDatabaseNodePath(), "pc.from");

    struct SCase
    {
        const char* target;
        bool taken;
    } cases[] = {{"plain", true}, {"multi", false}, {"nodop", false}, {"nodrop", true}, {"fixed", false}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.target);
        auto* target = dynamic_cast<CStringControl*>(window->FindControl(c.target));
        ASSERT_NE(target, nullptr);
        CUpdateCounter counter;
        f.record->GetChild(c.target)->AddObserver(&counter);
        // A taken drop writes the node at once (one update, with no focus change); a refused one
        // leaves the node empty.
        MouseResult result = target->OnDrop(qv::kWmLButtonUp, 0, qv::PackPoint(5, 5), token);
        EXPECT_EQ(result, c.taken ? kMouseHandled : kMouseNotHandled);
        EXPECT_EQ(f.NodeText(c.target), c.taken ? "Rope" : "");
        EXPECT_EQ(counter.count, c.taken ? 1 : 0) << "a drop is handed in at once";
        f.record->GetChild(c.target)->RemoveObserver(&counter);
    }
    // The drag data is cleared so the token is not left on the mouse cursor for later tests.
    MouseCursor().SetDragData(nullptr);
}

namespace
{
// A session around a sheet: the program as host (bob holds the record) or as bob's player
// (bob owns the record, or the host does), every send recorded.
struct CSessionSheet
{
    // The setup writes, including seeding "Rope", happen before the sender is installed, so none
    // of them are recorded. The host case lists bob as a holder of the record; the player case
    // switches to client mode as bob, and gives bob ownership only when owned.
    CSessionSheet(bool host, bool owned)
    {
        sender.host = host;
        bob = dbtest::ConnectedUser("bob");
        window = f.Open("<playercontrol/>",
                        R"(<stringfield name="s"><bounds>10,10,200,20</bounds></stringfield>)");
        control = window ? dynamic_cast<CStringControl*>(window->FindControl("s")) : nullptr;
        f.record->GetChild("s")->GetValueAs<CStringValue>()->SetText("Rope");
        if (host)
            f.record->AddHolder("bob", false, true);
        else
        {
            ProgramMode = ModeClient;
            SetLocalUserName("bob");
            if (owned)
                f.record->SetOwner(bob, true);
        }
        SetNetSender(&sender);
    }
    // All windows are closed while the recording sender is still installed, and only then are the
    // sender and the user name cleared.
    ~CSessionSheet()
    {
        WindowStack().CloseAll();
        SetNetSender(nullptr);
        SetLocalUserName("");
    }
    // What was sent about nodes (a player's window also reports itself open or closed).
    std::string Sent() const
    {
        std::string all;
        for (const std::string& line : sender.sent)
            if (line.find(" DAT") != std::string::npos)
                all += (all.empty() ? "" : ", ") + line;
        return all;
    }
    dbtest::CRecordingSender sender;
    CStringFixture f;
    CNetUser* bob = nullptr;
    CWindowInstance* window = nullptr;
    CStringControl* control = nullptr;
};

enum class Edit
{
    None,
    Typed,
    Script,
};

// Typed focuses the field, which selects all of "Rope", and types over it. Script sets the text
// quietly, then calls NotifyValueChanged to mark it changed. None changes nothing.
void MakeEdit(CStringControl& control, Edit edit)
{
    if (edit == Edit::Typed)
    {
        control.TakeFocus();
        Press(control, "Lantern");
    }
    else if (edit == Edit::Script)
    {
        control.SetText("Lantern", true);
        control.NotifyValueChanged();
    }
}
} // namespace

// An honest player is never sent away by its own program: a field hands in only a text changed
// through it, and only into a node that may be written here, whether the focus goes or the
// window closes.
TEST(StringControl, AFieldHandsInOnlyAChangedTextWhereItMayWrite)
{
    // A player's own record sends one DATAR line to the host for a typed or a script edit. The
    // host's record sends nothing from a player. The host sends an edit to bob, who holds the
    // record. An untouched field sends nothing even though its window closes.
    struct SCase
    {
        const char* name;
        bool host, owned;
        Edit edit;
        const char* sent;
    } cases[] = {
        {"player, own record, untouched", false, true, Edit::None, ""},
        {"player, own record, typed", false, true, Edit::Typed, "host - DATAR pc.s"},
        {"player, own record, set by a script", false, true, Edit::Script, "host - DATAR pc.s"},
        {"player, the host's record, untouched", false, false, Edit::None, ""},
        {"player, the host's record, typed", false, false, Edit::Typed, ""},
        {"player, the host's record, set by a script", false, false, Edit::Script, ""},
        {"host, shared record, untouched", true, false, Edit::None, ""},
        {"host, shared record, typed", true, false, Edit::Typed, "one bob DATAR pc.s"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CSessionSheet session(c.host, c.owned);
        ASSERT_NE(session.control, nullptr);
        MakeEdit(*session.control, c.edit);
        // The focus leaves first and the window closes afterwards. The expected single line shows
        // that the close does not send the same edit a second time.
        KeyboardFocus().FocusFallback();
        session.window->Close(false, false, false);
        EXPECT_EQ(session.Sent(), c.sent);
    }
}

// When the record goes, its deletion is what the others hear: an edit handed in by its closing
// window neither brings the field back on the players (host) nor reaches the host (player).
TEST(StringControl, AClosingSheetOfADeletedRecordSendsNoField)
{
    struct SCase
    {
        bool host;
        const char* sent;
    } cases[] = {{true, "all - DATDR pc"}, {false, "host - DATDQ pc"}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.host ? "host" : "player");
        CSessionSheet session(c.host, true);
        ASSERT_NE(session.control, nullptr);
        MakeEdit(*session.control, Edit::Typed);
        // Deleting the record also closes its sheet, which is checked next.
        session.f.record->Delete();
        EXPECT_EQ(WindowStack().FindWindow("sheet", "pc"), nullptr);
        EXPECT_EQ(session.Sent(), c.sent);
    }
}
