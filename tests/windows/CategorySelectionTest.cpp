// The category tabs over a window list: selecting, adding, deleting, restyling and reordering
// groups, drops on tabs, and the settings element.
#include "database/DataBaseManager.h"
#include "desktop/DragDropToken.h"
#include "desktop/MouseCursor.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "tests/windows/WindowStackFixtures.h"
#include "windows/CategorySelectionControl.h"
#include "windows/CategorySelectionSettings.h"
#include "windows/ControlPicture.h"
#include "windows/WindowListControl.h"

#include <string>
#include <vector>

using namespace qvtest;

namespace
{
// Three base icons and two decals, every tab 40 wide; a notebook window with tabs over a list
// of notes under "notes".
struct CTabsFixture : CWindowStackFixture
{
    CTabsFixture()
    {
        CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(1024, 768), 1024, 768);
        std::unique_ptr<CDataNode> settings(ParseXmlText(
            "<categoryselectionsettings><baseicon normal='b0' selected='b0s'/><baseicon normal='b1'/>"
            "<baseicon normal='b2'/><decalicon name='d0'/><decalicon>d1</decalicon>"
            "<iconposition normal='1,2' selected='3,4'/><iconposition "
            "normal='9,9'/></categoryselectionsettings>",
            "test.xml", nullptr));
        CCategorySelectionSettings::Instance().Load(*settings);
        for (const char* name : {"b0", "b0s", "b1", "b2", "d0", "d1"})
        {
            auto bitmap = std::make_unique<CBitmap>();
            bitmap->Create(40, 20, false, false);
            TheAssetManager().Icons().PutObject(name, std::move(bitmap));
        }
        AddClasses(R"(<windowclass name="note"><placement><size width="100" height="20"/></placement>
            <sheetdata/></windowclass>
            <windowclass name="notebook"><placement><size width="300" height="200"/></placement><sheetdata>
            <categoryselectioncontrol name="tabs"><bounds>0,0,300,20</bounds><targetcontrol>list</targetcontrol>
            </categoryselectioncontrol>
            <windowlist name="list"><bounds>0,20,300,180</bounds><class>note</class><datasource>notes</datasource>
            <allowcreate/></windowlist></sheetdata></windowclass>)");
        notes = CampaignRoot().FindOrCreateNode("notes", false, 0);
    }
    ~CTabsFixture()
    {
        CCategorySelectionSettings::Instance().Reset();
        WindowStack().CloseAll();
        WindowStack().DeleteClosedWindows();
        TheAssetManager().Clear();
        CDXCore::Instance().ReleaseDevice();
    }
    void Open()
    {
        window = WindowStack().OpenWindow("notebook", "", nullptr, false);
        ASSERT_NE(window, nullptr);
        tabs = dynamic_cast<CCategorySelectionControl*>(window->FindControl("tabs"));
        list = dynamic_cast<CWindowListControl*>(window->FindControl("list"));
        ASSERT_NE(tabs, nullptr);
        ASSERT_NE(list, nullptr);
        tabs->Bind();
    }
    // The desktop point in the middle of tab i (tabs are 40 wide from the control's left).
    intptr_t Tab(int i) const { return PackedPoint(window->rect.left + 40 * i + 20, window->rect.top + 10); }
    CDataBaseNode* Note(const std::string& name, const CNodeCategory& category)
    {
        CDataBaseNode* note = notes->CreateChild(name, 0);
        note->SetCategory(category);
        return note;
    }
    std::string Groups() const
    {
        std::string out;
        for (const CNodeCategory& c : notes->GetCategories())
            out += (out.empty() ? "" : " ") + (c.GetName().empty() ? std::string() : c.GetName() + ":") +
                   std::to_string(c.GetBaseIcon()) + "/" + std::to_string(c.GetDecalIcon());
        return out;
    }
    std::string Shown()
    {
        list->ApplyPending();
        std::string out;
        for (CWindowInstance* w : list->ShownWindows())
            out += (out.empty() ? "" : " ") + w->Node()->GetName();
        return out;
    }
    void Menu(int command, int tab)
    {
        const POINT at = UnpackPoint(Tab(tab));
        MouseCursor().SetPointerPosition(at.x, at.y);
        std::unique_ptr<CRadialMenu> menu = tabs->BuildRadialMenu();
        tabs->OnMenuCommand(command);
    }

    CDataBaseNode* notes = nullptr;
    CWindowInstance* window = nullptr;
    CCategorySelectionControl* tabs = nullptr;
    CWindowListControl* list = nullptr;
};

const CNodeCategory kRed("Red", "", 0, 0), kGreen("Green", "", 1, 0), kBlue("Blue", "", 2, 0);
} // namespace

TEST(CategorySelection, TheSettingsElementReplacesTheLists)
{
    CTabsFixture f;
    CCategorySelectionSettings& settings = CCategorySelectionSettings::Instance();
    EXPECT_EQ(settings.baseIcons.size(), 3u);
    EXPECT_EQ(settings.baseIcons[0].selectedName, "b0s");
    EXPECT_EQ(settings.decalIcons[1].name, "d1");
    EXPECT_EQ(settings.normalDecal.x, 1);
    EXPECT_EQ(settings.selectedDecal.y, 4) << "only the first iconposition counts";
    std::unique_ptr<CDataNode> second(ParseXmlText(
        "<categoryselectionsettings><baseicon normal='x'/></categoryselectionsettings>", "t", nullptr));
    settings.Load(*second);
    EXPECT_EQ(settings.baseIcons.size(), 1u);
    EXPECT_EQ(settings.decalIcons.size(), 0u);
}

TEST(CategorySelection, ClickingATabShowsItsGroupAndNewRecordsFallIntoIt)
{
    CTabsFixture f;
    f.Note("a", kRed);
    f.Note("b", kGreen);
    f.Note("c", kRed);
    f.Open();
    EXPECT_EQ(f.Groups(), "Red:0/0 Green:1/0");
    EXPECT_EQ(f.Shown(), "a c") << "the first group is shown at first";
    EXPECT_EQ(f.tabs->OnMouseButton(qv::kWmLButtonDown, 0, f.Tab(1)), 1);
    EXPECT_EQ(f.Shown(), "b");
    f.list->OnMenuCommand(CWindowListControl::kCommandCreate);
    EXPECT_EQ(f.Shown(), "b id-00001");
    EXPECT_EQ(f.notes->GetChild("id-00001")->GetCategory(), kGreen);
}

TEST(CategorySelection, AddDeleteAndCycleGroups)
{
    {
        CTabsFixture f;
        f.Note("a", kRed);
        f.Note("b", kGreen);
        f.Open();
        // Add: the first free combination, decal 0 first; at most 3 x 2 groups.
        for (int i = 0; i < 6; ++i)
            f.Menu(CCategorySelectionControl::kCommandAdd, 0);
        EXPECT_EQ(f.Groups(), "Red:0/0 Green:1/0 2/0 0/1 1/1 2/1");
        // Cycle style of the first: base 1 and 2 are taken with decal 0... every other taken.
        f.Menu(CCategorySelectionControl::kCommandCycleStyle, 0);
        EXPECT_EQ(f.Groups(), "Red:0/0 Green:1/0 2/0 0/1 1/1 2/1") << "every other style taken";
        // Delete the first group: its record moves to the next one.
        f.Menu(CCategorySelectionControl::kCommandDelete, 0);
        EXPECT_EQ(f.Groups(), "Green:1/0 2/0 0/1 1/1 2/1");
        EXPECT_EQ(f.notes->GetChild("a")->GetCategory(), kGreen);
        // Cycle icon of the third tab (base 0, decal 1): decal 0 with base 0 is free now.
        f.Menu(CCategorySelectionControl::kCommandCycleIcon, 2);
        EXPECT_EQ(f.Groups(), "Green:1/0 2/0 0/0 1/1 2/1");
    }
    {
        CTabsFixture g;
        g.Note("only", kRed);
        g.Open();
        g.Menu(CCategorySelectionControl::kCommandDelete, 0);
        EXPECT_EQ(g.Groups(), "Red:0/0") << "the only group stays";
    }
}

TEST(CategorySelection, DraggingATabReordersTheGroups)
{
    // from, to, expected order of groups R G B
    const struct
    {
        int from, to;
        const char* expected;
    } cases[] = {
        {0, 2, "Green:1/0 Blue:2/0 Red:0/0"},
        {2, 0, "Blue:2/0 Red:0/0 Green:1/0"},
        {1, 1, "Red:0/0 Green:1/0 Blue:2/0"},
    };
    for (const auto& c : cases)
    {
        CTabsFixture f;
        f.Note("r", kRed);
        f.Note("g", kGreen);
        f.Note("b", kBlue);
        f.Open();
        f.tabs->OnDrag(qv::kWmMouseMove, qv::kMkLButton, f.Tab(c.from), f.Tab(c.to));
        f.tabs->OnDrag(qv::kWmLButtonUp, 0, f.Tab(c.from), f.Tab(c.to));
        EXPECT_EQ(f.Groups(), c.expected) << c.from << "->" << c.to;
    }
}

TEST(CategorySelection, TheDraggedGroupIsFoundAgainAfterEachMove)
{
    // Mend: the dragged group is held by value. The list is replaced at each move, so a
    // pointer into it would be left dangling by the first move.
    CTabsFixture f;
    f.Note("r", kRed);
    f.Note("g", kGreen);
    f.Note("b", kBlue);
    f.Open();
    f.tabs->OnDrag(qv::kWmMouseMove, qv::kMkLButton, f.Tab(0), f.Tab(1));
    EXPECT_EQ(f.Groups(), "Green:1/0 Red:0/0 Blue:2/0");
    // Red is now the second tab; the pointer passes over Blue next.
    f.tabs->OnDrag(qv::kWmMouseMove, qv::kMkLButton, f.Tab(0), f.Tab(2));
    EXPECT_EQ(f.Groups(), "Green:1/0 Blue:2/0 Red:0/0");
    // A group renamed during the drag is looked up as it is now; a vanished one moves nothing.
    f.list->ReplaceCategory(kGreen, CNodeCategory("Leaves", "", 1, 0), false);
    f.tabs->OnDrag(qv::kWmMouseMove, qv::kMkLButton, f.Tab(0), f.Tab(0));
    EXPECT_EQ(f.Groups(), "Red:0/0 Leaves:1/0 Blue:2/0");
    f.tabs->OnDrag(qv::kWmLButtonUp, 0, f.Tab(0), f.Tab(0));
}

TEST(CategorySelection, DropsOnATab)
{
    CTabsFixture f;
    CDataBaseNode* a = f.Note("a", kRed);
    f.Note("b", kGreen);
    f.Open();
    // A record's link moves the record into the group.
    CDragDropToken link;
    link.SetType("shortcut");
    link.SetShortcutData("note", "notes.a");
    link.SetDatabaseNode(a);
    EXPECT_EQ(f.tabs->OnDrop(qv::kWmLButtonUp, 0, f.Tab(1), &link), 1);
    EXPECT_EQ(a->GetCategory(), kGreen);
    EXPECT_EQ(f.Shown(), "") << "the red group is shown and now empty";
    // A text renames the group; its records keep showing.
    f.tabs->OnMouseButton(qv::kWmLButtonDown, 0, f.Tab(1));
    EXPECT_EQ(f.Shown(), "a b");
    CDragDropToken text;
    text.SetType("string");
    text.SetStringData("Plants");
    EXPECT_EQ(f.tabs->OnDrop(qv::kWmLButtonUp, 0, f.Tab(1), &text), 1);
    EXPECT_EQ(f.Groups(), "Red:0/0 Plants:1/0");
    EXPECT_EQ(f.Shown(), "a b");
    EXPECT_EQ(f.tabs->OnDrop(qv::kWmLButtonUp, 0,
                             PackedPoint(f.window->rect.left + 250, f.window->rect.top + 5), &text),
              0)
        << "no tab under the point";
}
