// Windows, controls and records that go while they are in use, each from the event that runs
// at the time and through the real routing: deleting a record from its window's menu, a field's
// node deleted by a script or a peer, two text fields on one node, a scroller whose target is
// made again, sub-windows that close or host themselves, windows that close in onInit or
// onClose, and drags whose windows close under them. Nothing may be touched after it is freed
// (the sanitizers check), and nothing may stay stuck afterwards.
#include "database/FormattedTextValue.h"
#include "database/NodeSharingReceiver.h"
#include "database/NumberValue.h"
#include "database/StringValue.h"
#include "database/WindowReferenceValue.h"
#include "net/NetMessage.h"
#include "net/NetUser.h"
#include "render/TextState.h"
#include "tests/database/DataBaseTestSupport.h"
#include "tests/windows/FormattedTextFixtures.h"
#include "tests/windows/LifetimeFixtures.h"
#include "windows/FormattedTextControl.h"
#include "windows/ScrollerControl.h"
#include "windows/StringControl.h"
#include "windows/WindowContainerControl.h"
#include "windows/WindowOpenControl.h"
#include "windows/WindowSharing.h"

#include <functional>

using namespace qvtest;

namespace
{
// Wraps the content in a "<v>" root, parses it and loads the result into the node's formatted-text
// value. A failed parse stops only this helper, since a fatal gtest assertion returns from the
// function it is in, and the calling test goes on.
void SetFormattedText(CDataBaseNode* node, const std::string& content)
{
    std::string text = "<v>" + content + "</v>";
    std::unique_ptr<CDataNode> element(ParseXmlText(text.c_str(), "test", nullptr));
    ASSERT_TRUE(element);
    node->GetValueAs<CFormattedTextValue>()->ReadFromElement(*element, nullptr);
}

// Reads a number node from the campaign root. It returns -1 when the node is missing or holds no
// number value, so that outcome never matches the counts of 1 or 2 that the tests expect.
float NumberAt(const char* path)
{
    CDataBaseNode* node = CampaignRoot().FindNode(path, false);
    CNumberValue* value = node ? node->GetValueAs<CNumberValue>() : nullptr;
    return value ? value->Get() : -1.0f;
}

// A note: a string, a formatted-text and a link field on the record, and a button whose script
// deletes the three fields' nodes.
const char* const kNote = R"(
    <windowclass name="note"><placement><size width="300" height="200"/><position x="100" y="100"/></placement>
      <playercontrol/><sharable/>
      <sheetdata>
        <stringfield name="page"><bounds>10,10,200,20</bounds></stringfield>
        <formattedtextfield name="story"><bounds>10,40,200,60</bounds><font normal="plain"/></formattedtextfield>
        <windowreferencefield name="link"><bounds>10,110,20,20</bounds><icon normal="menuhub"/></windowreferencefield>
        <buttoncontrol name="wipe"><bounds>100,150,40,20</bounds><icon><normal>menuhub</normal></icon>
          <script>function onButtonPress()
            local record = window.getDatabaseNode()
            record.getChild("page").delete(); record.getChild("story").delete(); record.getChild("link").delete()
          end</script></buttoncontrol>
      </sheetdata></windowclass>)";

// Registers the "plain" font before it adds the classes, because the "story" field names that font
// in the "note" class.
struct CNoteFixture : CLifetimeFixture
{
    CNoteFixture()
    {
        TheAssetManager().Fonts().PutObject("plain", FixedFont(6, 10));
        AddClasses(kNote);
    }
    // Builds a note record with three fields. "page" holds "Dear diary", "story" holds one
    // paragraph, and "link" points back at class "note" on this same record. These are the values
    // that the field checks expect to survive after their nodes are deleted.
    static CDataBaseNode* MakeNote(const char* name)
    {
        CDataBaseNode* record = CampaignRoot().CreateChild(name, 0);
        record->CreateChild("page", 2)->GetValueAs<CStringValue>()->SetText("Dear diary");
        SetFormattedText(record->CreateChild("story", 4), "<p>Once upon a time</p>");
        record->CreateChild("link", 8)->GetValueAs<CWindowReferenceValue>()->Set("note", name);
        return record;
    }
};
} // namespace

// The window sits at 100,100 and is 300 x 200, so 380,280 lies inside it but in no control's
// bounds. The menu that opens there is therefore the frame's own.
TEST(WindowLifetime, DeletingTheRecordFromItsWindowsMenuClosesTheWindowCleanly)
{
    CNoteFixture f;
    CNoteFixture::MakeNote("note1");
    ASSERT_NE(WindowStack().OpenWindow("note", "note1", nullptr, false), nullptr);
    f.Frame();
    // A right click on the bare frame, "Delete Record", "Confirm Delete".
    f.ChooseFromMenu(380, 280, {2, 0});
    // The record must be gone, and its window must have closed with it. Both checks run before any
    // further frame.
    EXPECT_EQ(CampaignRoot().FindNode("note1", false), nullptr);
    EXPECT_TRUE(WindowStack().Windows().empty());
    // These two more frames draw and pump with the window freed, so any later use of it shows up
    // under the sanitizers.
    f.Frame();
    f.Frame();
}

TEST(WindowLifetime, FieldsWhoseNodesAreDeletedKeepTheirLastValues)
{
    struct SCase
    {
        const char* how;
        std::function<void(CNoteFixture&)> open, remove;
    };
    // This opener covers the first case, where the window is opened locally on the host.
    auto openHere = [](CNoteFixture&) { WindowStack().OpenWindow("note", "note1", nullptr, false); };
    const SCase cases[] = {
        {"a script deletes them from a button", openHere,
         [](CNoteFixture& f) { f.Click(100 + 100 + 5, 100 + 150 + 5); }},
        {"the host's DATDR reaches a player watching the sheet",
         [](CNoteFixture& f)
         {
             // The client mode switch makes ReceiveWindowCreate treat the message as coming from
             // the host. The loop body resets the mode after each case.
             ProgramMode = ModeClient;
             CNetMessage create = Message("WINCR", {"note", "note1"}, {300, 200});
             ReceiveWindowCreate(create);
             (void)f;
         },
         [](CNoteFixture&)
         {
             for (const char* path : {"note1.page", "note1.story", "note1.link"})
             {
                 // Deletes each of the three field nodes through the receiver's path for a DATDR
                 // message, one path at a time.
                 CNetMessage deletion = Message("DATDR", {path}, {});
                 CNodeSharingReceiver::ReceiveDelete(deletion);
             }
         }},
        {"a player shares its own sheet (WINBQ) and deletes its fields (DATDQ) on the host",
         [](CNoteFixture&)
         {
             // Alice must own the record for her share request to be taken. The DATDQ requests
             // below are also sent in her name.
             CampaignRoot().FindNode("note1", false)->SetOwner(FindOrAddKnownUser("alice"), true);
             CNetMessage share = Message("WINBQ", {"note", "note1"}, {300, 200});
             ReceiveWindowShareRequest(share, FindOrAddKnownUser("alice"));
         },
         [](CNoteFixture&)
         {
             for (const char* path : {"note1.page", "note1.story", "note1.link"})
             {
                 CNetMessage deletion = Message("DATDQ", {path}, {});
                 CNodeSharingReceiver::ReceiveDeleteRequest(deletion, FindOrAddKnownUser("alice"));
             }
         }},
    };
    // Each case builds its own sender and fixture, so no window, record or log carries over into
    // the next case.
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.how);
        // Locals are destroyed in reverse order, so a sender declared before the fixture still
        // exists while the fixture is torn down.
        dbtest::CRecordingSender sender; // outlives the windows
        CNoteFixture f;
        sender.loggedIn = {dbtest::ConnectedUser("alice")};
        SetNetSender(&sender);
        CNoteFixture::MakeNote("note1");
        c.open(f);
        // This is set only after c.open, because the second case switches ProgramMode to client
        // inside its opener. The sender is a host in the first and third cases.
        sender.host = ProgramMode != ModeClient;
        CWindowInstance* window = WindowStack().FindWindow("note", "note1");
        ASSERT_NE(window, nullptr);
        f.Frame();
        // In the first case the click lands at 205,255. The button's bounds 100,150,40,20 start at
        // 200,250 once the window's 100,100 offset is added, and the +5 puts the click inside
        // them.
        c.remove(f);
        // Only "page" is checked as a sample here; the three fields' values are checked one by one
        // below.
        EXPECT_EQ(CampaignRoot().FindNode("note1.page", false), nullptr);
        f.Frame();
        // Deleting the fields does not close the window. The same instance must still be on the
        // stack.
        ASSERT_EQ(WindowStack().FindWindow("note", "note1"), window);
        auto* page = dynamic_cast<CStringControl*>(window->FindControl("page"));
        auto* story = dynamic_cast<CFormattedTextControl*>(window->FindControl("story"));
        auto* link = dynamic_cast<CWindowOpenControl*>(window->FindControl("link"));
        ASSERT_TRUE(page && story && link);
        EXPECT_STREQ(page->GetText(true), "Dear diary");
        // rfind with a start position of 0 can match only at index 0, so this checks that the
        // plain text starts with the phrase.
        EXPECT_EQ(story->Value()->GetRoot()->PlainText().rfind("Once upon a time", 0), 0u);
        // Besides the value, the laid-out items must still show the old text, so the layout was
        // not rebuilt from an empty value.
        EXPECT_NE(story->Layout().DumpItems().find("Once upon a time"), std::string::npos);
        EXPECT_EQ(link->Value()->GetClass(), "note");
        // Typing into the field goes on and changes no record.
        f.Click(100 + 20, 100 + 15);
        f.Key(qv::kVkEnd);
        f.Type("!");
        EXPECT_STREQ(page->GetText(true), "Dear diary!");
        // The edit changes only the control's text and does not make the deleted node again.
        EXPECT_EQ(CampaignRoot().FindNode("note1.page", false), nullptr);
        // The close runs inside RouteInputMessage, so it goes through the same routing that input
        // events use.
        RouteInputMessage([&] { window->Close(false, true, false); });
        f.Frame();
        // Puts the host mode back, so the next case starts as host whatever this case set.
        ProgramMode = ModeHost;
    }
}

TEST(WindowLifetime, TwoTextFieldsOnOneNodeBothFollowAnEdit)
{
    CLifetimeFixture f;
    TheAssetManager().Fonts().PutObject("plain", FixedFont(6, 10));
    // Both fields read the same "text" node, one at y 10 and one at y 150. An edit in "a" must
    // show up in "b"'s layout.
    f.AddClasses(R"(
        <windowclass name="twice"><placement><size width="400" height="300"/><position x="100" y="100"/></placement>
          <sheetdata>
            <formattedtextfield name="a"><source>text</source><bounds>10,10,380,100</bounds><font normal="plain"/>
            </formattedtextfield>
            <formattedtextfield name="b"><source>text</source><bounds>10,150,380,100</bounds><font normal="plain"/>
            </formattedtextfield>
          </sheetdata></windowclass>)");
    CDataBaseNode* record = CampaignRoot().CreateChild("tale", 0);
    SetFormattedText(record->CreateChild("text", 4), "<p>A tale told twice over in two places</p>");
    CWindowInstance* window = WindowStack().OpenWindow("twice", "tale", nullptr, false);
    ASSERT_NE(window, nullptr);
    f.Frame();
    // "Enter Edit Mode" in the first field, the cursor after "tale", and enough typed that the
    // run's characters move in memory.
    f.ChooseFromMenu(100 + 300, 100 + 60, {4});
    auto* a = dynamic_cast<CFormattedTextControl*>(window->FindControl("a"));
    auto* b = dynamic_cast<CFormattedTextControl*>(window->FindControl("b"));
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(a->InEditMode());
    // The x is 100 + 10 + 36 + 1 = 147. The field starts at 110, and the six 6-pixel glyphs of "A
    // tale" end at 146, so the click lands just after "tale" on the first 10-pixel line.
    f.Click(100 + 10 + 6 * 6 + 1, 100 + 10 + 4);
    const std::string typed = " that grew much longer while the other field was looking at it";
    f.Type(typed);
    f.Frame();
    // Field "b" must show "tale" followed by the first 20 typed characters, proving it laid out
    // the grown text rather than a stale copy. The dump is printed when the check fails.
    EXPECT_NE(b->Layout().DumpItems().find("tale" + typed.substr(0, 20)), std::string::npos)
        << b->Layout().DumpItems();
    // The same menu entry again must leave edit mode, which the next check confirms.
    f.ChooseFromMenu(100 + 300, 100 + 60, {4});
    EXPECT_FALSE(a->InEditMode());
    f.Frame();
}

TEST(WindowLifetime, AScrollerFollowsATargetMadeAgainUnderTheSameName)
{
    CLifetimeFixture f;
    TheAssetManager().Fonts().PutObject("plain", FixedFont(6, 10));
    f.AddClasses(R"(
        <windowclass name="scrolled"><placement><size width="300" height="200"/><position x="100" y="100"/></placement>
          <sheetdata>
            <formattedtextcontrol name="text"><bounds>10,10,200,20</bounds><font normal="plain"/></formattedtextcontrol>
            <scrollercontrol name="handle"><bounds>250,10,20,20</bounds><target>text</target>
              <button normal="menuhub" pressed="menuhub"/></scrollercontrol>
            <buttoncontrol name="remake"><bounds>250,100,40,20</bounds><icon><normal>menuhub</normal></icon>
              <script>function onButtonPress()
                window.text.destroy()
                local made = window.createControl("genericcontrol", "text")
                made.setStaticBounds(10, 10, 200, 20)
              end</script></buttoncontrol>
          </sheetdata></windowclass>)");
    CWindowInstance* window = WindowStack().OpenWindow("scrolled", "", nullptr, false);
    ASSERT_NE(window, nullptr);
    auto* scroller = dynamic_cast<CScrollerControl*>(window->FindControl("handle"));
    ASSERT_NE(scroller, nullptr);
    f.Frame();
    // Clicks "remake", whose bounds 250,100 map to 350..390 by 200..220 on screen. Its script
    // destroys "text" and creates a new control under the same name.
    f.Click(100 + 250 + 5, 100 + 100 + 5);
    f.Frame();
    // The pointer moves over the scroller at 350..370 by 110..130, so the scroller acts with
    // whatever target it now holds.
    f.Move(100 + 255, 100 + 15);
    f.Frame();
    // The scroller's target must be the control found under "text" now, not the destroyed one.
    EXPECT_EQ(scroller->Target(), window->FindControl("text"));
}

TEST(WindowLifetime, ASoftCloseWindowHostedInASubWindowClosesWithItsControl)
{
    CLifetimeFixture f;
    f.AddClasses(R"(
        <windowclass name="page"><softclose/>
          <script>function onClose() DB.createNode("pageclosed", "number").setValue(1) end</script>
          <sheetdata/></windowclass>
        <windowclass name="book"><placement><size width="200" height="100"/><position x="10" y="10"/></placement>
          <sheetdata><subwindow name="inner"><class>page</class><bounds>0,0,100,50</bounds><activate/></subwindow>
          </sheetdata></windowclass>)");
    CWindowInstance* book = WindowStack().OpenWindow("book", "", nullptr, false);
    ASSERT_NE(book, nullptr);
    auto* inner = dynamic_cast<CWindowContainerControl*>(book->FindControl("inner"));
    ASSERT_TRUE(inner && inner->HostedWindow());
    // Keeps the hosted window in a script global, so a script handle still refers to it once it
    // has closed.
    f.SetGlobal("page", inner->HostedWindow());
    // Closing the outer book must close the soft-close page too. The page's onClose shows that it
    // ran by setting "pageclosed".
    RouteInputMessage([&] { book->Close(false, false, false); });
    f.Frame();
    EXPECT_EQ(NumberAt("pageclosed"), 1.0f);
    // What a script kept of the hosted window answers nothing.
    ASSERT_EQ(f.Run("page.setSize(10, 10); count = select('#', page.getClass())"), 0) << f.error;
    EXPECT_EQ(f.Global("count"), "0");
}

TEST(WindowLifetime, AClassHostingItselfIsRefusedWithARulesetError)
{
    struct SCase
    {
        const char* opened;
        const char* chain;
    };
    // Each case names the class to open and the chain that the ruleset error must report. For the
    // d chain, the depth limit is hit at d8, before d9 and the undefined d10 are ever reached.
    const SCase cases[] = {{"self", "self > self"},
                           {"ping", "ping > pong > ping"},
                           {"d0", "d0 > d1 > d2 > d3 > d4 > d5 > d6 > d7 > d8 nests too deep"}};
    // A chain of classes each hosting the next, deeper than any ruleset needs.
    std::string chain;
    // Builds d0 to d9, each hosting a sub-window of the next class. d9 names d10, which is never
    // defined.
    for (int i = 0; i < 10; ++i)
        chain += "<windowclass name=\"d" + std::to_string(i) +
                 "\"><placement><size width=\"200\" height=\"100\"/>"
                 "</placement><sheetdata><subwindow name=\"next\"><class>d" +
                 std::to_string(i + 1) +
                 "</class><bounds>0,0,100,50</bounds><activate/></subwindow></sheetdata></windowclass>";
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.opened);
        // A fresh fixture per case gives each opening its own log, so the counts below are per
        // case.
        CLifetimeFixture f;
        f.AddClasses(R"(
            <windowclass name="self"><placement><size width="200" height="100"/></placement><sheetdata>
              <subwindow name="again"><class>self</class><bounds>0,0,100,50</bounds><activate/></subwindow>
            </sheetdata></windowclass>
            <windowclass name="ping"><placement><size width="200" height="100"/></placement><sheetdata>
              <subwindow name="to"><class>pong</class><bounds>0,0,100,50</bounds><activate/></subwindow>
            </sheetdata></windowclass>
            <windowclass name="pong"><sheetdata>
              <subwindow name="back"><class>ping</class><bounds>0,0,100,50</bounds><activate/></subwindow>
            </sheetdata></windowclass>)" +
                     chain);
        // The window itself still opens; only the nested hosting is refused.
        CWindowInstance* window = WindowStack().OpenWindow(c.opened, "", nullptr, false);
        ASSERT_NE(window, nullptr);
        f.Frame();
        EXPECT_TRUE(f.state.log.Contains(c.chain)) << ::testing::PrintToString(f.state.log.lines);
        // The refusal is logged exactly once, not once per level of nesting.
        EXPECT_EQ(f.state.log.Count("Ruleset"), 1u) << ::testing::PrintToString(f.state.log.lines);
    }
}

TEST(WindowLifetime, AWindowThatClosesInOnInitNeverReachesTheStack)
{
    struct SCase
    {
        const char* how;
        bool client;
        std::function<void()> receive;
    };
    const SCase cases[] = {
        {"WINBQ from a player on the host", false,
         []
         {
             CNetMessage share = Message("WINBQ", {"gone", "alices"}, {100, 100});
             ReceiveWindowShareRequest(share, FindOrAddKnownUser("alice"));
         }},
        {"WINCR from the host on a player", true,
         []
         {
             CNetMessage create = Message("WINCR", {"gone", "alices"}, {100, 100});
             ReceiveWindowCreate(create);
         }},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.how);
        dbtest::CRecordingSender sender; // outlives the windows
        CLifetimeFixture f;
        // The "gone" class closes itself in onInit. playercontrol lets both the share request and
        // the create message apply to it.
        f.AddClasses(R"(<windowclass name="gone"><placement><size width="100" height="100"/></placement>
            <playercontrol/><script>function onInit() close() end</script><sheetdata/></windowclass>)");
        sender.host = !c.client;
        sender.loggedIn = {dbtest::ConnectedUser("alice")};
        SetNetSender(&sender);
        ProgramMode = c.client ? ModeClient : ModeHost;
        // Alice owns "alices", which the host needs before it takes her WINBQ.
        CampaignRoot().CreateChild("alices", 0)->SetOwner(FindOrAddKnownUser("alice"), true);
        c.receive();
        // No window is left on the stack right after the message, before any frame has run.
        EXPECT_TRUE(WindowStack().Windows().empty());
        f.Frame();
        f.Frame();
        // A window that never opened must not be announced to the players.
        for (const std::string& line : sender.sent)
            EXPECT_EQ(line.find("WINCR"), std::string::npos) << line;
        ProgramMode = ModeHost;
    }
}

TEST(WindowLifetime, CloseInsideOnCloseRunsOnCloseOnce)
{
    CLifetimeFixture f;
    f.AddClasses(
        R"(<windowclass name="stubborn"><placement><size width="200" height="100"/><position x="100" y="100"/>
        </placement><script>function onClose()
          local n = DB.createNode("closes", "number"); n.setValue(n.getValue() + 1); close()
        end</script><sheetdata/></windowclass>)");
    ASSERT_NE(WindowStack().OpenWindow("stubborn", "", nullptr, false), nullptr);
    // 150,150 lies inside the window at 100,100 (200 x 100), so entry 0 of its menu applies to it.
    f.ChooseFromMenu(150, 150, {0}); // "Close Window"
    EXPECT_TRUE(WindowStack().Windows().empty());
    // The onClose calls close() again, yet "closes" must reach only 1. The log is printed when it
    // does not.
    EXPECT_EQ(NumberAt("closes"), 1.0f) << ::testing::PrintToString(f.state.log.lines);
    f.Frame();
}

TEST(WindowLifetime, ADragWhoseWindowsCloseUnderItEndsCleanly)
{
    const char* const kClasses = R"(
        <windowclass name="source"><placement><size width="200" height="100"/><position x="50" y="50"/></placement>
          <sheetdata><numberfield name="n"><bounds>10,10,40,20</bounds></numberfield></sheetdata></windowclass>
        <windowclass name="target"><placement><size width="200" height="100"/><position x="400" y="50"/></placement>
          <sheetdata><numberfield name="m"><bounds>10,10,40,20</bounds>
            <script>function onDrop() window.close() return true end</script></numberfield></sheetdata></windowclass>
        <windowclass name="closer"><placement><size width="200" height="100"/><position x="50" y="300"/></placement>
          <sheetdata><genericcontrol name="pad"><bounds>10,10,40,20</bounds>
            <script>function onDrag(button, x, y, dragdata)
              dragdata.setType("string"); dragdata.setStringData("gone"); window.close(); return true
            end</script></genericcontrol></sheetdata></windowclass>)";
    struct SCase
    {
        const char* how;
        bool client;
        // Between the start of the drag and its end (the network pump, say).
        std::function<void()> meanwhile;
        POINT dropAt;
        // Defaults to dragging from "source"; the third case drags from "closer" instead.
        const char* from = "source";
    };
    const SCase cases[] = {
        {"the host closes the shared sheet a player drags from", true,
         []
         {
             // On the client, a WINDQ from the host closes the source window while the drag is in
             // progress. The closed window is then deleted at once.
             CNetMessage close = Message("WINDQ", {"source", "hero"}, {});
             ReceiveWindowClose(close);
             WindowStack().DeleteClosedWindows();
         },
         POINT{700, 600}},
        {"the window dropped on closes itself in onDrop", false, [] {}, POINT{400 + 20, 50 + 15}},
        {"the window dragged from closes itself in its onDrag", false, [] {}, POINT{700, 600}, "closer"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.how);
        dbtest::CRecordingSender sender; // outlives the windows
        CLifetimeFixture f;
        f.AddClasses(kClasses);
        sender.host = !c.client;
        SetNetSender(&sender);
        ProgramMode = c.client ? ModeClient : ModeHost;
        // The "hero" record's field "n" holds 5, which gives "source" a value to drag.
        CampaignRoot().CreateChild("hero", 0)->CreateChild("n", 1)->GetValueAs<CNumberValue>()->Set(5);
        CNetMessage create = Message("WINCR", {"source", "hero"}, {200, 100});
        if (c.client)
            ReceiveWindowCreate(create);
        else
            WindowStack().OpenWindow("source", "hero", nullptr, false);
        WindowStack().OpenWindow("target", "", nullptr, false);
        WindowStack().OpenWindow("closer", "", nullptr, false);
        CWindowInstance* source =
            WindowStack().FindWindow(c.from, std::string(c.from) == "source" ? "hero" : "");
        ASSERT_NE(source, nullptr);
        // Twenty right and fifteen down from the window's corner falls inside "n" (10,10,40,20) or
        // "pad" (10,10,40,20).
        const POINT from{source->rect.left + 20, source->rect.top + 15};
        f.Move(from.x, from.y);
        f.Press(from.x, from.y);
        // A move of 10,10 with the left button held starts the drag.
        f.Move(from.x + 10, from.y + 10, qv::kMkLButton);
        // Drag data exists only when dragging from "source". The closer's onDrag closed its own
        // window, and no drag data remains from that.
        ASSERT_EQ(MouseCursor().GetDragData() != nullptr, std::string(c.from) == "source");
        c.meanwhile();
        if (c.client)
        {
            // The drag lost its source: nothing stays on the pointer.
            EXPECT_EQ(MouseCursor().GetDragData(), nullptr);
        }
        f.Move(c.dropAt.x, c.dropAt.y, qv::kMkLButton);
        f.Release(c.dropAt.x, c.dropAt.y);
        f.Frame();
        // After the release and one frame, no drag data, capture or drag state may remain.
        EXPECT_EQ(MouseCursor().GetDragData(), nullptr);
        EXPECT_EQ(MouseTargets().Capture(), nullptr);
        EXPECT_FALSE(InputRouting().DragInProgress());
        // The next press reaches a window again.
        CWindowInstance* open = WindowStack().Windows().empty() ? nullptr : WindowStack().Windows().front();
        if (open)
        {
            f.Press(open->rect.left + 100, open->rect.top + 80);
            EXPECT_EQ(MouseTargets().Capture(), open);
            f.Release(open->rect.left + 100, open->rect.top + 80);
        }
        ProgramMode = ModeHost;
    }
}

TEST(WindowLifetime, AWindowWhoseRecordGoesWhileItIsMadeIsNotOpened)
{
    struct SCase
    {
        const char* how;
        std::function<void()> open;
        std::function<void(const dbtest::CRecordingSender&)> check;
    };
    // The first case expects OpenWindow to return null. The second case checks that no record is
    // left under "alices" and that no WINCR was sent.
    const SCase cases[] = {
        {"a list window's onInit deletes the record before the next control binds to it",
         [] { EXPECT_EQ(WindowStack().OpenWindow("early", "rec", nullptr, false), nullptr); },
         [](const dbtest::CRecordingSender&) { EXPECT_EQ(CampaignRoot().FindNode("rec", false), nullptr); }},
        {"a player's new record (WINCQ) deleted by its window's onInit",
         []
         {
             CNetMessage request = Message("WINCQ", {"late", "alices"}, {});
             ReceiveNewWindowRequest(request, FindOrAddKnownUser("alice"));
         },
         [](const dbtest::CRecordingSender& sender)
         {
             EXPECT_EQ(CampaignRoot().FindNode("alices", false)->GetChildCount(), 0u);
             for (const std::string& line : sender.sent)
                 EXPECT_EQ(line.find("WINCR"), std::string::npos) << line;
         }},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.how);
        dbtest::CRecordingSender sender; // outlives the windows
        sender.loggedIn = {dbtest::ConnectedUser("alice")};
        CLifetimeFixture f;
        // In "early", the list's row class "wiper" deletes "rec" in its onInit, before "second"
        // and "third" bind to it. "late" deletes its own record in onInit.
        f.AddClasses(R"(
            <windowclass name="wiper"><script>function onInit() DB.findNode("rec").delete() end</script>
              <sheetdata/></windowclass>
            <windowclass name="early"><placement><size width="100" height="100"/></placement><sheetdata>
              <windowlist name="first"><class>wiper</class><bounds>0,0,10,10</bounds></windowlist>
              <stringfield name="second"><bounds>0,20,50,20</bounds></stringfield>
              <numberfield name="third"><bounds>0,40,50,20</bounds></numberfield>
            </sheetdata></windowclass>
            <windowclass name="late"><placement><size width="100" height="100"/></placement><playercontrol/>
              <script>function onInit() getDatabaseNode().delete() end</script><sheetdata>
              <stringfield name="name"><bounds>0,0,50,20</bounds></stringfield></sheetdata></windowclass>)");
        SetNetSender(&sender);
        // Both records are made in each case, though each case uses only one of them.
        CampaignRoot().CreateChild("rec", 0);
        CampaignRoot().CreateChild("alices", 0)->SetOwner(FindOrAddKnownUser("alice"), true);
        c.open();
        // Neither case may leave a window on the stack.
        EXPECT_TRUE(WindowStack().Windows().empty());
        c.check(sender);
        f.Frame();
    }
}

// A player's new record (WINCQ) while her connection is busy: the record goes at the pace she
// reads it, and its window opens on her after it, although the host closed its own copy at once.
TEST(WindowLifetime, APlayersNewRecordWindowOpensOnHerAfterItsRecordWhateverThePace)
{
    // The paced sender lets the messages out only as they are fed, which imitates a busy
    // connection.
    dbtest::CPacedSender sender; // outlives the windows
    CNetUser* alice = dbtest::ConnectedUser("alice");
    sender.loggedIn = {alice};
    CLifetimeFixture f;
    f.AddClasses(R"(
        <windowclass name="note"><placement><size width="100" height="100"/></placement><playercontrol/>
          <sheetdata><stringfield name="name"><bounds>0,0,50,20</bounds></stringfield></sheetdata></windowclass>)");
    SetNetSender(&sender);
    CampaignRoot().CreateChild("alices", 0)->SetOwner(alice, true);
    CNetMessage request = Message("WINCQ", {"note", "alices"}, {});
    // The request itself is accepted, even though the host keeps no window of its own.
    ASSERT_TRUE(ReceiveNewWindowRequest(request, alice));
    EXPECT_TRUE(WindowStack().Windows().empty());
    // Feeds everything that was held back, so that sent then lists alice's messages in their
    // order.
    sender.FeedAll();
    const auto opened = std::find_if(sender.sent.begin(), sender.sent.end(),
                                     [](const std::string& line) { return line.starts_with("one alice WINCR note"); });
    ASSERT_NE(opened, sender.sent.end());
    // A DATAR for the record under "alices" must come before the WINCR, so the player has the
    // record before its window.
    EXPECT_TRUE(std::any_of(sender.sent.begin(), opened,
                            [](const std::string& line) { return line.starts_with("one alice DATAR alices."); }));
    // Clears the pending feeds and detaches the sender before the last frame, so that frame runs
    // with no sender set.
    sender.feeds.clear();
    SetNetSender(nullptr);
    f.Frame();
}

TEST(WindowLifetime, AControlThatGoesGivesUpTheKeyboardFocus)
{
    CLifetimeFixture f;
    f.AddClasses(R"(
        <windowclass name="form"><placement><size width="300" height="200"/><position x="100" y="100"/></placement>
          <sheetdata>
            <stringfield name="a"><bounds>10,10,100,20</bounds>
              <script>function onLoseFocus() DB.createNode("lost", "number").setValue(1); self.destroy() end</script>
            </stringfield>
            <stringfield name="b"><bounds>10,40,100,20</bounds>
              <script>function onLoseFocus() window.c.destroy() end</script></stringfield>
            <stringfield name="c"><bounds>10,70,100,20</bounds></stringfield>
            <buttoncontrol name="drop"><bounds>200,10,40,20</bounds><icon><normal>menuhub</normal></icon>
              <script>function onButtonPress() window.a.destroy() end</script></buttoncontrol>
          </sheetdata></windowclass>)");
    CDataBaseNode* record = CampaignRoot().CreateChild("rec", 0);
    CWindowInstance* window = WindowStack().OpenWindow("form", "rec", nullptr, false);
    ASSERT_NE(window, nullptr);
    auto* a = dynamic_cast<CStringControl*>(window->FindControl("a"));
    auto* c = dynamic_cast<CStringControl*>(window->FindControl("c"));
    ASSERT_TRUE(a && c);
    // A script destroys the field being typed in: what was typed stays, its onLoseFocus runs
    // (and destroys it once more), and later keys reach no destroyed field.
    f.Click(100 + 20, 100 + 15);
    ASSERT_EQ(KeyboardFocus().Holder(), a);
    f.Type("typed");
    // Clicks "drop" at 300..340 by 110..130. The focus leaving "a" runs its onLoseFocus, and the
    // button also destroys "a".
    f.Click(100 + 205, 100 + 15);
    EXPECT_NE(KeyboardFocus().Holder(), a);
    EXPECT_EQ(NumberAt("lost"), 1.0f);
    // These keys are typed with "a" already destroyed and must reach no field.
    f.Type("more");
    f.Frame();
    EXPECT_EQ(window->FindControl("a"), nullptr);
    // What was typed before the destroy stays in the record's "a" node.
    EXPECT_EQ(record->GetChild("a")->GetValueAs<CStringValue>()->Text(), "typed");
    // The field given the focus is destroyed by the onLoseFocus of the one that had it.
    f.Click(100 + 20, 100 + 45);
    f.Click(100 + 20, 100 + 75);
    EXPECT_NE(KeyboardFocus().Holder(), c);
    // Typed with "c" destroyed, and it must land nowhere.
    f.Type("lost");
    f.Frame();
    EXPECT_EQ(window->FindControl("c"), nullptr);
}

TEST(WindowLifetime, ClosingEveryWindowEndsWhateverOnCloseOpens)
{
    CLifetimeFixture f;
    f.AddClasses(R"(<windowclass name="phoenix"><placement><size width="100" height="100"/></placement>
        <script>function onClose()
          local n = DB.createNode("risen", "number"); n.setValue(n.getValue() + 1)
          Interface.openWindow("phoenix", "ash" .. n.getValue())
        end</script><sheetdata/></windowclass>
        <windowclass name="echo"><placement><size width="100" height="100"/></placement>
          <script>function onClose() Interface.openWindow("echo", "") end</script><sheetdata/></windowclass>)");
    // Closed by hand, each opens another of its class: the one closing is not found as open.
    CWindowInstance* phoenix = WindowStack().OpenWindow("phoenix", "ash0", nullptr, false);
    CWindowInstance* echo = WindowStack().OpenWindow("echo", "", nullptr, false);
    ASSERT_TRUE(phoenix && echo);
    // The first close sets "risen" to 1 and opens "ash1". The echo's close opens a new echo,
    // although one of that class and name is still closing.
    RouteInputMessage(
        [&]
        {
            phoenix->Close(false, false, false);
            echo->Close(false, false, false);
        });
    // The two windows are exactly the new ones, "ash1" and the new echo.
    ASSERT_EQ(WindowStack().Windows().size(), 2u);
    EXPECT_NE(WindowStack().FindWindow("phoenix", "ash1"), nullptr);
    EXPECT_NE(WindowStack().FindWindow("echo", ""), nullptr);
    // At shutdown or a reload every window closes for good.
    WindowStack().CloseAll();
    EXPECT_TRUE(WindowStack().Windows().empty());
    EXPECT_EQ(NumberAt("risen"), 2.0f);
    // After CloseAll, windows open again as usual.
    EXPECT_NE(WindowStack().OpenWindow("echo", "", nullptr, false), nullptr);
}
