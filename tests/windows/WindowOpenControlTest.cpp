// Window links: what they open, their targets, and what a clear or a drop may change.
#include "database/WindowReferenceValue.h"
#include "desktop/DragDropToken.h"
#include "desktop/MouseCursor.h"
#include "platform/input/WindowMessages.h"
#include "tests/windows/WindowStackFixtures.h"
#include "windows/WindowOpenControl.h"

#include <string>

using namespace qvtest;

namespace
{
// Builds a "sheet" window on a new "pc" record that also has a "sibling" child. The sheet holds
// "open", a class-bound opener at 0,0 with closetoggle, and "link", a field at 30,0 that accepts
// drops; both are 20 by 20.
struct CLinkFixture : CWindowStackFixture
{
    CLinkFixture()
    {
        AddClasses(R"(<windowclass name="page"><placement><size width="100" height="80"/></placement>
            <sheetdata/></windowclass>
            <windowclass name="sheet"><placement><size width="200" height="100"/></placement><sheetdata>
            <windowreferencecontrol name="open"><bounds>0,0,20,20</bounds><class>page</class><closetoggle/>
            </windowreferencecontrol>
            <windowreferencefield name="link"><bounds>30,0,20,20</bounds><allowdrop/></windowreferencefield>
            </sheetdata></windowclass>)");
        // The record is created before the sheet opens, so the sheet binds to it.
        record = CampaignRoot().CreateChild("pc", 0);
        record->CreateChild("sibling", 0);
        window = WindowStack().OpenWindow("sheet", "pc", nullptr, false);
    }
    // Returns null when the sheet did not open or the named control is not a CWindowOpenControl;
    // every caller asserts on the result.
    CWindowOpenControl* Control(const char* name)
    {
        return window ? dynamic_cast<CWindowOpenControl*>(window->FindControl(name)) : nullptr;
    }
    // Sends the given down message, then the up message, both at point 1,1 with no key flags.
    void Click(CWindowOpenControl& control, uint32_t down, uint32_t up)
    {
        control.OnMouseButton(down, 0, qv::PackPoint(1, 1));
        control.OnMouseButton(up, 0, qv::PackPoint(1, 1));
    }
    // There is no check here: this relies on the field having made a "link" child under the
    // record.
    CWindowReferenceValue& Link() { return *record->GetChild("link")->GetValueAs<CWindowReferenceValue>(); }

    CDataBaseNode* record = nullptr;
    CWindowInstance* window = nullptr;
};
} // namespace

TEST(WindowOpenControl, AClassLinkOpensTheWindowsRecordAndTogglesIt)
{
    CLinkFixture f;
    CWindowOpenControl* open = f.Control("open");
    ASSERT_NE(open, nullptr);
    // The opener names only the class "page", and the click opens the page on the sheet's own
    // record, "pc".
    f.Click(*open, qv::kWmLButtonDown, qv::kWmLButtonUp);
    CWindowInstance* page = WindowStack().FindWindowByNode("page", f.record);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(WindowStack().GetTopWindow(), page);
    EXPECT_FALSE(page->minimized);
    f.Click(*open, qv::kWmLButtonDown, qv::kWmLButtonUp);
    EXPECT_TRUE(page->minimized) << "close toggle on the top window";
    f.Click(*open, qv::kWmLButtonDown, qv::kWmLButtonUp);
    EXPECT_FALSE(page->minimized);
    // Two windows, the sheet and one page: all three clicks reused the same page and never opened
    // a second one.
    EXPECT_EQ(WindowStack().Windows().size(), 2u);
}

TEST(WindowOpenControl, ARelativeRecordNameResolvesFromTheLinksNode)
{
    CLinkFixture f;
    CWindowOpenControl* link = f.Control("link");
    ASSERT_NE(link, nullptr);
    // Read from the field's node "pc.link", "..sibling" is expected to name "pc.sibling", and the
    // click then opens the page on that node.
    f.Link().Set("page", "..sibling");
    EXPECT_EQ(link->GetTarget().path, "pc.sibling");
    EXPECT_EQ(link->GetTargetDatabaseNode(), f.record->GetChild("sibling"));
    f.Click(*link, qv::kWmLButtonDown, qv::kWmLButtonUp);
    CWindowInstance* page = WindowStack().FindWindow("page", "pc.sibling");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->Node(), f.record->GetChild("sibling"));
}

TEST(WindowOpenControl, ClearAndDropChangeOnlyWritableLinks)
{
    // Runs the same steps twice, once with the link node writable and once marked static; each
    // pass builds a fresh fixture.
    for (bool writable : {true, false})
    {
        SCOPED_TRACE(writable ? "writable" : "not writable here");
        CLinkFixture f;
        CWindowOpenControl* link = f.Control("link");
        ASSERT_NE(link, nullptr);
        f.Link().Set("page", "pc.sibling");
        f.record->GetChild("link")->SetStatic(!writable);

        // A middle click clears the link only when its node is writable: the class becomes "", and
        // otherwise stays "page".
        f.Click(*link, qv::kWmMButtonDown, qv::kWmMButtonUp);
        EXPECT_EQ(f.Link().GetClass(), writable ? "" : "page");

        CDragDropToken token;
        token.SetType("shortcut");
        token.SetShortcutData("sheet", "pc");
        // The drop point 31,1 lies inside the field's bounds of 30,0,20,20. A refused drop returns
        // kMouseNotHandled and leaves the class and the path as they were.
        MouseResult result = link->OnDrop(qv::kWmLButtonUp, 0, qv::PackPoint(31, 1), &token);
        EXPECT_EQ(result, writable ? kMouseHandled : kMouseNotHandled);
        EXPECT_EQ(f.Link().GetClass(), writable ? "sheet" : "page");
        EXPECT_EQ(f.Link().GetRecordName(), writable ? "pc" : "pc.sibling");
        // The node is made writable again before this pass's fixture is destroyed.
        f.record->GetChild("link")->SetStatic(false);
    }
}

TEST(WindowOpenControl, AnEmptyBoundLinkStartsNoDrag)
{
    CLinkFixture f;
    CWindowOpenControl* link = f.Control("link");
    ASSERT_NE(link, nullptr);
    // No class has been set yet, so the bound link counts as empty.
    EXPECT_TRUE(link->IsEmptyBoundLink());
    // A move with the left button held, from 31,1 to 60,40, starts a drag only when the link holds
    // something.
    link->OnDrag(qv::kWmMouseMove, qv::kMkLButton, qv::PackPoint(31, 1), qv::PackPoint(60, 40));
    EXPECT_EQ(MouseCursor().GetDragData(), nullptr);
    f.Link().Set("page", "pc.sibling");
    link->OnDrag(qv::kWmMouseMove, qv::kMkLButton, qv::PackPoint(31, 1), qv::PackPoint(60, 40));
    ASSERT_NE(MouseCursor().GetDragData(), nullptr);
    const auto* shortcut = MouseCursor().GetDragData()->GetShortcutData();
    ASSERT_NE(shortcut, nullptr);
    EXPECT_EQ(shortcut->first, "page");
    EXPECT_EQ(shortcut->second, "pc.sibling");
    // The drag data sits on the shared mouse cursor, so it is cleared here and later tests do not
    // see it.
    MouseCursor().SetDragData(nullptr);
}
