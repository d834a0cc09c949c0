// The formatted-text control in a window: a received text replacing the tree under the
// cursor, edit mode only where the node may be written, sharing when edit mode ends or the
// window closes, links that open records, and scrolling.
#include "windows/FormattedTextControl.h"
#include "database/DataNode.h"
#include "desktop/DragDropToken.h"
#include "desktop/KeyboardFocus.h"
#include "desktop/MouseCursor.h"
#include "desktop/RadialMenu.h"
#include "platform/input/WindowMessages.h"
#include "render/Graphics.h"
#include "ruleset/AssetManager.h"
#include "tests/database/DataBaseTestSupport.h"
#include "tests/windows/FormattedTextFixtures.h"
#include "tests/windows/WindowStackFixtures.h"
#include "windows/WindowInstance.h"
#include "windows/WindowStack.h"

#include <algorithm>

using namespace qvtest;

namespace
{
// A 200 by 100 field with the font "plain", the link icon "link" and a placeholder text. The
// fixture registers both assets before any window opens.
const char* const kField = R"(<formattedtextfield name="story"><bounds>10,10,200,100</bounds>
    <font normal="plain" /><linkicon link="link" /><empty>Write here</empty></formattedtextfield>)";

struct CControlFixture : CWindowStackFixture
{
    CControlFixture()
    {
        TheAssetManager().Fonts().PutObject("plain", FixedFont(6, 10));
        auto icon = std::make_unique<CBitmap>();
        icon->Create(16, 16, false, false);
        TheAssetManager().Icons().PutObject("link", std::move(icon));
    }
    // Clears the net sender and the keyboard focus, which a test may have pointed at objects that
    // the test owns.
    ~CControlFixture()
    {
        SetNetSender(nullptr);
        KeyboardFocus().SetKeyboardFocus(nullptr);
    }
    // A window with the field on record "pc", its text read from content.
    CFormattedTextControl* Open(const std::string& content, const char* extraClass = "")
    {
        // Every call adds the "sheet" class with the field, followed by any extra classes the test
        // passes.
        AddClasses(std::string("<windowclass name=\"sheet\"><placement><size width=\"300\" height=\"200\"/>"
                               "</placement><sheetdata>") +
                   kField + "</sheetdata></windowclass>" + extraClass);
        record = CampaignRoot().CreateChild("pc", 0);
        // An empty content leaves the node untouched, so the control builds its default tree.
        CDataBaseNode* node = record->CreateChild("story", 4);
        if (!content.empty()) // else the control makes its default tree
            SetText(node, content);
        window = WindowStack().OpenWindow("sheet", "pc", nullptr, false);
        EXPECT_NE(window, nullptr);
        // Returns nullptr, after recording a failed expectation, when the window or the field is
        // missing.
        auto* control = window ? dynamic_cast<CFormattedTextControl*>(window->FindControl("story")) : nullptr;
        EXPECT_NE(control, nullptr);
        return control;
    }
    static void SetText(CDataBaseNode* node, const std::string& content)
    {
        // The content is wrapped in <v> so it parses as one element whose children are the text.
        std::string text = "<v>" + content + "</v>";
        std::unique_ptr<CDataNode> element(ParseXmlText(text.c_str(), "test", nullptr));
        node->GetValueAs<CFormattedTextValue>()->ReadFromElement(*element, nullptr);
    }
    // The node's serialized content, which the tests compare exactly, including the trailing space
    // each run carries.
    std::string Written() const
    {
        return record->GetChild("story")->GetValueAs<CFormattedTextValue>()->SerializeContent();
    }
    // Draws the control once on a 640 by 480 graphics, between BeginSprites and EndSprites.
    void Draw(CFormattedTextControl& control)
    {
        CGraphics graphics(640, 480);
        graphics.BeginSprites();
        control.Draw(graphics, nullptr);
        graphics.EndSprites();
    }
    // Turns a point relative to the control into a packed screen point, as mouse messages carry
    // it.
    static intptr_t At(CFormattedTextControl& control, int x, int y)
    {
        POINT origin = control.GetScreenPosition();
        return qv::PackPoint(origin.x + x, origin.y + y);
    }
    // Each byte is sent as a character message. The cast keeps bytes above 127 from becoming
    // negative codes.
    static void Type(CFormattedTextControl& control, const std::string& text)
    {
        for (char c : text)
            control.OnKeyMessage(qv::kWmChar, static_cast<unsigned char>(c), 0);
    }
    SRecordingDevice device;
    CDataBaseNode* record = nullptr;
    CWindowInstance* window = nullptr;
};

// Checks only the command in the given slot of the menu.
bool HasCommand(const CRadialMenu& menu, int slot, int command)
{
    return menu.Command(slot) == command;
}
} // namespace

TEST(FormattedTextControl, AReceivedTextReplacingTheTreeDropsTheCursorAndTheDrawList)
{
    CControlFixture f;
    CFormattedTextControl* control = f.Open("<p>first text</p><p>second</p>");
    ASSERT_NE(control, nullptr);
    control->OnMenuCommand(CFormattedTextControl::CommandEditMode);
    ASSERT_TRUE(control->InEditMode());
    f.Draw(*control);
    // The click at 13,25 falls on the second paragraph after "se", so typing x gives "sexcond".
    control->OnMouseButton(qv::kWmLButtonDown, 0, CControlFixture::At(*control, 13, 25));
    CControlFixture::Type(*control, "x");
    f.Draw(*control);
    EXPECT_EQ(f.Written(), "<p>first text </p>\n<p>sexcond </p>\n");
    // A network update replaces the whole tree (the runs under the cursor are freed).
    CFormattedTextValue* value = f.record->GetChild("story")->GetValueAs<CFormattedTextValue>();
    std::string chunk = std::string(1, '\1') + "<p>other</p>" + std::string(1, '\0');
    // The whole tree is replaced under the control. The later typing and drawing must work on the
    // new tree, and the y lands at the start of "other".
    ASSERT_TRUE(
        value->ApplyPayloadFrom(nullptr, reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size()));
    f.Draw(*control);
    CControlFixture::Type(*control, "y");
    control->OnKeyMessage(qv::kWmKeyDown, qv::kVkDown, 0);
    f.Draw(*control);
    EXPECT_EQ(f.Written(), "<p>yother </p>\n");
}

TEST(FormattedTextControl, EditModeOnlyWhereTheNodeMayBeWritten)
{
    {
        CControlFixture f;
        CFormattedTextControl* control = f.Open("");
        ASSERT_NE(control, nullptr);
        // A static node cannot be written. The menu lacks the edit mode command in slot 4, a click
        // does not enter edit mode, and the menu command is ignored.
        f.record->GetChild("story")->SetStatic(true);
        std::unique_ptr<CRadialMenu> menu = control->BuildRadialMenu();
        EXPECT_FALSE(HasCommand(*menu, 4, CFormattedTextControl::CommandEditMode));
        control->OnMouseButton(qv::kWmLButtonDown, 0, CControlFixture::At(*control, 5, 5));
        EXPECT_FALSE(control->InEditMode()) << "a click into an empty text the user may not write";
        control->OnMenuCommand(CFormattedTextControl::CommandEditMode);
        EXPECT_FALSE(control->InEditMode());
    }
    {
        CControlFixture f;
        CFormattedTextControl* control = f.Open("");
        ASSERT_NE(control, nullptr);
        std::unique_ptr<CRadialMenu> menu = control->BuildRadialMenu();
        EXPECT_TRUE(HasCommand(*menu, 4, CFormattedTextControl::CommandEditMode));
        EXPECT_EQ(menu->Label(4), "Enter Edit Mode");
        // On a writable node, a click into the empty text enters edit mode. Once in edit mode,
        // slot 4 reads "Exit Edit Mode", and submenu 3 offers the paragraph command in slot 2.
        control->OnMouseButton(qv::kWmLButtonDown, 0, CControlFixture::At(*control, 5, 5));
        EXPECT_TRUE(control->InEditMode());
        CControlFixture::Type(*control, "Hello");
        EXPECT_EQ(f.Written(), "<p>Hello</p>\n");
        menu = control->BuildRadialMenu();
        EXPECT_EQ(menu->Label(4), "Exit Edit Mode");
        ASSERT_NE(menu->SubMenu(3), nullptr);
        EXPECT_EQ(menu->SubMenu(3)->Command(2), CFormattedTextControl::CommandParagraph);
    }
}

TEST(FormattedTextControl, LeavingEditModeOrClosingTheWindowSharesTheText)
{
    // Runs once leaving edit mode through the menu and once closing the window. Both must send the
    // text to alice exactly once.
    for (bool closeWindow : {false, true})
    {
        CControlFixture f;
        dbtest::CRecordingSender sender;
        SetNetSender(&sender);
        CFormattedTextControl* control = f.Open("<p>old</p>");
        ASSERT_NE(control, nullptr);
        dbtest::ConnectedUser("alice");
        // alice must hold the record for the change to be sent to her.
        f.record->AddHolder("alice", false, true);
        control->OnMenuCommand(CFormattedTextControl::CommandEditMode);
        CControlFixture::Type(*control, "new ");
        // The sent list is cleared so that only what the final step sends is checked.
        sender.sent.clear();
        if (closeWindow)
            f.window->Close(false, false, false);
        else
            control->OnMenuCommand(CFormattedTextControl::CommandEditMode);
        EXPECT_EQ(sender.sent, (std::vector<std::string>{"one alice DATAR pc.story"})) << closeWindow;
        EXPECT_EQ(f.Written(), "<p>new old </p>\n");
        // A closed window lasts until it is deleted, so each pass deletes it before its fixture
        // ends.
        WindowStack().DeleteClosedWindows();
    }
}

TEST(FormattedTextControl, ALinkIconOpensItsRecord)
{
    CControlFixture f;
    CFormattedTextControl* control = f.Open(
        R"(<linklist><link class="target" recordname="npc.a">Alpha</link></linklist>)",
        R"(<windowclass name="target"><placement><size width="100" height="100"/></placement><sheetdata/></windowclass>)");
    ASSERT_NE(control, nullptr);
    f.Draw(*control);
    // Releasing on the link's text opens nothing. Only releasing on its icon at 15,5 opens the
    // "target" window on npc.a.
    control->OnMouseButton(qv::kWmLButtonUp, 0, CControlFixture::At(*control, 60, 5)); // the text
    EXPECT_EQ(WindowStack().FindWindow("target", "npc.a"), nullptr);
    control->OnMouseButton(qv::kWmLButtonUp, 0, CControlFixture::At(*control, 15, 5)); // the icon
    EXPECT_NE(WindowStack().FindWindow("target", "npc.a"), nullptr);
}

TEST(FormattedTextControl, WheelAndKeysScrollWithinTheText)
{
    CControlFixture f;
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "<p>line</p>"; // 20 paragraphs of 20 pixels: 400 high in a control 100 high
    CFormattedTextControl* control = f.Open(text);
    ASSERT_NE(control, nullptr);
    f.Draw(*control);
    // Twenty lines of 20 pixels give 400. With a control 100 high, the lowest offset is -(400 -
    // 100) = -300.
    EXPECT_EQ(control->ContentHeight(), 400);
    EXPECT_EQ(control->OnMouseWheel(1, 0), kMouseNotHandled) << "already at the top";
    for (int i = 0; i < 20; ++i)
        control->OnMouseWheel(-1, 0);
    // Twenty wheel steps reach the end, and the offset is clamped at -300.
    EXPECT_EQ(control->ScrollOffset(), -300) << "the wheel stops with the end at the bottom";
    control->ScrollBy(0, -40);
    EXPECT_EQ(control->ScrollOffset(), -300) << "nothing once the end is inside";
    control->OnKeyMessage(qv::kWmKeyDown, qv::kVkHome, 0);
    EXPECT_EQ(control->ScrollOffset(), 0);
    // Home returns to the top at 0. Page down from 0 then moves the offset to -60.
    control->OnKeyMessage(qv::kWmKeyDown, qv::kVkNext, 0);
    EXPECT_EQ(control->ScrollOffset(), -60);
}

TEST(FormattedTextControl, DragsCarryAFramesTextOrALinkAndDropsRetargetLinks)
{
    CControlFixture f;
    CFormattedTextControl* control =
        f.Open(R"(<frame><frameid>Bob</frameid>Hello there</frame>)"
               R"(<linklist><link class="target" recordname="npc.a">Alpha</link></linklist>)");
    ASSERT_NE(control, nullptr);
    f.Draw(*control);
    // The host drags a chat frame's text, its speaker as the description.
    control->OnDrag(qv::kWmMouseMove, qv::kMkLButton, CControlFixture::At(*control, 60, 10),
                    CControlFixture::At(*control, 80, 20));
    // Dragging inside the frame carries its text as a string, with the frame's id, Bob, as the
    // description.
    CDragDropToken* data = MouseCursor().GetDragData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->SelectType("string"));
    ASSERT_NE(data->GetStringData(), nullptr);
    EXPECT_EQ(*data->GetStringData(), "Hello there ");
    EXPECT_EQ(data->GetDescription(), "Bob");
    MouseCursor().ClearDragData();

    // A link is dragged by its icon: 9-25 across, 31-47 down (the frame ends at 34).
    control->OnDrag(qv::kWmMouseMove, qv::kMkLButton, CControlFixture::At(*control, 15, 40),
                    CControlFixture::At(*control, 80, 80));
    // Dragging the link's icon, below the frame, carries a shortcut whose record is npc.a.
    data = MouseCursor().GetDragData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->SelectType("shortcut"));
    ASSERT_NE(data->GetShortcutData(), nullptr);
    EXPECT_EQ(data->GetShortcutData()->second, "npc.a");
    MouseCursor().ClearDragData();

    // A shortcut dropped on the icon retargets the link only in edit mode.
    CDragDropToken token;
    // Outside edit mode, the drop on the icon is handled, but the link keeps npc.a.
    token.SetType("shortcut");
    token.SetShortcutData("other", "npc.b");
    EXPECT_TRUE(
        IsMouseHandled(control->OnDrop(qv::kWmLButtonUp, 0, CControlFixture::At(*control, 15, 40), &token)));
    EXPECT_NE(f.Written().find("recordname=\"npc.a\""), std::string::npos);
    control->OnMenuCommand(CFormattedTextControl::CommandEditMode);
    // In edit mode, a shortcut dropped on the icon or on the link's text replaces both the class
    // and the record name of the link.
    control->OnDrop(qv::kWmLButtonUp, 0, CControlFixture::At(*control, 15, 40), &token);
    EXPECT_NE(f.Written().find("<link class=\"other\" recordname=\"npc.b\">"), std::string::npos)
        << f.Written();
    // Dropped on the link's text (a run inside the link) it retargets the link too.
    token.SetShortcutData("third", "npc.c");
    control->OnDrop(qv::kWmLButtonUp, 0, CControlFixture::At(*control, 40, 40), &token);
    EXPECT_NE(f.Written().find("<link class=\"third\" recordname=\"npc.c\">"), std::string::npos)
        << f.Written();
}

// Edit mode entered on a scrolled text keeps the view where it was, with the cursor on its first
// line; typing below the bottom edge scrolls in the same frame that shows the new line.
TEST(FormattedTextControl, EditModeKeepsTheViewAndTheCursorInSight)
{
    // Scrolling 200 pixels puts line10 at the top, since 200 / 20 = 10. Entering edit mode must
    // place the cursor there and keep that offset after the next draw.
    CControlFixture f;
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += "<p>line" + std::to_string(i) + "</p>"; // 20 lines of 20 pixels
    CFormattedTextControl* control = f.Open(text);
    ASSERT_NE(control, nullptr);
    f.Draw(*control);
    ASSERT_EQ(control->ContentHeight(), 400);
    control->ScrollBy(0, -200);
    ASSERT_EQ(control->ScrollOffset(), -200);
    f.Draw(*control);
    ASSERT_EQ(control->ScrollOffset(), -200);
    control->OnMenuCommand(CFormattedTextControl::CommandEditMode);
    ASSERT_TRUE(control->Layout().cursorRun);
    EXPECT_EQ(control->Layout().cursorRun->text, "line10 ") << control->ScrollOffset();
    f.Draw(*control);
    EXPECT_EQ(control->ScrollOffset(), -200);
    ASSERT_TRUE(control->Layout().cursorRun);
    EXPECT_EQ(control->Layout().cursorRun->text, "line10 ");

    // The cursor on the last visible line, then Enter until its line lies below the control:
    // each drawn frame already shows it inside.
    for (int i = 0; i < 4; ++i)
        control->OnKeyMessage(qv::kWmKeyDown, qv::kVkDown, 0), f.Draw(*control);
    // The device is the recording device from the fixture, so its calls from each frame can be
    // inspected.
    auto& recorder = static_cast<qv::gfx::RecordingDevice&>(*CDXCore::Instance().Device());
    const POINT origin = control->GetScreenPosition();
    // Four downs move the cursor from line10 to line14, the last of the five visible lines. Each
    // Enter then pushes the cursor's line lower, and the frame drawn right after must already have
    // scrolled it into view.
    for (int i = 0; i < 3; ++i)
    {
        control->OnKeyMessage(qv::kWmChar, 13, 0);
        // Calls are cleared before each draw so that only that frame's draws are counted.
        recorder.ClearCalls();
        f.Draw(*control);
        // The only untextured draw of plain paragraphs is the cursor's line.
        const auto lines = recorder.ColourDraws();
        // Every vertex of the cursor's line must lie within the control's 100-pixel height, with
        // one pixel of slack at each edge.
        ASSERT_EQ(lines.size(), 1u) << "the cursor is drawn in the frame after Enter " << i;
        for (const auto& vertex : lines[0])
        {
            EXPECT_GE(vertex.y, float(origin.y) - 1) << i;
            EXPECT_LE(vertex.y, float(origin.y + 100) + 1) << i;
        }
    }
}
