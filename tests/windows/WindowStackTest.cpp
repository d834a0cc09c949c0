// The window stack and window instances: z-order and the modal pin, closing from inside a
// window's own event, the host's checks of the players' window requests, the viewer lists,
// sub-windows built at layout time and edits committed when their window closes.
#include "database/NumberValue.h"
#include "desktop/KeyboardFocus.h"
#include "desktop/KeyboardFocusTarget.h"
#include "net/NetMessage.h"
#include "net/NetUser.h"
#include "render/Graphics.h"
#include "render/RenderFrame.h"
#include "ruleset/ModuleManager.h"
#include "tests/render/RenderFixtures.h"
#include "tests/windows/WindowStackFixtures.h"
#include "tests/windows/WindowsFixtures.h"
#include "windows/ControlFactory.h"
#include "windows/FormattedTextControl.h"
#include "windows/WindowClass.h"
#include "windows/WindowContainerControl.h"
#include "windows/WindowControl.h"
#include "windows/WindowSharing.h"

#include <climits>

using namespace qvtest;

namespace
{
// Three boxes: "a" at 0,0 and "b" at 300,0, each 200 by 100, and "modal", 100 by 100 at 500,500.
// So the point 10,10 falls only in "a" and the point 550,550 only in "modal".
const char* const kBoxes = R"(
    <windowclass name="a"><placement><size width="200" height="100"/><position x="0" y="0"/></placement>
      <sheetdata/></windowclass>
    <windowclass name="b"><placement><size width="200" height="100"/><position x="300" y="0"/></placement>
      <sheetdata/></windowclass>
    <windowclass name="modal"><placement><size width="100" height="100"/><position x="500" y="500"/></placement>
      <sheetdata/></windowclass>)";

// Class names of the open windows in the order Windows() lists them; the tests read the last one
// as the top window.
std::vector<std::string> Order()
{
    std::vector<std::string> names;
    for (CWindowInstance* window : WindowStack().Windows())
        names.push_back(window->GetClass()->name);
    return names;
}

} // namespace

// Checks the order, the hit tests and a drag while the modal pin holds, then again after the modal
// window closes.
TEST(WindowStack, ModalWindowStaysOnTopAndTakesAllInput)
{
    CWindowStackFixture f;
    f.AddClasses(kBoxes);
    CWindowStack& stack = WindowStack();
    CWindowInstance* a = stack.OpenWindow("a", "", nullptr, false);
    CWindowInstance* modal = stack.OpenWindow("modal", "", nullptr, false);
    ASSERT_TRUE(a && modal);
    // Pins "modal": windows opened or raised after this still go beneath it.
    stack.SetModalWindow(modal);
    CWindowInstance* b = stack.OpenWindow("b", "", nullptr, false);
    ASSERT_NE(b, nullptr);
    // "b" is opened after the pin, so it lands below "modal"; from back to front the order is a,
    // b, modal.
    EXPECT_EQ(Order(), (std::vector<std::string>{"a", "b", "modal"}));
    stack.BringToFront(a);
    EXPECT_EQ(Order(), (std::vector<std::string>{"b", "a", "modal"}));
    // The modal window heads the mouse target list.
    EXPECT_EQ(MouseTargets().Targets().front(), modal);
    // A click in the modal window itself brings it forward: it stays the top one.
    modal->Activate();
    EXPECT_EQ(Order(), (std::vector<std::string>{"b", "a", "modal"}));
    EXPECT_TRUE(stack.ModalPinned());

    // Outside the modal window nothing is hit, not even the window under the pointer.
    EXPECT_EQ(MouseTargets().HitTestMouseTargets(POINT{10, 10}), nullptr);
    EXPECT_EQ(MouseTargets().HitTestMouseTargets(POINT{550, 550}), modal);
    // No window can be dragged while the pin holds.
    EXPECT_EQ(a->OnDrag(512, 0, PackedPoint(10, 10), PackedPoint(60, 60)), 1);
    EXPECT_EQ(a->rect.left, 0);

    // Closing the modal window drops the pin, and a hit at 10,10 finds "a" again.
    modal->Close(false, false, false);
    EXPECT_FALSE(stack.ModalPinned());
    EXPECT_EQ(Order(), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(MouseTargets().HitTestMouseTargets(POINT{10, 10}), a);
    // The same class and path opens no second window.
    ASSERT_EQ(f.Run("same = Interface.openWindow('a', '') == Interface.findWindow('a', '')"), 0) << f.error;
    EXPECT_EQ(f.Global("same"), "true");
    EXPECT_EQ(stack.Windows().size(), 2u);
}

TEST(WindowInstance, ClosedFromItsOwnButtonAnswersNothingAfterwards)
{
    CWindowStackFixture f;
    // The button's handler closes its own window, then calls setSize, close and getClass on it,
    // all from inside its own press.
    f.AddClasses(R"(<windowclass name="sheet"><placement><size width="200" height="100"/></placement>
        <script>closes = 0; function onClose() closes = closes + 1 end</script>
        <sheetdata><buttoncontrol name="shut"><bounds>0,0,50,20</bounds><icon><normal>none</normal></icon>
          <script>function onButtonPress()
            window.close(); window.setSize(10, 10); window.close(); later = window.getClass()
          end</script></buttoncontrol></sheetdata></windowclass>)");
    CWindowInstance* window = WindowStack().OpenWindow("sheet", "", nullptr, false);
    ASSERT_NE(window, nullptr);
    // "w" keeps a script handle to the window after it closes, for the checks below.
    f.SetGlobal("w", window);
    CWindowControl* button = window->FindControl("shut");
    ASSERT_NE(button, nullptr);
    POINT inside{window->rect.left + 5, window->rect.top + 5};
    // The press and the release run inside one RouteInputMessage call, so the window closes while
    // that input is being handled.
    RouteInputMessage(
        [&]
        {
            button->OnMouseButton(513, 0, PackedPoint(inside.x, inside.y));
            button->OnMouseButton(514, 0, PackedPoint(inside.x, inside.y));
        });
    // The close from inside the handler took effect: no window is left on the stack.
    EXPECT_TRUE(WindowStack().Windows().empty());
    // select('#', ...) counts the values a call returns; the closed window answers getSize and
    // getClass with no values at all.
    ASSERT_EQ(f.Run("size = select('#', w.getSize()); cls = select('#', w.getClass())"), 0) << f.error;
    EXPECT_EQ(f.Global("size"), "0");
    EXPECT_EQ(f.Global("cls"), "0");
    // After the closed window is freed, close and share through the old handle still run without a
    // script error.
    WindowStack().DeleteClosedWindows();
    ASSERT_EQ(f.Run("w.close(); w.share()"), 0) << f.error;
}

TEST(WindowSharing, HostMakesRecordsOnlyWherePlayersMayWrite)
{
    CWindowStackFixture f;
    // "open" has no playercontrol. "sheet" has playercontrol and softclose, and its onClose opens
    // an "open" window.
    f.AddClasses(R"(
        <windowclass name="open"><placement><size width="100" height="100"/></placement><sheetdata/></windowclass>
        <windowclass name="sheet"><placement><size width="100" height="100"/></placement><playercontrol/>
          <softclose/><script>function onClose() Interface.openWindow("open", "") end</script>
          <sheetdata/></windowclass>)");
    // Two connected users; the requesting user owns the record "alices", and the other user owns
    // "bobs".
    dbtest::CRecordingSender sender;
    CNetUser* alice = dbtest::ConnectedUser("alice");
    CNetUser* bob = dbtest::ConnectedUser("bob");
    sender.loggedIn = {alice, bob};
    SetNetSender(&sender);
    CDataBaseNode* bobs = CampaignRoot().CreateChild("bobs", 0);
    bobs->SetOwner(bob, true);
    CDataBaseNode* alices = CampaignRoot().CreateChild("alices", 0);
    alices->SetOwner(alice, true);

    struct SCase
    {
        const char* what;
        CNetMessage message;
        bool windowOpened;
    };
    // Share requests (WINBQ), each with a class, a path and a size; only the last one names a
    // playercontrol class on a record that the requester owns.
    SCase cases[] = {
        {"a class without playercontrol", Message("WINBQ", {"open", "alices"}, {100, 100}), false},
        {"another player's record", Message("WINBQ", {"sheet", "bobs"}, {100, 100}), false},
        {"a new record under another player's node", Message("WINBQ", {"sheet", "bobs.x"}, {100, 100}),
         false},
        {"a new record under the campaign root", Message("WINBQ", {"sheet", "stray"}, {100, 100}), false},
        {"module data", Message("WINBQ", {"sheet", "alices@mod"}, {100, 100}), false},
        {"the player's own record", Message("WINBQ", {"sheet", "alices"}, {120, 110}), true},
    };
    for (SCase& c : cases)
    {
        sender.sent.clear();
        // Each request either opens one window on the host and sends something, or opens none and
        // sends nothing.
        ReceiveWindowShareRequest(c.message, alice);
        EXPECT_EQ(WindowStack().Windows().size(), c.windowOpened ? 1u : 0u) << c.what;
        EXPECT_EQ(sender.sent.empty(), !c.windowOpened) << c.what;
    }
    // The refused requests on new paths left no record behind.
    EXPECT_EQ(CampaignRoot().FindNode("bobs.x", false), nullptr);
    EXPECT_EQ(CampaignRoot().FindNode("stray", false), nullptr);
    ASSERT_FALSE(sender.sent.empty());
    // The accepted share is announced to all users as a WINCR for "sheet".
    EXPECT_EQ(sender.sent.back(), "all - WINCR sheet");

    // New records: only under a parent the player owns, owned by the player, and the host keeps
    // no window of its own for it (a soft-close class is closed too: its onClose runs).
    sender.sent.clear();
    // A WINCQ names a class and a parent path; an accepted request makes the new record as a child
    // of that parent.
    CNetMessage refused = Message("WINCQ", {"sheet", "bobs"}, {});
    ReceiveNewWindowRequest(refused, alice);
    // Refused: the parent "bobs" belongs to the other user.
    EXPECT_EQ(bobs->GetChildCount(), 0u);
    CNetMessage wrongClass = Message("WINCQ", {"open", "alices"}, {});
    ReceiveNewWindowRequest(wrongClass, alice);
    // Refused: "open" has no playercontrol, even under the requester's own node.
    EXPECT_EQ(alices->GetChildCount(), 0u);
    CNetMessage accepted = Message("WINCQ", {"sheet", "alices"}, {});
    ReceiveNewWindowRequest(accepted, alice);
    ASSERT_EQ(alices->GetChildCount(), 1u);
    CDataBaseNode* made = alices->Children().front().get();
    EXPECT_EQ(made->GetOwner(), alice);
    // The shared one from before, and the window its onClose opened.
    EXPECT_EQ(Order(), (std::vector<std::string>{"sheet", "open"}));
    // The new window is also sent to the requester alone, as a WINCR for "sheet" addressed to that
    // one user.
    bool toAlice = false;
    for (const std::string& line : sender.sent)
        toAlice = toAlice || line == "one alice WINCR sheet";
    EXPECT_TRUE(toAlice);
    SetNetSender(nullptr);
}

TEST(WindowSharing, ViewerListsAreBoundedAndFollowTheUsers)
{
    CWindowStackFixture f;
    // Every viewer change on the window runs onViewersChanged, which the script counts in changes.
    f.AddClasses(R"(<windowclass name="sheet"><placement><size width="100" height="100"/></placement>
        <script>changes = 0; function onInit() self.onViewersChanged = function() changes = changes + 1 end end</script>
        <sheetdata/></windowclass>)");
    CWindowInstance* window = WindowStack().OpenWindow("sheet", "", nullptr, false);
    ASSERT_NE(window, nullptr);
    CWindowStack& stack = WindowStack();
    // Adds 200 distinct viewers on the key "sheet:", which GetViewers reads for the window of
    // class "sheet" on an empty path. The list stops at kMaxViewersPerWindow, and adding user0
    // again adds nothing.
    for (int i = 0; i < 200; ++i)
        stack.SetViewer("sheet:", "user" + std::to_string(i), true);
    stack.SetViewer("sheet:", "user0", true);
    EXPECT_EQ(stack.GetViewers(*window).size(), CWindowStack::kMaxViewersPerWindow);
    // Ten thousand keys for one user on other windows leave this window's count unchanged.
    for (int i = 0; i < 10000; ++i)
        stack.SetViewer("other:" + std::to_string(i), "user0", true);
    // Removing user1 from this key, and then user2 from every key, each lowers the count by one;
    // this relies on both being among the viewers kept.
    stack.SetViewer("sheet:", "user1", false);
    EXPECT_EQ(stack.GetViewers(*window).size(), CWindowStack::kMaxViewersPerWindow - 1);
    stack.RemoveViewer("user2");
    f.SetGlobal("w", window);
    // The script sees the same list through getViewers: the limit less two.
    ASSERT_EQ(f.Run("viewers = #w.getViewers()"), 0) << f.error;
    EXPECT_EQ(f.Global("viewers"), std::to_string(CWindowStack::kMaxViewersPerWindow - 2));

    // user0's made-up keys stop at its own share: another player's real viewer still counts,
    // and when user0 leaves its keys go, windows open here or not.
    CWindowInstance* other = WindowStack().OpenWindow("sheet", "notes", nullptr, false);
    ASSERT_NE(other, nullptr);
    // A viewer set on the other window's own Key() counts there, even though user0 already holds
    // many keys.
    stack.SetViewer(other->Key(), "user9", true);
    EXPECT_EQ(stack.GetViewers(*other), std::vector<std::string>{"user9"});
    // Removing user0 drops all of its keys, so 100 new keys from other users still fit, and user8
    // joins after user9 in the order added.
    stack.RemoveViewer("user0");
    for (int i = 0; i < 100; ++i)
        stack.SetViewer("more:" + std::to_string(i), "user" + std::to_string(100 + i), true);
    stack.SetViewer(other->Key(), "user8", true);
    EXPECT_EQ(stack.GetViewers(*other), (std::vector<std::string>{"user9", "user8"}));
}

TEST(WindowSharing, SizesFromAPeerOrARulesetStayWithinTheExtentOfAWindow)
{
    CWindowStackFixture f;
    // A size of INT_MAX and a position at the int extremes, as a ruleset or a peer could send
    // them.
    f.AddClasses(R"(<windowclass name="huge"><placement><size width="2147483647" height="2147483647"/>
        <position x="2147483647" y="-2147483648"/></placement><sheetdata/></windowclass>)");
    CWindowInstance* window = WindowStack().OpenWindow("huge", "", nullptr, false);
    ASSERT_NE(window, nullptr);
    // INT_MAX added to a left of INT_MAX cannot fit in an int, and a negative size would put right
    // before left; each extent is expected to stay between 0 and kMaxExtent.
    const int sizes[][2] = {{INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}, {INT_MAX, -1}};
    for (const auto& size : sizes)
    {
        window->SetSize(size[0], size[1]);
        EXPECT_LE(window->rect.right - window->rect.left, CWindowClass::kMaxExtent);
        EXPECT_GE(window->rect.right - window->rect.left, 0);
        EXPECT_LE(window->rect.bottom - window->rect.top, CWindowClass::kMaxExtent);
        EXPECT_GE(window->rect.bottom - window->rect.top, 0);
    }
}

TEST(SubWindow, HostedWindowIsBuiltAtLayoutAndScrolls)
{
    CWindowStackFixture f;
    // "page" hosts an "inner" window 200 high in a 100 by 50 control and has activate. "hidden"
    // has no activate. "broken" names a class that does not exist.
    f.AddClasses(R"(
        <windowclass name="inner"><sheetdata>
          <genericcontrol name="tall"><bounds>0,0,50,200</bounds></genericcontrol></sheetdata></windowclass>
        <windowclass name="outer"><placement><size width="200" height="100"/><position x="10" y="20"/></placement>
          <sheetdata><subwindow name="page"><class>inner</class><bounds>0,0,100,50</bounds><activate/>
            <script>function onInstanceCreated() subwindow.setFrame("made") end</script></subwindow>
          <subwindow name="hidden"><class>inner</class><bounds>0,50,100,50</bounds></subwindow>
          <subwindow name="broken"><class>nothing</class><bounds>0,0,10,10</bounds></subwindow>
          </sheetdata></windowclass>)");
    CWindowInstance* outer = WindowStack().OpenWindow("outer", "", nullptr, false);
    ASSERT_NE(outer, nullptr);
    // A subwindow whose class does not exist is not made at all.
    EXPECT_EQ(outer->FindControl("broken"), nullptr);
    auto* page = dynamic_cast<CWindowContainerControl*>(outer->FindControl("page"));
    auto* hidden = dynamic_cast<CWindowContainerControl*>(outer->FindControl("hidden"));
    ASSERT_TRUE(page && hidden);
    // No frame was drawn: the hosted window exists from the layout.
    ASSERT_NE(page->HostedWindow(), nullptr);
    // Without activate, the hosted window is not built until the control is shown.
    EXPECT_EQ(hidden->HostedWindow(), nullptr);
    f.SetGlobal("w", outer);
    // onInstanceCreated ran when the hosted window was built and set the frame name to "made".
    ASSERT_EQ(f.Run("frame = w.page.subwindow.getFrame()"), 0) << f.error;
    EXPECT_EQ(f.Global("frame"), "made");
    CWindowInstance* hosted = page->HostedWindow();
    // The control sits at 0,0 in "outer", whose top is 20, so the hosted window starts at 20 and
    // is as tall as its 200-high content.
    EXPECT_EQ(hosted->rect.top, 20);
    EXPECT_EQ(hosted->rect.bottom - hosted->rect.top, 200);

    // One wheel step down moves the content up by 30.
    page->OnMouseWheel(-1, 0);
    EXPECT_EQ(hosted->rect.top, 20 - 30);
    // Ten more steps would reach 20 - 330 = -310, but scrolling stops when the hosted bottom meets
    // the control's bottom, at top 70 - 200 = -130.
    for (int i = 0; i < 10; ++i)
        page->OnMouseWheel(-1, 0);
    EXPECT_EQ(hosted->rect.bottom, 20 + 50); // its bottom meets the control's
    // Twenty steps up stop at the top, back at 20.
    page->OnMouseWheel(20, 0);
    EXPECT_EQ(hosted->rect.top, 20);
    // Move shifts the outer window by 5,5 and the hosted window follows it: its top goes from 20
    // to 25.
    outer->Move(5, 5);
    EXPECT_EQ(hosted->rect.top, 25);

    // Showing the hidden control builds its hosted window at the next layout.
    ASSERT_EQ(f.Run("w.hidden.setVisible(true)"), 0) << f.error;
    outer->LayoutIfPending();
    EXPECT_NE(hidden->HostedWindow(), nullptr);
}

namespace
{
// An editing control: what it holds while focused reaches its node when the focus leaves.
class CEditingControl : public CWindowControl, public IKeyboardFocusTarget
{
public:
    // Keeps the record node that the factory passes in; when that node is null, the control writes
    // nothing.
    CEditingControl(CControlWindow* window, CDataBaseNode* node) : CWindowControl(window), m_node(node) {}
    // Takes every key message and returns 1.
    int OnKeyMessage(uint32_t, uint32_t, uint32_t) override { return 1; }
    // On losing focus, writes 42 into a numeric "text" child of its node, creating the child with
    // type argument 1.
    void OnLoseFocus() override
    {
        if (m_node)
            if (CDataBaseNode* value = m_node->CreateChild("text", 1))
                value->GetValueAs<CNumberValue>()->Set(42);
    }

private:
    CDataBaseNode* m_node;
};
} // namespace

TEST(WindowInstance, ClosingKeepsAnEditUnderWay)
{
    CWindowStackFixture f;
    // The field's own maker comes back however the test ends: the tests after it use it.
    struct CBuiltInMakerBack
    {
        // The built-in maker is restored in a destructor, so an ASSERT that returns early still
        // puts it back.
        ~CBuiltInMakerBack()
        {
            CControlFactory::Instance().SetMaker("formattedtextfield",
                                                 CControlFactory::MakerOf<CFormattedTextControl>());
        }
    } makerBack;
    // Swaps in a maker for "formattedtextfield" that builds a CEditingControl, reads its name and
    // parameters from the definition, and adds it to the window with AddControl.
    CControlFactory::Instance().SetMaker(
        "formattedtextfield",
        [](CWindowInstance& window, CDataNode* definition, CDataBaseNode* node, int) -> CWindowControl*
        {
            auto* control = new CEditingControl(&window, node);
            control->ReadName(definition);
            control->ReadParameters(definition);
            window.AddControl(control);
            return control;
        });
    f.AddClasses(R"(<windowclass name="note"><placement><size width="100" height="100"/></placement>
        <sheetdata><formattedtextfield name="text"><bounds>0,0,50,50</bounds></formattedtextfield></sheetdata>
        </windowclass>)");
    CDataBaseNode* record = CampaignRoot().CreateChild("note1", 0);
    CWindowInstance* window = WindowStack().OpenWindow("note", "note1", nullptr, false);
    ASSERT_NE(window, nullptr);
    auto* editor = dynamic_cast<CEditingControl*>(window->FindControl("text"));
    ASSERT_NE(editor, nullptr);
    // The editor holds the focus when its window closes.
    KeyboardFocus().SetKeyboardFocus(editor);
    // Closing takes the focus away, and the write on focus loss lands in the record "note1" while
    // the window closes.
    window->Close(false, false, false);
    CDataBaseNode* text = record->GetChild("text");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetValueAs<CNumberValue>()->Get(), 42.0f);
    // The focus goes back to the fallback target and does not stay on the closed editor.
    EXPECT_EQ(KeyboardFocus().Holder(), KeyboardFocus().Fallback());
    WindowStack().DeleteClosedWindows();
}

class ModalVeil : public GlCoreTest
{
};

TEST_F(ModalVeil, IsDrawnOverEverythingBelowThePinnedWindow)
{
    // A 320 by 240 target. The desktop layer fills all of it with 0xFFFFFFFF, and the windows
    // layer draws the stack over it.
    Open(320, 240);
    CWindowStackFixture f;
    f.AddClasses(
        R"(<windowclass name="modal"><placement><size width="40" height="40"/><position x="200" y="150"/>
        </placement><sheetdata/></windowclass>)");
    CFrameLayers& layers = CFrameLayers::Instance();
    layers.Set(FrameLayer::Desktop, [](CGraphics& g) { g.DrawRect(0, 0, 320, 240, 0xFFFFFFFF, true); });
    layers.Set(FrameLayer::Windows, [](CGraphics& g) { WindowStack().Draw(g); });
    CWindowInstance* modal = WindowStack().OpenWindow("modal", "", nullptr, false);
    ASSERT_NE(modal, nullptr);
    CDXCore::Instance().Invalidate(nullptr);
    ASSERT_EQ(RenderFrame(), 1);
    // The point 10,10 lies outside the modal window at 200,150, so it shows the desktop: its low
    // 24 bits equal those of the fill.
    const uint32_t before = Pixel(10, 10);
    EXPECT_EQ(before & 0xFFFFFF, 0xFFFFFFu);

    // Pinning draws a veil over everything beneath the modal window; each of the pixel's three low
    // channels is expected within 3 of 128.
    WindowStack().SetModalWindow(modal);
    ASSERT_EQ(RenderFrame(), 1);
    const uint32_t veiled = Pixel(10, 10);
    for (int shift : {0, 8, 16})
    {
        const int channel = int((veiled >> shift) & 0xFF);
        EXPECT_NEAR(channel, 128, 3) << "channel at bit " << shift;
    }
    // Unpinning removes the veil, and the pixel returns to the fill.
    WindowStack().SetModalWindow(nullptr);
    ASSERT_EQ(RenderFrame(), 1);
    EXPECT_EQ(Pixel(10, 10) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(WindowSharing, PlayerShowsASharedWindowReportsItAndClosesItWithTheHost)
{
    CWindowStackFixture f;
    f.AddClasses(R"(<windowclass name="sheet"><placement><size width="100" height="100"/></placement>
        <script>function onClose() Interface.openWindow("closed", "") end</script><sheetdata/></windowclass>
        <windowclass name="closed"><placement><size width="10" height="10"/></placement><sheetdata/></windowclass>)");
    // Client mode, with a 1024 by 768 recording device and a sender that is not the host.
    ProgramMode = ModeClient;
    CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(1024, 768), 1024, 768);
    dbtest::CRecordingSender sender;
    sender.host = false;
    SetNetSender(&sender);
    CampaignRoot().CreateChild("hero", 0);

    CNetMessage create = Message("WINCR", {"sheet", "hero"}, {300, 200});
    // The WINCR carries a class, a path and the host's size, 300 by 200.
    ASSERT_TRUE(ReceiveWindowCreate(create));
    CWindowInstance* window = WindowStack().FindWindow("sheet", "hero");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->shared);
    // In the host's size, centred in the client area.
    EXPECT_EQ(Rect(window->rect), Rect(RECT{362, 284, 662, 484}));
    ASSERT_FALSE(sender.sent.empty());
    // On showing the window, the player tells the host that it views the key "sheet:hero".
    EXPECT_EQ(sender.sent.back(), "host - WINVQ sheet:hero");
    // A name no class has opens nothing.
    CNetMessage unknown = Message("WINCR", {"nothing", "hero"}, {300, 200});
    ReceiveWindowCreate(unknown);
    EXPECT_EQ(WindowStack().Windows().size(), 1u);

    CNetMessage close = Message("WINDQ", {"sheet", "hero"}, {});
    // WINDQ closes the window named by class and path; the close runs its onClose, which opens
    // "closed".
    ASSERT_TRUE(ReceiveWindowClose(close));
    EXPECT_EQ(WindowStack().FindWindow("sheet", "hero"), nullptr);
    EXPECT_EQ(Order(), (std::vector<std::string>{"closed"})); // its onClose ran
    // Opened and closed: the host hears both (the flag follows the key).
    std::vector<int> flags;
    // ReadString and ReadInt read each WINVQ from its start: first the key, then the flag.
    for (CNetMessage& message : sender.messages)
        if (message.CodeString() == "WINVQ" && std::string(message.ReadString()) == "sheet:hero")
            flags.push_back(message.ReadInt());
    // Flag 1 when the window opened, then flag 0 when it closed, in that order.
    EXPECT_EQ(flags, (std::vector<int>{1, 0}));
    SetNetSender(nullptr);
    WindowStack().CloseAll();
    CDXCore::Instance().ReleaseDevice();
}

// A player's program sends nothing the host would refuse: a window opened on a record the
// host does not have yet (the desk's story entry) makes it here alone, and a share asks for
// nothing but the player's own records (its console says why another's is not shared).
TEST(WindowSharing, APlayerSharesAndAnnouncesOnlyItsOwnRecords)
{
    // "sheet" is sharable and has playercontrol and a "name" string field, so opening it makes a
    // "name" child in its record.
    CWindowStackFixture f;
    f.AddClasses(R"(<windowclass name="sheet"><placement><size width="100" height="100"/></placement>
        <sharable/><playercontrol/><sheetdata><stringfield name="name"/></sheetdata></windowclass>)");
    ProgramMode = ModeClient;
    // The local user name decides which records count as this player's own.
    SetLocalUserName("alice");
    CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(1024, 768), 1024, 768);
    dbtest::CRecordingSender sender;
    sender.host = false;
    SetNetSender(&sender);
    CampaignRoot().CreateChild("hero", 0);
    CDataBaseNode* mine = CampaignRoot().CreateChild("mine", 0);
    mine->SetOwner(FindOrAddKnownUser("alice"), true);
    // Returns every line sent since the last call except the viewer reports (WINVQ), and empties
    // the sender's list of lines.
    auto sentExceptViewers = [&]
    {
        std::vector<std::string> sent;
        for (const std::string& line : sender.sent)
            if (line.find("WINVQ") == std::string::npos)
                sent.push_back(line);
        sender.sent.clear();
        return sent;
    };
    // Throws away anything sent during setup.
    sentExceptViewers();

    // "story.entry" does not exist yet; opening it creates the record and its "name" child here
    // and sends the host nothing except viewer reports.
    CWindowInstance* fresh = WindowStack().OpenWindow("sheet", "story.entry", nullptr, false);
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(CampaignRoot().FindNode("story.entry.name", false), nullptr);
    EXPECT_EQ(sentExceptViewers(), std::vector<std::string>{});
    CWindowInstance* hosts = WindowStack().OpenWindow("sheet", "hero", nullptr, false);
    ASSERT_NE(hosts, nullptr);
    dbtest::CLogLines log;
    // "hero" was created with no owner, so it is not this player's own and is not shared.
    hosts->Share(nullptr);
    EXPECT_EQ(sentExceptViewers(), std::vector<std::string>{});
    EXPECT_FALSE(hosts->shared);
    // The player's console says why nothing happened.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"Database Notice: The window \"sheet\" of \"hero\" is not "
                                                   "shared: the record is not this player's own"}));

    CWindowInstance* own = WindowStack().OpenWindow("sheet", "mine", nullptr, false);
    ASSERT_NE(own, nullptr);
    own->Share(nullptr);
    // Sharing its own record sends the record and its field as DATAR, then the WINBQ share
    // request, in that order.
    EXPECT_EQ(sentExceptViewers(), (std::vector<std::string>{"host - DATAR mine", "host - DATAR mine.name",
                                                             "host - WINBQ sheet"}));
    SetNetSender(nullptr);
    WindowStack().CloseAll();
    CDXCore::Instance().ReleaseDevice();
    SetLocalUserName("");
}

// The host's window may be larger than a player's desktop: it comes held to the desktop, its
// close button in reach, where it was placed or centred; a later size from the host the same.
TEST(WindowSharing, ASharedWindowFitsThePlayersDesktop)
{
    CWindowStackFixture f;
    // "map" is 520 by 440 at 340,90, with a minimum of 200 by 160; "sheet" is 300 by 500 and must
    // stay at least 300 by 480.
    f.AddClasses(R"(<windowclass name="map"><placement><size width="520" height="440"/><position x="340" y="90"/>
        </placement><sizelimits><minimum width="200" height="160"/><dynamic/></sizelimits><sheetdata/></windowclass>
        <windowclass name="sheet"><placement><size width="300" height="500"/></placement>
        <sizelimits><minimum width="300" height="480"/><dynamic/></sizelimits><sheetdata/></windowclass>)");
    ProgramMode = ModeClient;
    CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(1024, 768), 1024, 768);
    dbtest::CRecordingSender sender;
    sender.host = false;
    SetNetSender(&sender);
    CampaignRoot().CreateChild("mill", 0);
    CampaignRoot().CreateChild("hero", 0);
    struct Case
    {
        const char* code;
        const char* className;
        const char* path;
        int width, height;
        const char* rect;
    };
    // For "sheet", a width of 1500 is held to 1024 and a height of 400 is raised to the 480
    // minimum, then centred at (768 - 480) / 2 = 144, which ends at 624; the later height of 2000
    // is held to 768.
    const Case cases[] = {
        // At its place, as large as the host's: it runs off to the right and the bottom.
        {"WINCR", "map", "mill", 1200, 900, "0,0,1024,768"},
        {"WINSQ", "map", "mill", 600, 500, "0,0,600,500"},
        {"WINSQ", "map", "mill", 1000, 700, "0,0,1000,700"},
        // Centred, wider than the desktop and taller than it allows: the class's least height.
        {"WINCR", "sheet", "hero", 1500, 400, "0,144,1024,624"},
        {"WINSQ", "sheet", "hero", 400, 2000, "0,0,400,768"},
    };
    for (const Case& c : cases)
    {
        CNetMessage message = Message(c.code, {c.className, c.path}, {c.width, c.height});
        // A WINCR creates the window; a WINSQ resizes the window that is already open.
        if (std::string(c.code) == "WINCR")
            ASSERT_TRUE(ReceiveWindowCreate(message)) << c.className;
        else
            ASSERT_TRUE(ReceiveWindowSize(message)) << c.className;
        CWindowInstance* window = WindowStack().FindWindow(c.className, c.path);
        ASSERT_NE(window, nullptr) << c.className;
        EXPECT_EQ(Rect(window->rect), c.rect) << c.code << " " << c.className << " " << c.width << "x" << c.height;
    }
    // Moved by the player towards the edge, then given a larger size: it comes back in.
    CWindowInstance* map = WindowStack().FindWindow("map", "mill");
    // After the move, the left is 300, and 300 + 1000 passes 1024, so the resize pulls the left
    // back to 1024 - 1000 = 24. The top stays at 50 and ends at 750, inside 768.
    map->Move(300, 50);
    CNetMessage grown = Message("WINSQ", {"map", "mill"}, {1000, 700});
    ASSERT_TRUE(ReceiveWindowSize(grown));
    EXPECT_EQ(Rect(map->rect), "24,50,1024,750");
    SetNetSender(nullptr);
    WindowStack().CloseAll();
    CDXCore::Instance().ReleaseDevice();
}

// A record of a module that is not loaded: the module's script hears of it and may load it.
TEST(WindowStack, RecordOfAnUnloadedModuleAsksTheModuleScript)
{
    CWindowStackFixture f;
    f.AddClasses(kBoxes);
    // Records a module named "Bestiary" without loading it.
    ModuleManager().Record("Bestiary");
    ModuleManager().CreateFreshScriptObject();
    f.SetGlobal("Module", &ModuleManager());
    // Stands in for a handler's Module.activate: the module now has a part loaded.
    lua_register(f.state.L(), "markLoaded", [](lua_State*) -> int
                 {
                     ModuleManager().Find("Bestiary")->loadState = 1;
                     return 0;
                 });
    // The handler adds each module name it hears to asked, calls markLoaded when load is set, and
    // returns answer; open reports whether openWindow returned a window.
    ASSERT_EQ(f.Run("asked = {}; answer = false; load = false\n"
                    "Module.onUnloadedReference = function(name)\n"
                    "  table.insert(asked, name); if load then markLoaded() end; return answer end\n"
                    "function open(path) return Interface.openWindow('a', path) ~= nil end"),
              0)
        << f.error;
    // Returns "<opened> <count>", where count is how many times the handler has been asked so far.
    auto open = [&](const char* path)
    {
        EXPECT_EQ(f.Run(std::string("opened = open('") + path + "'); count = #asked"), 0) << f.error;
        return f.Global("opened") + " " + f.Global("count");
    };
    struct SCase
    {
        const char* what;
        const char* setup;
        const char* path;
        const char* result;
    };
    // In these cases, a window opens only when the handler both loaded the module and returned
    // true. A module that is already loaded, or a path with no module, asks nothing, so the count
    // stays. "Other" has no record, but it is asked all the same and opens nothing.
    const SCase cases[] = {
        {"the handler declines", "", "npc.rat@Bestiary", "false 1"},
        {"true without loading", "answer = true", "npc.rat@Bestiary", "false 2"},
        {"loads but answers false", "answer = false; load = true", "npc.rat@Bestiary", "false 3"},
        {"loads and answers true", "answer = true; load = true", "npc.rat@Bestiary", "true 4"},
        {"the module is loaded now", "", "npc.bat@Bestiary", "true 4"},
        {"a module without a record", "answer = true", "npc.rat@Other", "false 5"},
        {"no module in the path", "", "npc.rat", "true 5"},
    };
    for (const SCase& c : cases)
    {
        // loadState goes back to 0 before both loading cases, so the handler is asked again after
        // an earlier load.
        if (std::string(c.what) == "loads but answers false" || std::string(c.what) == "loads and answers true")
            ModuleManager().Find("Bestiary")->loadState = 0;
        ASSERT_EQ(f.Run(c.setup), 0) << f.error;
        EXPECT_EQ(open(c.path), c.result) << c.what;
    }
    ASSERT_EQ(f.Run("names = table.concat(asked, ',')"), 0);
    // Four asks for Bestiary and one for Other, in the order of the cases.
    EXPECT_EQ(f.Global("names"), "Bestiary,Bestiary,Bestiary,Bestiary,Other");
    // Releases the module script object and forgets the record, so "Bestiary" does not reach later
    // tests.
    ModuleManager().ReleaseScriptObject();
    ModuleManager().ForgetRecords();
}

// A class script's top-level code runs with the standard names and the packages in place, its
// nested base script's too; what a script defines itself stays its own.
TEST(WindowInstance, AClassScriptSeesTheStandardNamesFromItsFirstLine)
{
    CWindowStackFixture f;
    // The nested script runs first and sets base to "B". The outer script then formats 7 with
    // "%03d" as "007", so label is "007B".
    f.AddClasses(R"(<windowclass name="sheet"><placement><size width="200" height="100"/></placement>
        <script>local fmt = string.format
          label = fmt("%03d", 7) .. base
          function tostring(v) return "own" end
          found = Interface ~= nil
          <script>local upper = string.upper; base = upper("b")</script></script>
        <sheetdata/></windowclass>)");
    CWindowInstance* window = WindowStack().OpenWindow("sheet", "", nullptr, false);
    ASSERT_NE(window, nullptr);
    f.SetGlobal("w", window);
    // The class script's globals are read as fields of the window handle w.
    ASSERT_EQ(f.Run("label = w.label found = w.found own = w.tostring(1)"), 0) << f.error;
    EXPECT_EQ(f.Global("label"), "007B");
    EXPECT_EQ(f.Global("found"), "true");
    // The tostring the class defines stays on the window, so w.tostring(1) answers "own".
    EXPECT_EQ(f.Global("own"), "own");
}

// Lookups that find nothing answer one nil, which a script can store, compare and count.
TEST(WindowStack, LookupsThatFindNothingAnswerNil)
{
    CWindowStackFixture f;
    f.AddClasses(R"(<windowclass name="sheet"><placement><size width="200" height="100"/></placement>
        <sheetdata><portraitselectioncontrol name="face"><bounds>0,0,20,20</bounds></portraitselectioncontrol></sheetdata>
        </windowclass>)");
    CWindowInstance* window = WindowStack().OpenWindow("sheet", "", nullptr, false);
    ASSERT_NE(window, nullptr);
    f.SetGlobal("w", window);
    // Four lookups that find nothing: an unknown class, searched for and opened, an unknown
    // control tag, and a portrait control with no file.
    for (const char* call : {"Interface.findWindow('none', '')",
                             "Interface.openWindow('none', '')", "w.createControl('nosuchtag', 'x')",
                             "w.face.getFile()"})
    {
        // select('#', call) counts the values returned, and the extra parentheses keep only the
        // first, so exactly one nil is expected.
        ASSERT_EQ(f.Run(std::string("n = select('#', ") + call + ") v = tostring((" + call + "))"), 0)
            << call << ": " << f.error;
        EXPECT_EQ(f.Global("n"), "1") << call;
        EXPECT_EQ(f.Global("v"), "nil") << call;
    }
}

// A control script that does not compile is compiled, and reported, once per ruleset load: not
// again at every window that shows the control. A class script likewise.
TEST(WindowStack, AScriptThatDoesNotCompileIsReportedOnce)
{
    CWindowStackFixture f;
    f.AddClasses(R"(<windowclass name="sheet"><placement><size width="200" height="100"/></placement>
        <script>function onInit( broken class</script>
        <sheetdata><genericcontrol name="c"><bounds>0,0,20,20</bounds>
          <script>function onInit( broken control</script></genericcontrol></sheetdata></windowclass>)");
    // Opens, closes and frees a window of the same class three times.
    for (int i = 0; i < 3; ++i)
    {
        CWindowInstance* window = WindowStack().OpenWindow("sheet", "", nullptr, false);
        ASSERT_NE(window, nullptr);
        window->Close(false, true, true);
        WindowStack().DeleteClosedWindows();
    }
    // Each compile error text appears in the log exactly once across the three windows.
    EXPECT_EQ(f.state.log.Count("expected near 'control'"), 1u);
    EXPECT_EQ(f.state.log.Count("expected near 'class'"), 1u);
}
