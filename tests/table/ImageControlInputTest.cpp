// The map control's input through the real routing: its radial menu per state, the grid set by
// dragging a square, strokes under the drawing lock on the host and on a player, expanding the
// drawing, shortcuts clicked, dragged, dropped and deleted, and windows and records that go
// while a stroke, a grid square or a shortcut is being dragged (the sanitizers check).
#include "database/DataBaseManager.h"
#include "database/DataFileContext.h"
#include "database/StringValue.h"
#include "desktop/DragDropToken.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/gfx/Image.h"
#include "render/Graphics.h"
#include "ruleset/TokenPrototype.h"
#include "table/ImageControl.h"
#include "table/ImageMessages.h"
#include "table/ImageValue.h"
#include "table/LayerSnapshots.h"
#include "table/InkLine.h"
#include "table/PolygonFill.h"
#include "table/PointerInstance.h"
#include "table/TokenFloater.h"
#include "table/TokenInstance.h"
#include "tests/gfx/TestPictures.h"
#include "tests/support/TestSupport.h"
#include "tests/table/ImageFixtures.h"
#include "tests/windows/LifetimeFixtures.h"
#include "windows/DesktopDrop.h"
#include "table/LayerFileReader.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>

using namespace qvtest;

namespace
{
constexpr int kWindowX = 50, kWindowY = 50;

const char* const kIcons[] = {"send",          "layers",      "goto",         "maskeditoff", "maskedit",
                              "mask",          "deletemask",  "gridoff",      "grid",        "shortcutsoff",
                              "shortcutson",   "lockdrawing", "unlockdrawing", "eraselayer",  "stopedit",
                              "erasestroke",   "expanddrawing", "pointer",    "pin",         "menuback"};

struct CInputFixture : CLifetimeFixture
{
    CInputFixture()
    {
        RegisterImageMessages();
        CImageControl::RegisterMaker();
        SetDataBaseValueMaker(NodeTypeImage, &CImageValue::Make);
        CDataFileContext context;
        context.campaignFolder = "Camp";
        context.sessionCachePath = data.Path() + "cache/Camp/campaign.dat";
        SetDataFileContext(context);
        SetLocalUserName("");
        qv::CreateFolders(data.Path() + "campaigns/Camp/images");
        for (const char* icon : kIcons)
            PutIcon(icon);
        recorder.users.push_back(dbtest::ConnectedUser("ann"));
        SetNetSender(&recorder);
    }
    ~CInputFixture()
    {
        ResetInput();
        WindowStack().CloseAll();
        WindowStack().DeleteClosedWindows();
        for (CDataBaseNode* child : TopLevelNodes())
            child->Delete();
        // What the maps handed to the workers is done before the test's folder goes.
        CLayerFileReader::Instance().Finish();
        CLayerFileWriter::Instance().Finish();
        SetNetSender(nullptr);
        SetLocalUserName("");
        ProgramMode = ModeHost;
        SetDataFileContext(CDataFileContext());
        SetDataBaseValueMaker(NodeTypeImage, nullptr);
    }
    // The picture of the map record, width x height, before its window opens.
    void GivePicture(int width, int height)
    {
        ASSERT_TRUE(qv::gfx::SaveImagePng(
            MakePicture(width, height, [](int x, int y) { return Argb(255, x & 255, y & 255, 90); }),
            data.Path() + "campaigns/Camp/images/map.png"));
        CDataBaseNode* node = CampaignRoot().FindOrCreateNode("map1.image", false, NodeTypeImage);
        ASSERT_NE(node, nullptr);
        node->GetValueAs<CImageValue>()->SetFileNames("images/map.png", nullptr, nullptr);
    }
    // The map window with its control at (10, 10) of the window; children and script go into
    // the control's element.
    CImageControl* Open(const std::string& children, int width = 200, int height = 200,
                        const std::string& script = "")
    {
        AddClasses(R"(<windowclass name="map"><placement><size width="500" height="500"/><position x=")" +
                   std::to_string(kWindowX) + R"(" y=")" + std::to_string(kWindowY) +
                   R"("/></placement><sheetdata><imagecontrol name="image"><bounds>10,10,)" + std::to_string(width) +
                   "," + std::to_string(height) + "</bounds>" + children +
                   (script.empty() ? "" : "<script>" + script + "</script>") +
                   R"(</imagecontrol></sheetdata></windowclass>
            <windowclass name="note"><placement><size width="100" height="80"/><position x="700" y="50"/></placement>
              <sheetdata/></windowclass>)");
        if (!CampaignRoot().FindNode("map1", false))
            CampaignRoot().CreateChild("map1", 0);
        window = WindowStack().OpenWindow("map", "map1", nullptr, false);
        // A large map shows once its picture is read: the tests wait for it.
        CLayerFileReader::Instance().Finish();
        control = window ? dynamic_cast<CImageControl*>(window->FindControl("image")) : nullptr;
        if (control)
        {
            SetGlobal("image", control);
            image = control->GetImage();
        }
        return control;
    }
    // The open map shared with the players, on bob's program, in drawing mode.
    void DrawAsPlayerBob()
    {
        window->shared = true;
        ProgramMode = ModeClient;
        recorder.host = false;
        SetLocalUserName("bob");
        control->OnMenuCommand(11);
    }
    // A screen point of the control.
    POINT At(int x, int y) const
    {
        const POINT corner = control->CWindowControl::GetScreenPosition();
        return POINT{corner.x + x, corner.y + y};
    }
    void DragIn(POINT from, POINT to)
    {
        const POINT a = At(from.x, from.y), b = At(to.x, to.y);
        Drag(a.x, a.y, b.x, b.y);
    }
    // The orc's picture of a size, registered; nullptr when it cannot be made.
    static CTokenPrototype* AddOrc(int width, int height)
    {
        CBitmap picture;
        auto prototype = std::make_unique<CTokenPrototype>("tokens/shared/orc.png", 0, std::string(),
                                                           "tokens/shared", "tokens/shared/orc.png");
        if (!picture.Create(width, height, false, false) || !prototype->CopyBitmapFrom(picture))
            return nullptr;
        return RegisterTokenPrototype(TheAssetManager().TokenPictures(), std::move(prototype));
    }
    std::vector<std::string> Codes(const char* to) const
    {
        std::vector<std::string> out;
        for (const auto& s : recorder.sent)
            if (s.to == to)
                out.push_back(s.Code());
        return out;
    }

    ScopedDataFolder data;
    imagetest::CFrameRecorder recorder;
    CWindowInstance* window = nullptr;
    CImageControl* control = nullptr;
    CImageValue* image = nullptr;
};

std::string IconName(const CBitmap* icon)
{
    for (const char* name : kIcons)
        if (icon && icon == TheAssetManager().Icons().FindObject<CBitmap>(name))
            return name;
    for (const char* name : {"menuhub", "delete", "edit"})
        if (icon && icon == TheAssetManager().Icons().FindObject<CBitmap>(name))
            return name;
    return icon ? "?" : "-";
}

// One level of a menu: "slot:command label/icon" per item, sub-menus with their back slot and
// items in brackets.
std::string Describe(const CRadialMenu& menu, const IMouseTarget* owner, bool top)
{
    std::string out;
    for (int slot = 0; slot < CRadialMenu::kSlots; ++slot)
    {
        const CRadialMenu* sub = menu.SubMenu(slot);
        // At the top only the control's own rows: the window's stay out of the table.
        if (top && !(menu.Owner(slot) == owner && menu.Command(slot) != 0) &&
            !(sub && (slot == 3 || slot == 4 || slot == 7)))
            continue;
        if (!sub && menu.Command(slot) == 0)
            continue;
        if (!out.empty())
            out += "; ";
        out += std::to_string(slot) + ":";
        if (sub)
            out += menu.Label(slot) + "/" + IconName(menu.Icon(slot)) + "<" + std::to_string(sub->BackSlot()) +
                   ">[" + Describe(*sub, owner, false) + "]";
        else
            out += std::to_string(menu.Command(slot)) + " " + menu.Label(slot) + "/" + IconName(menu.Icon(slot));
    }
    return out;
}

// The strokes one sent, as the host reads them.
std::vector<ImageStroke> StrokesIn(const std::vector<imagetest::CFrameRecorder::Sent>& frames)
{
    std::vector<ImageStroke> out;
    for (const auto& sent : frames)
    {
        CNetMessage message = sent.message;
        message.SetReadPosition(0);
        message.ReadString();
        ImageStroke stroke;
        if (stroke.Read(message))
            out.push_back(std::move(stroke));
    }
    return out;
}

// A drawing as the host has it after the changes, in the order the host took them.
class CHostDrawing
{
public:
    CHostDrawing(int width, int height)
    {
        EXPECT_TRUE(m_layer.Create(width, height, false, true));
        m_layer.ClearPixels();
    }
    void Apply(const ImageStroke& stroke)
    {
        if (stroke.kind == StrokeFreehand)
            for (size_t i = 0; i + 1 < stroke.points.size(); ++i)
                DrawInkSegment(m_layer, stroke.points[i].x, stroke.points[i].y, stroke.points[i + 1].x,
                               stroke.points[i + 1].y, stroke.values[i]);
        else if (stroke.mode == StrokeErase && m_layer.Lock(nullptr))
        {
            FillPolygon(stroke.points, m_layer.GetWidth(), m_layer.GetHeight(),
                        [&](int y, int left, int right)
                        {
                            for (int x = left; x < right; ++x)
                                m_layer.SetAlpha(x, y, 0);
                        });
            m_layer.Unlock();
        }
    }
    void Clear() { m_layer.ClearPixels(); }
    // The drawing becomes the snapshot a player merges (a grey picture).
    void Merge(const std::string& png)
    {
        CBitmap snapshot;
        ASSERT_TRUE(snapshot.CreateMaskFromMemory(png.data(), png.size(), 0));
        ASSERT_TRUE(m_layer.Lock(nullptr) && snapshot.Lock(nullptr));
        for (int y = 0; y < m_layer.GetHeight(); ++y)
            for (int x = 0; x < m_layer.GetWidth(); ++x)
                m_layer.SetAlpha(x, y, snapshot.GetAlpha(x, y));
        snapshot.Unlock();
        m_layer.Unlock();
    }
    // The snapshot the host would send of it.
    std::string Png()
    {
        const std::vector<uint8_t> alphas = imagetest::Alphas(&m_layer);
        const int width = m_layer.GetWidth();
        std::optional<std::string> png = qv::gfx::EncodeImagePng(qvtest::MakePicture(
            width, m_layer.GetHeight(),
            [&](int x, int y)
            {
                const int a = alphas[size_t(y) * size_t(width) + size_t(x)];
                return qvtest::Argb(255, a, a, a);
            }));
        return png ? *png : std::string();
    }
    // The pixels whose ink differs from the drawing's (no drawing: no ink).
    int Differing(CBitmap* drawing)
    {
        const std::vector<uint8_t> want = imagetest::Alphas(&m_layer);
        std::vector<uint8_t> got = imagetest::Alphas(drawing);
        if (!drawing)
            got.assign(want.size(), 0);
        if (got.size() != want.size())
            return -1;
        int differing = 0;
        for (size_t i = 0; i < want.size(); ++i)
            differing += got[i] != want[i];
        return differing;
    }

private:
    CBitmap m_layer;
};

const char* const kExpand = "1:Expand drawing/expanddrawing<5>[0:40 Expand up/expanddrawing; 2:41 Expand "
                            "right/expanddrawing; 4:42 Expand down/expanddrawing; 6:43 Expand left/expanddrawing]";
// The pointer layer's row while nothing is edited (the test ruleset draws only "pointer").
const char* const kPointers = "; 7:Pointers/pointer<3>[0:1001 Draw Arrow/pointer; 5:1004 Draw Cone/-; 6:1003 Draw "
                              "Circle/-; 7:1002 Draw Square/-]";
} // namespace

TEST(ImageControlInput, TheMenuOffersWhatTheStateAllows)
{
    struct Case
    {
        const char* what;
        int picture; // side of a square picture, 0 for a blank drawing
        const char* shortcutIcon;
        std::function<void(CInputFixture&)> setup;
        std::string expected;
    };
    const std::string hostBlank = std::string("3:Layers/layers<7>[4:15 Set Grid/grid]; 4:Drawing/edit<0>[") + kExpand +
                                  "; 2:20 Lock Drawing Layer/lockdrawing; 4:11 Enter Drawing Mode/edit]; 5:10 Preload Image/send" +
                                  kPointers;
    const Case cases[] = {
        {"the host on a blank drawing", 0, nullptr, [](CInputFixture&) {}, hostBlank},
        {"a player on a blank drawing", 0, nullptr, [](CInputFixture&) { ProgramMode = ModeClient; },
         std::string("4:Drawing/edit<0>[4:11 Enter Drawing Mode/edit]") + kPointers},
        {"a player drawing", 0, nullptr,
         [](CInputFixture& f)
         {
             ProgramMode = ModeClient;
             f.control->OnMenuCommand(11);
         },
         "4:Drawing/edit<0>[4:11 Exit Drawing Mode/stopedit; 6:21 Erase/erasestroke]"},
        {"the host on a picture larger than the control", 400, nullptr, [](CInputFixture&) {},
         std::string("3:Layers/layers<7>[1:19 Navigator/goto; 3:13 Enable Mask/mask; 4:15 Set "
                     "Grid/grid]; 4:Drawing/edit<0>[2:20 Lock Drawing Layer/lockdrawing; 4:11 Enter Drawing "
                     "Mode/edit]; 5:10 Preload Image/send") +
             kPointers},
        {"the host on a picture as large as the control", 200, nullptr, [](CInputFixture&) {},
         std::string("3:Layers/layers<7>[3:13 Enable Mask/mask; 4:15 Set Grid/grid]; "
                     "4:Drawing/edit<0>[2:20 Lock Drawing Layer/lockdrawing; 4:11 Enter Drawing Mode/edit]; 5:10 "
                     "Preload Image/send") +
             kPointers},
        {"the host revealing the mask, with a grid and shortcuts shown", 400, "pin",
         [](CInputFixture& f)
         {
             f.control->OnMenuCommand(13);
             f.control->OnMenuCommand(18);
             f.image->SetGrid(32, 0, 0);
         },
         "3:Layers/layers<7>[1:19 Navigator/goto; 2:17 Exit Mask Mode/maskeditoff; "
         "3:14 Delete Mask/deletemask; 4:15 Grid Off/gridoff; 5:18 Disable Shortcuts/shortcutsoff]; "
         "4:Drawing/edit<0>[2:20 Lock Drawing Layer/lockdrawing; 4:11 Enter Drawing Mode/edit]; 5:10 Preload Image/send"},
        {"the host with a mask it does not edit and shortcuts hidden", 400, "pin",
         [](CInputFixture& f)
         {
             f.control->OnMenuCommand(13);
             f.control->OnMenuCommand(17);
         },
         std::string("3:Layers/layers<7>[1:19 Navigator/goto; 2:17 Enter Mask Mode/maskedit; "
                     "3:14 Delete Mask/deletemask; 4:15 Set Grid/grid; 5:18 Enable Shortcuts/shortcutson]; "
                     "4:Drawing/edit<0>[2:20 Lock Drawing Layer/lockdrawing; 4:11 Enter Drawing Mode/edit]; 5:10 "
                     "Preload Image/send") +
             kPointers},
        {"the host drawing on ink it keeps locked", 0, nullptr,
         [](CInputFixture& f)
         {
             f.control->OnMenuCommand(11);
             f.control->OnMenuCommand(20);
             f.image->CreateDrawing();
         },
         std::string("3:Layers/layers<7>[4:15 Set Grid/grid]; 4:Drawing/edit<0>[") + kExpand +
             "; 2:20 Unlock Drawing Layer/unlockdrawing; 4:11 Exit Drawing Mode/stopedit; 5:12 Clear "
             "Drawing/eraselayer; 6:21 Erase/erasestroke]; 5:10 Preload Image/send"},
        {"the host erasing", 0, nullptr,
         [](CInputFixture& f)
         {
             f.control->OnMenuCommand(11);
             f.control->OnMenuCommand(21);
         },
         std::string("3:Layers/layers<7>[4:15 Set Grid/grid]; 4:Drawing/edit<0>[") + kExpand +
             "; 2:20 Lock Drawing Layer/lockdrawing; 4:11 Exit Drawing Mode/stopedit; 6:21 Draw/edit]; 5:10 Preload Image/send"},
        {"over a shortcut while shortcuts are shown", 0, "pin",
         [](CInputFixture& f)
         {
             f.control->OnMenuCommand(18);
             f.image->AddShortcut(ShortcutRecord{20, 20, "note", "notes.n1"});
         },
         "0:30 Delete Shortcut/delete"},
        {"over a hidden shortcut", 0, "pin",
         [](CInputFixture& f) { f.image->AddShortcut(ShortcutRecord{20, 20, "note", "notes.n1"}); },
         std::string("3:Layers/layers<7>[4:15 Set Grid/grid; 5:18 Enable Shortcuts/shortcutson]; 4:Drawing/edit<0>[") +
             kExpand + "; 2:20 Lock Drawing Layer/lockdrawing; 4:11 Enter Drawing Mode/edit]; 5:10 Preload Image/send" +
             kPointers},
        {"over a hidden shortcut with Ctrl held", 0, "pin",
         [](CInputFixture& f)
         {
             f.image->AddShortcut(ShortcutRecord{20, 20, "note", "notes.n1"});
             qv::InputState().SetDown(qv::kVkControl, true);
         },
         "0:30 Delete Shortcut/delete"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CInputFixture f;
        if (c.picture)
            f.GivePicture(c.picture, c.picture);
        std::string children = c.shortcutIcon ? std::string("<shortcut icon=\"") + c.shortcutIcon + "\"/>" : "";
        ASSERT_NE(f.Open(children), nullptr);
        c.setup(f);
        const POINT over = f.At(25, 25); // over the shortcut at (20, 20) when there is one
        MouseCursor().SetPointerPosition(over.x, over.y);
        std::unique_ptr<CRadialMenu> menu = f.control->BuildRadialMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(Describe(*menu, f.control, true), c.expected);
        qv::InputState().SetDown(qv::kVkControl, false);
        ProgramMode = ModeHost;
    }
}

// A map whose picture is still being read (the hourglass) offers no "Expand drawing": only a drawing
// without a picture grows, and growing it while its layers are read would wait for them.
TEST(ImageControlInput, AMapStillBeingReadOffersNoExpandOfItsDrawing)
{
    CInputFixture f;
    f.GivePicture(1024, 768);
    ASSERT_NE(f.Open(""), nullptr);
    f.window->Close(false, true, false);
    f.Frame();
    CLayerFileReader::Instance().HoldReading(true);
    f.window = WindowStack().OpenWindow("map", "map1", nullptr, false);
    ASSERT_NE(f.window, nullptr);
    f.control = dynamic_cast<CImageControl*>(f.window->FindControl("image"));
    ASSERT_NE(f.control, nullptr);
    ASSERT_TRUE(f.control->GetImage()->IsLoading());
    const POINT over = f.At(25, 25);
    MouseCursor().SetPointerPosition(over.x, over.y);
    std::unique_ptr<CRadialMenu> menu = f.control->BuildRadialMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Describe(*menu, f.control, true).find("Expand"), std::string::npos);
    CLayerFileReader::Instance().HoldReading(false);
    CLayerFileReader::Instance().Finish();
}

TEST(ImageControlInput, DeleteShortcutRemovesTheOneUnderTheMenu)
{
    CInputFixture f;
    ASSERT_NE(f.Open("<shortcut icon=\"pin\"/>"), nullptr);
    f.control->OnMenuCommand(18);
    f.image->AddShortcut(ShortcutRecord{20, 20, "note", "notes.n1"});
    f.image->AddShortcut(ShortcutRecord{100, 100, "note", "notes.n2"});
    const POINT over = f.At(105, 105);
    f.ChooseFromMenu(over.x, over.y, {0});
    ASSERT_EQ(f.image->Shortcuts().size(), 1u);
    EXPECT_EQ(f.image->Shortcuts()[0].recordName, "notes.n1");
}

TEST(ImageControlInput, DraggingASquareSetsTheGrid)
{
    struct Case
    {
        const char* what;
        int viewX, viewY;
        float zoom;
        POINT from, to;
        int size, offsetX, offsetY;
    };
    const Case cases[] = {
        {"leftwards and down at factor 1", 0, 0, 1.0f, {100, 100}, {60, 130}, 40, 20, 20},
        {"rightwards at factor 2 with the view moved", -100, -50, 2.0f, {100, 100}, {140, 110}, 20, 0, 15},
        {"upwards", 0, 0, 1.0f, {150, 150}, {155, 60}, 90, 60, 60},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CInputFixture f;
        ASSERT_NE(f.Open(R"(<drawing defaultsize="600,600"/>)", 300, 300), nullptr);
        f.image->SetZoom(int(c.zoom * 100), c.zoom);
        f.image->SetViewpoint(c.viewX, c.viewY);
        f.control->OnMenuCommand(15);
        EXPECT_TRUE(f.control->SettingGrid());
        EXPECT_EQ(MouseCursor().CurrentCursor(), 164);
        f.DragIn(c.from, c.to);
        EXPECT_FALSE(f.control->SettingGrid());
        EXPECT_EQ(f.image->GetGridSize(), c.size);
        EXPECT_EQ(f.image->GetGridOffsetX(), c.offsetX);
        EXPECT_EQ(f.image->GetGridOffsetY(), c.offsetY);
        // The grid is in what the control shows.
        EXPECT_GT(imagetest::AlphaAt(f.image->GetComposite(), c.offsetX + c.size, 5), 0);
        // "Grid Off" takes it away again.
        f.control->OnMenuCommand(15);
        EXPECT_EQ(f.image->GetGridSize(), 0);
    }
}

TEST(ImageControlInput, AFreehandStrokeKeepsItsFirst4000Points)
{
    CInputFixture f;
    ASSERT_NE(f.Open(R"(<drawing defaultsize="300,300"/>)", 300, 300), nullptr);
    f.control->OnMenuCommand(11);
    const POINT start = f.At(10, 10);
    f.Move(start.x - 5, start.y);
    f.Move(start.x, start.y);
    EXPECT_EQ(MouseCursor().CurrentCursor(), 163); // over the control while drawing
    f.Press(start.x, start.y);
    // The first move starts the drag; 3999 more zigzag within the top band, then more far
    // below it.
    for (int i = 1; i <= 4000; ++i)
    {
        const POINT p = f.At(20 + (i * 7) % 200, 10 + (i % 2) * 30);
        f.Move(p.x, p.y, qv::kMkLButton);
    }
    EXPECT_EQ(f.control->StrokePoints().size(), 4000u);
    for (int i = 0; i < 50; ++i)
    {
        const POINT p = f.At(20 + i * 4, 250);
        f.Move(p.x, p.y, qv::kMkLButton);
    }
    EXPECT_EQ(f.control->StrokePoints().size(), 4000u);
    const POINT end = f.At(220, 250);
    f.Release(end.x, end.y);
    EXPECT_FALSE(f.control->InStroke());
    CBitmap* drawing = f.image->GetDrawing();
    ASSERT_NE(drawing, nullptr);
    int inked = 0;
    for (int x = 20; x < 220; x += 3)
        inked += imagetest::AlphaAt(drawing, x, 25) > 0 ? 1 : 0;
    EXPECT_GT(inked, 10);
    for (int x = 20; x < 220; x += 3)
        EXPECT_EQ(imagetest::AlphaAt(drawing, x, 250), 0) << x;
}

TEST(ImageControlInput, TheHostKeepsTheDrawingLockOnlyWhileItsMenuSaysSo)
{
    CInputFixture f;
    ASSERT_NE(f.Open(R"(<drawing defaultsize="300,300"/>)", 300, 300), nullptr);
    f.control->OnMenuCommand(11);
    auto stroke = [&](int y, bool& lockedDuring)
    {
        const POINT a = f.At(20, y), b = f.At(120, y);
        f.Move(a.x, a.y);
        f.Press(a.x, a.y);
        f.Move(a.x + 30, a.y, qv::kMkLButton);
        lockedDuring = f.image->IsDrawingLocked();
        f.Move(b.x, b.y, qv::kMkLButton);
        f.Release(b.x, b.y);
    };
    struct Step
    {
        const char* what;
        bool choose; // "Lock/Unlock Drawing Layer" first
        bool lockedAfter;
    };
    const Step steps[] = {
        {"a stroke takes and gives back the lock", false, false},
        {"after Lock Drawing Layer the lock stays", true, true},
        {"a second stroke keeps it too", false, true},
        {"after Unlock Drawing Layer strokes give it back", true, false},
        {"and again", false, false},
    };
    int y = 20;
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        if (s.choose)
            f.control->OnMenuCommand(20);
        bool during = false;
        stroke(y, during);
        EXPECT_TRUE(during);
        EXPECT_EQ(f.image->IsDrawingLocked(), s.lockedAfter);
        EXPECT_GT(imagetest::AlphaAt(f.image->GetDrawing(), 70, y), 0);
        y += 30;
    }
}

// "Unlock Drawing Layer" from the menu while a player holds the lock frees the layer at the
// first click and tells everyone; the player goes behind another who waits, not behind a free
// lock.
TEST(ImageControlInput, TheHostsUnlockTakesAPlayersLockAtTheFirstClick)
{
    CInputFixture f;
    ASSERT_NE(f.Open(R"(<drawing defaultsize="300,300"/>)", 300, 300), nullptr);
    CNetUser* ann = f.recorder.users.front();
    CNetUser* bob = dbtest::ConnectedUser("bob");
    CNetUser* cat = dbtest::ConnectedUser("cat");
    f.recorder.users.push_back(bob);
    CDataBaseNode* node = f.image->GetNode();
    ASSERT_NE(node, nullptr);
    node->AddHolder("ann", false, true);
    node->AddHolder("bob", false, true);
    f.image->HandleLockRequest(ann, true);
    ASSERT_TRUE(f.image->IsDrawingLocked());
    ASSERT_EQ(f.image->GetLockHolder(), "ann");
    f.recorder.sent.clear();
    const POINT over = f.At(100, 100);
    f.ChooseFromMenu(over.x, over.y, {4, 2}); // Drawing, then "Unlock Drawing Layer"
    EXPECT_FALSE(f.image->IsDrawingLocked());
    EXPECT_FALSE(f.image->HostKeepsLock());
    ASSERT_EQ(f.recorder.Of("IMGNR").size(), 2u); // ann and bob hear that nobody holds it
    EXPECT_EQ(imagetest::PayloadOf(f.recorder.Of("IMGNR")[0].message), imagetest::Text("map1.image") + imagetest::Text("") + std::string(1, '\0'));
    f.recorder.users.push_back(cat);
    node->AddHolder("cat", false, true);
    f.image->HandleLockRequest(bob, true);
    f.image->HandleLockRequest(ann, true);
    f.image->HandleLockRequest(cat, true);
    EXPECT_EQ(f.image->GetLockHolder(), "bob");
    f.recorder.sent.clear();
    f.image->HandleLockRequest(bob, false);
    EXPECT_EQ(f.image->LockOfferedTo(), "cat");
    f.image->HandleLockRequest(cat, true);
    f.image->HandleLockRequest(cat, false);
    EXPECT_EQ(f.image->LockOfferedTo(), "ann");
}

// Bob draws while the lock is not his: each stroke is drawn on his screen and waits, however long
// the lock goes round the table. He asks for it as each stroke is finished, so that the host
// counts him among those who wait (even while another holds it), again once it is free, again
// a second after a refusal while nobody held it, and again now and then while another holds it;
// nothing else goes to the host until the lock is his, and then his strokes go in the order
// drawn, with the lock around them.
TEST(ImageControlInput, APlayersStrokesWaitForTheirTurnHoweverLongItTakes)
{
    enum Lock
    {
        HeldWhenDrawn,
        TakenFirst,
        RefusedWhileFree,
    };
    struct Case
    {
        const char* what;
        Lock lock;
        std::vector<std::string> whileWaiting; // what bob sent the host before the lock came
    };
    // A minute of waiting while ann holds it: asked again every kLockAskAgainMs.
    const std::vector<std::string> aMinute(60000 / CImageValue::kLockAskAgainMs, "IMGLQ");
    auto with = [](std::vector<std::string> first, const std::vector<std::string>& then)
    {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    const Case cases[] = {
        {"ann holds the lock while he draws: he asks at each release, and when it is free", HeldWhenDrawn,
         with({"IMGLQ", "IMGLQ"}, aMinute)},
        {"ann takes it first: he asks at each release, and when it is free", TakenFirst,
         with({"IMGLQ", "IMGLQ"}, aMinute)},
        {"refused while nobody holds it: asked again a second later", RefusedWhileFree,
         {"IMGLQ", "IMGLQ", "IMGLQ"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CInputFixture f;
        ASSERT_NE(f.Open(R"(<drawing defaultsize="300,300"/>)", 300, 300), nullptr);
        f.DrawAsPlayerBob();
        qv::CFakeClock clock;
        clock.Set(1000000);
        qv::SetClock(&clock);
        dbtest::CLogLines log;
        f.recorder.sent.clear();
        if (c.lock == HeldWhenDrawn)
            f.image->SetDrawingLockHolder("ann", true);
        // The host refuses each request: ann holds the lock (or, refused while free, the game
        // master took it from bob a moment ago).
        size_t answered = 0;
        auto refuse = [&]
        {
            for (const std::vector<std::string> codes = f.Codes("host"); answered < codes.size(); ++answered)
                f.image->SetDrawingLock(false, c.lock != RefusedWhileFree);
        };
        f.DragIn({20, 60}, {150, 60});
        if (c.lock == TakenFirst)
            f.image->SetDrawingLockHolder("ann", true);
        refuse();
        clock.Advance(200);
        f.DragIn({20, 100}, {150, 100});
        refuse();
        // Both drawn, both waiting, for a minute; no snapshot asked for, nothing dropped.
        const int seconds = c.lock == RefusedWhileFree ? 1 : 60;
        for (int second = 1; second <= seconds; ++second)
        {
            clock.Advance(1000);
            f.image->CheckLockWait(clock.NowMs());
            if (c.lock != RefusedWhileFree)
                refuse();
        }
        EXPECT_GT(imagetest::AlphaAt(f.image->GetDrawing(), 80, 60), 0);
        EXPECT_GT(imagetest::AlphaAt(f.image->GetDrawing(), 80, 100), 0);
        EXPECT_TRUE(f.control->StrokeWaitsForLock());
        EXPECT_FALSE(log.Contains("could not be kept"));
        std::vector<std::string> codes = f.Codes("host");
        EXPECT_EQ(codes, c.whileWaiting);
        // The lock comes free (the host offers it to him): he asks, and once granted his strokes go.
        if (c.lock != RefusedWhileFree)
        {
            f.image->SetDrawingLockHolder("", false);
            codes.push_back("IMGLQ");
            EXPECT_EQ(f.Codes("host"), codes);
        }
        f.image->SetDrawingLock(true, true);
        for (const char* code : {"IMSTQ", "IMSTQ", "IMGLQ"})
            codes.push_back(code);
        EXPECT_EQ(f.Codes("host"), codes);
        EXPECT_FALSE(f.control->StrokeWaitsForLock());
        // In the order drawn.
        std::vector<int> rows;
        for (const ImageStroke& stroke : StrokesIn(f.recorder.Of("IMSTQ")))
            rows.push_back(stroke.points.front().y);
        EXPECT_EQ(rows, (std::vector<int>{60, 100}));
        qv::SetClock(nullptr);
        ProgramMode = ModeHost;
    }
}

// A stroke waiting for the lock goes only when it can never go, and bob reads which: the map
// window closed, the map no longer his to hold, the game master keeping the drawing locked (his
// screen then takes the host's drawing again, and what he presses to draw meanwhile is not
// drawn: he is told why, once for a while).
TEST(ImageControlInput, AWaitingStrokeGoesOnlyWhenItCanNeverGoAndTheDrawerReadsWhy)
{
    enum Why
    {
        WindowClosed,
        NoLongerShared,
        GameMasterLocks,
    };
    const struct Case
    {
        const char* what;
        Why why;
        const char* line;
    } cases[] = {
        {"the map window closes", WindowClosed,
         "2 of your strokes on the map could not be kept: the map closed before the drawing lock came"},
        {"the map is taken back", NoLongerShared,
         "2 of your strokes on the map could not be kept: the map is no longer shared with you"},
        {"the game master locks the drawing", GameMasterLocks,
         "2 of your strokes on the map could not be kept: the game master has locked the drawing"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CInputFixture f;
        ASSERT_NE(f.Open(R"(<drawing defaultsize="300,300"/>)", 300, 300), nullptr);
        f.DrawAsPlayerBob();
        dbtest::CLogLines log;
        f.image->SetDrawingLockHolder("ann", true);
        f.DragIn({20, 60}, {150, 60});
        f.DragIn({20, 100}, {150, 100});
        f.image->SetDrawingLock(false, true);
        ASSERT_TRUE(f.control->StrokeWaitsForLock());
        f.recorder.sent.clear();
        switch (c.why)
        {
        case WindowClosed:
            f.window->Close(false, true, false);
            f.Frame();
            break;
        case NoLongerShared:
            f.image->GetNode()->Delete();
            f.Frame();
            break;
        case GameMasterLocks:
            f.image->SetDrawingLockHolder(CImageValue::kKeptLockHolder, true);
            break;
        }
        EXPECT_TRUE(log.Contains(c.line)) << (log.lines.empty() ? std::string() : log.lines.back());
        if (c.why != GameMasterLocks)
        {
            EXPECT_TRUE(f.recorder.Of("IMSTQ").empty());
            EXPECT_TRUE(f.recorder.Of("IMGLQ").empty());
            ProgramMode = ModeHost;
            continue;
        }
        // His screen fetches the host's drawing; what he draws now is not drawn nor sent.
        EXPECT_FALSE(f.control->StrokeWaitsForLock());
        EXPECT_EQ(f.Codes("host"), std::vector<std::string>{"IMSSQ"});
        f.DragIn({20, 200}, {150, 200});
        f.DragIn({20, 220}, {150, 220});
        EXPECT_EQ(imagetest::AlphaAt(f.image->GetDrawing(), 80, 200), 0);
        EXPECT_FALSE(f.control->StrokeWaitsForLock());
        EXPECT_EQ(f.Codes("host"), std::vector<std::string>{"IMSSQ"});
        EXPECT_EQ(std::count_if(log.lines.begin(), log.lines.end(),
                                [](const std::string& line)
                                { return line.find("The game master has locked the drawing on this map") != std::string::npos; }),
                  1);
        ProgramMode = ModeHost;
    }
}

// Bob's program asks for the lock whenever it comes free for strokes that wait, and never keeps
// it when nothing draws with it, however its windows come and go: a grant that comes after the
// map window closed goes back at once; the strokes of two windows on one map go in one turn; a
// stroke released with Ctrl held ends as any release does and asks for its turn; told the lock
// is another's and never told it came free, he asks again after a while.
TEST(ImageControlInput, APlayersProgramNeitherKeepsNorMissesTheLock)
{
    enum Drift
    {
        ClosedWhileAsking,
        TwoWindows,
        ReleasedWithCtrl,
        WordLost,
    };
    const struct Case
    {
        const char* what;
        Drift drift;
        std::vector<std::string> codes; // what bob sends the host from the first request on
    } cases[] = {
        {"the map window closes while his request is on its way", ClosedWhileAsking, {"IMGLQ", "IMGLQ", "IMGLQ"}},
        {"two windows show the map", TwoWindows, {"IMGLQ", "IMGLQ", "IMSTQ", "IMSTQ", "IMGLQ"}},
        {"a stroke released with Ctrl held", ReleasedWithCtrl, {"IMGLQ", "IMSTQ", "IMGLQ"}},
        {"the word that the lock is free never comes", WordLost, {"IMGLQ", "IMGLQ", "IMSTQ", "IMGLQ"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CInputFixture f;
        ASSERT_NE(f.Open(R"(<drawing defaultsize="300,300"/>)", 300, 300), nullptr);
        CImageControl* second = nullptr;
        if (c.drift == TwoWindows)
        {
            // A second window of another class shows the same map.
            f.AddClasses(R"(<windowclass name="mapcopy"><placement><size width="300" height="300"/><position x="600" y="50"/>
                </placement><sheetdata><imagecontrol name="image"><bounds>10,10,250,250</bounds>
                <drawing defaultsize="300,300"/></imagecontrol></sheetdata></windowclass>)");
            CWindowInstance* copy = WindowStack().OpenWindow("mapcopy", "map1", nullptr, false);
            ASSERT_NE(copy, nullptr);
            second = dynamic_cast<CImageControl*>(copy->FindControl("image"));
            ASSERT_NE(second, nullptr);
            ASSERT_EQ(second->GetImage(), f.image);
            copy->shared = true;
        }
        f.DrawAsPlayerBob();
        if (second)
            second->OnMenuCommand(11);
        qv::CFakeClock clock;
        clock.Set(1000000);
        qv::SetClock(&clock);
        f.recorder.sent.clear();
        if (c.drift != ReleasedWithCtrl)
            f.image->SetDrawingLockHolder("ann", true);
        if (c.drift == ReleasedWithCtrl)
        {
            const POINT a = f.At(20, 60), b = f.At(150, 60);
            f.Move(a.x, a.y);
            f.Press(a.x, a.y);
            f.Move(a.x + 40, a.y, qv::kMkLButton);
            f.Move(b.x, b.y, qv::kMkLButton | qv::kMkControl);
            qv::InputState().SetDown(qv::kVkLButton, false);
            f.Send(qv::kWmLButtonUp, b.x, b.y, qv::kMkControl);
            EXPECT_FALSE(f.control->InStroke());
        }
        else
            f.DragIn({20, 60}, {150, 60});
        if (second)
        {
            const POINT corner = second->CWindowControl::GetScreenPosition();
            f.Drag(corner.x + 20, corner.y + 100, corner.x + 150, corner.y + 100);
        }
        switch (c.drift)
        {
        case ClosedWhileAsking:
            // Refused (ann's), then free: he asks, and closes the window before the answer.
            f.image->SetDrawingLock(false, true);
            f.image->SetDrawingLockHolder("", false);
            f.window->Close(false, true, false);
            f.Frame();
            f.image->SetDrawingLock(true, true);
            EXPECT_FALSE(f.image->HoldsDrawingLockHere());
            break;
        case TwoWindows:
            f.image->SetDrawingLock(false, true);
            f.image->SetDrawingLockHolder("", false);
            f.image->SetDrawingLock(true, true);
            EXPECT_FALSE(f.control->StrokeWaitsForLock());
            EXPECT_FALSE(second->StrokeWaitsForLock());
            break;
        case ReleasedWithCtrl:
            f.image->SetDrawingLock(true, true);
            break;
        case WordLost:
            // Refused while ann holds it; she gave it back, but the word went astray.
            f.image->SetDrawingLock(false, true);
            clock.Advance(CImageValue::kLockAskAgainMs);
            f.image->CheckLockWait(clock.NowMs());
            f.image->SetDrawingLock(true, true);
            break;
        }
        std::vector<std::string> codes;
        for (const std::string& code : f.Codes("host"))
            if (code == "IMGLQ" || code == "IMSTQ")
                codes.push_back(code);
        EXPECT_EQ(codes, c.codes);
        qv::SetClock(nullptr);
        ProgramMode = ModeHost;
    }
}

// A stroke goes to those who hold the map whichever window it was drawn in: bob's from a map
// window of his own (opened from his list, not the one the game master shared) to the host,
// where the table keeps it; the game master's from a window he did not share to ann, who holds
// the picture; and nowhere when nobody else holds it.
TEST(ImageControlInput, AStrokeReachesThoseWhoHoldTheMapWhicheverWindowItWasDrawnIn)
{
    const struct Case
    {
        const char* what;
        bool player;
        bool windowShared;
        bool annHolds;
        std::vector<std::string> strokesTo; // who got the stroke, in order
    } cases[] = {
        {"bob in the window the game master shared", true, true, false, {"host"}},
        {"bob in a window of his own", true, false, false, {"host"}},
        {"the game master in the window he shared", false, true, true, {"ann"}},
        {"the game master in a window he did not share", false, false, true, {"ann"}},
        {"the game master on a map nobody else holds", false, false, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CInputFixture f;
        ASSERT_NE(f.Open(R"(<drawing defaultsize="300,300"/>)", 300, 300), nullptr);
        if (c.annHolds)
            f.image->GetNode()->AddHolder("ann", false, true);
        if (c.player)
            f.DrawAsPlayerBob();
        else
            f.control->OnMenuCommand(11);
        f.window->shared = c.windowShared;
        f.recorder.sent.clear();
        f.DragIn({20, 60}, {150, 60});
        // The host grants bob's request.
        if (c.player)
            f.image->SetDrawingLock(true, true);
        std::vector<std::string> strokesTo;
        for (const auto& sent : f.recorder.sent)
            if (sent.Code() == "IMSTQ" || sent.Code() == "IMSTR")
                strokesTo.push_back(sent.to);
        EXPECT_EQ(strokesTo, c.strokesTo);
        EXPECT_GT(imagetest::AlphaAt(f.image->GetDrawing(), 80, 60), 0);
        EXPECT_FALSE(f.control->StrokeWaitsForLock());
        ProgramMode = ModeHost;
    }
}

// A player's strokes one after another, the next pressed before the host has answered the
// give-back of the lock after the one before (the answers come a round trip late): each is
// drawn, and reaches the host after a lock request the host grants before it, and the tool
// keeps drawing. When the answers come: after the release, during the stroke, or (for the
// give-back) before the next press. An even number of strokes: a stroke that waits in vain is not
// carried by the next one, the last in particular.
TEST(ImageControlInput, StrokesPressedWhileTheLockGoesBackAreDrawnAndSent)
{
    enum Answers
    {
        AfterRelease,
        DuringTheStroke,
        GiveBackBeforePress,
    };
    const struct Case
    {
        const char* what;
        Answers answers;
    } cases[] = {
        {"answered after each release", AfterRelease},
        {"answered while the next stroke is drawn", DuringTheStroke},
        {"the give-back answered before the next press", GiveBackBeforePress},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CInputFixture f;
        ASSERT_NE(f.Open(R"(<drawing defaultsize="300,300"/>)", 300, 300), nullptr);
        f.DrawAsPlayerBob();
        f.recorder.sent.clear();
        // The host as it sees bob's frames: who holds the lock, and the lock requests it has not
        // answered yet (the answers are sent as the case says).
        bool held = false;
        size_t read = 0, answered = 0;
        std::vector<std::string> wrong;
        std::deque<bool> asked;
        auto hostReads = [&]
        {
            for (; read < f.recorder.sent.size(); ++read)
            {
                const auto& sent = f.recorder.sent[read];
                if (sent.Code() == "IMGLQ")
                    asked.push_back(imagetest::PayloadOf(sent.message).back() != 0);
                else if (sent.Code() == "IMSTQ" && !(held && asked.empty()))
                    wrong.push_back("a stroke without the lock at frame " + std::to_string(read));
            }
        };
        auto answer = [&](size_t count)
        {
            hostReads();
            for (; count > 0 && !asked.empty(); --count)
            {
                held = asked.front();
                asked.pop_front();
                ++answered;
                f.image->SetDrawingLock(true, held);
                hostReads();
            }
        };
        int strokes = 0;
        for (int y = 25; y <= 270; y += 35, ++strokes)
        {
            const POINT a = f.At(20, y), b = f.At(200, y);
            if (c.answers == GiveBackBeforePress)
                answer(1);
            f.Move(a.x, a.y);
            f.Press(a.x, a.y);
            f.Move(a.x + 40, a.y, qv::kMkLButton);
            if (c.answers == DuringTheStroke)
                answer(2);
            f.Move(b.x, b.y, qv::kMkLButton);
            f.Release(b.x, b.y);
            if (c.answers == AfterRelease)
                answer(1);
            EXPECT_GT(imagetest::AlphaAt(f.image->GetDrawing(), 110, y), 0) << y;
        }
        answer(size_t(-1));
        EXPECT_TRUE(wrong.empty()) << wrong.front();
        const std::vector<std::string> codes = f.Codes("host");
        EXPECT_EQ(std::count(codes.begin(), codes.end(), "IMSTQ"), strokes);
        EXPECT_FALSE(f.control->StrokeWaitsForLock());
        EXPECT_FALSE(f.image->IsDrawingLocked());
        ProgramMode = ModeHost;
    }
}

// The game master draws a line and erases a part of the map while ann holds the lock: both
// show on his screen at once and wait, and the host's drawing, which everyone gets, takes ann's
// stroke first and his when she gives the lock back, in the order he drew them; a line he is
// drawing when the lock comes goes into the drawing from then on.
TEST(ImageControlInput, TheGameMastersStrokesWaitForAPlayersLockAndGoInTurn)
{
    for (const bool givenBackMidStroke : {false, true})
    {
        SCOPED_TRACE(givenBackMidStroke ? "given back while he draws his line" : "given back after his strokes");
        CInputFixture f;
        ASSERT_NE(f.Open(R"(<drawing defaultsize="300,300"/>)", 300, 300), nullptr);
        f.window->shared = true;
        CNetUser* ann = f.recorder.users.front();
        f.image->GetNode()->AddHolder("ann", false, true);
        f.image->HandleLockRequest(ann, true);
        f.control->OnMenuCommand(11);
        f.recorder.sent.clear();
        CHostDrawing host(300, 300);
        const ImageStroke annsLine = imagetest::Freehand({{20, 120}, {280, 120}});

        const POINT from = f.At(20, 100), to = f.At(280, 100);
        f.Move(from.x, from.y);
        f.Press(from.x, from.y);
        f.Move(from.x + 60, from.y, qv::kMkLButton);
        f.Frame();
        // Ann's line comes meanwhile: the host takes it at once.
        f.image->ApplyStroke(annsLine);
        host.Apply(annsLine);
        if (givenBackMidStroke)
            f.image->HandleLockRequest(ann, false);
        f.Move(to.x, to.y, qv::kMkLButton);
        f.Frame();
        f.Release(to.x, to.y);
        f.control->OnMenuCommand(21);
        const std::vector<POINT> corners = {f.At(10, 40), f.At(150, 40), f.At(150, 160), f.At(10, 160)};
        f.Move(corners[0].x, corners[0].y);
        f.Press(corners[0].x, corners[0].y);
        for (size_t i = 1; i < corners.size(); ++i)
            f.Move(corners[i].x, corners[i].y, qv::kMkLButton);
        f.Release(corners.back().x, corners.back().y);
        if (!givenBackMidStroke)
        {
            // Shown, waiting, and not in the drawing everyone gets.
            EXPECT_TRUE(f.control->StrokeWaitsForLock());
            EXPECT_EQ(imagetest::AlphaAt(f.image->GetDrawing(), 250, 100), 0);
            EXPECT_TRUE(f.recorder.Of("IMSTR").empty());
            f.image->HandleLockRequest(ann, false);
        }
        EXPECT_FALSE(f.control->StrokeWaitsForLock());
        EXPECT_FALSE(f.image->IsDrawingLocked());
        const std::vector<ImageStroke> sent = StrokesIn(f.recorder.Of("IMSTR"));
        ASSERT_EQ(sent.size(), 2u);
        for (const ImageStroke& stroke : sent)
            host.Apply(stroke);
        EXPECT_EQ(sent[0].kind, StrokeFreehand);
        EXPECT_EQ(sent[1].mode, StrokeErase);
        EXPECT_EQ(host.Differing(f.image->GetDrawing()), 0);
        // The answer to her give-back; then his turn (a turn for each stroke when the lock came
        // during the first).
        std::vector<std::string> codes = {"IMGLR", "IMGNR", "IMSTR", "IMSTR", "IMGNR"};
        if (givenBackMidStroke)
            codes = {"IMGLR", "IMGNR", "IMSTR", "IMGNR", "IMGNR", "IMSTR", "IMGNR"};
        EXPECT_EQ(f.Codes("ann"), codes);
    }
}

// Ann asks for a snapshot of the drawing while the game master draws a line: the snapshot and
// the line that follows it give her the line once, as the host has it.
TEST(ImageControlInput, ASnapshotAskedWhileTheGameMasterDrawsHoldsHisLineOnce)
{
    CInputFixture f;
    ASSERT_NE(f.Open(R"(<drawing defaultsize="300,300"/>)", 300, 300), nullptr);
    f.window->shared = true;
    CNetUser* ann = f.recorder.users.front();
    f.image->GetNode()->AddHolder("ann", false, true);
    f.control->OnMenuCommand(11);
    f.recorder.sent.clear();
    const POINT from = f.At(20, 100), to = f.At(280, 140);
    f.Move(from.x, from.y);
    f.Press(from.x, from.y);
    f.Move(from.x + 100, from.y + 10, qv::kMkLButton);
    f.Move(from.x + 140, from.y + 15, qv::kMkLButton);
    f.Frame();
    ASSERT_GT(imagetest::AlphaAt(f.image->GetDrawing(), 60, 104), 0);
    f.image->SendSnapshot(ImageLayerDrawing, ann);
    CLayerSnapshots::Instance().Finish();
    f.Move(to.x, to.y, qv::kMkLButton);
    f.Frame();
    f.Release(to.x, to.y);
    CLayerSnapshots::Instance().Finish();
    CLayerSnapshots::Instance().WaitForWriting();
    CLayerSnapshots::Instance().Finish();

    // Ann's drawing: the snapshot, and the strokes that came after its answer.
    CHostDrawing anns(300, 300);
    bool answered = false;
    for (const auto& sent : f.recorder.sent)
        if (sent.to == "ann" && sent.Code() == "IMSSR")
        {
            const std::string announced = imagetest::AnnouncedTo(f.recorder, "ann").front();
            const std::optional<std::string> png = qv::ReadWholeFile(
                f.data.Path() + "campaigns/Camp/" + announced.substr(std::string("campaign/").size()));
            ASSERT_TRUE(png);
            anns.Merge(*png);
            answered = true;
        }
        else if (sent.to == "ann" && sent.Code() == "IMSTR" && answered)
            anns.Apply(StrokesIn({sent}).front());
    ASSERT_TRUE(answered);
    EXPECT_EQ(anns.Differing(f.image->GetDrawing()), 0);
    CLayerSnapshots::Instance().Reset();
}

// What the host took before bob's strokes takes effect on his screen before them, as on every
// other screen, and his drawing ends as the host's: the game master's Clear Drawing while he
// draws, and just after he sent a stroke (the host's word on it still to come: a snapshot tells);
// a snapshot he asked for arriving after he drew again; ann's erase while his stroke waits for
// her lock.
TEST(ImageControlInput, APlayersScreenTakesTheHostsChangesInTheOrderTheHostTookThem)
{
    enum Change
    {
        ClearWhileDrawing,
        ClearWhileWaiting,
        ClearAfterSending,
        OlderSnapshot,
        EraseWhileWaiting,
    };
    const struct Case
    {
        const char* what;
        Change change;
    } cases[] = {
        {"Clear Drawing while his stroke is under way", ClearWhileDrawing},
        {"Clear Drawing while his stroke waits for ann's lock", ClearWhileWaiting},
        {"Clear Drawing after he sent his stroke, before the host's word on it", ClearAfterSending},
        {"a snapshot asked for before he drew again", OlderSnapshot},
        {"ann's erase while his stroke waits for her lock", EraseWhileWaiting},
    };
    const ImageStroke annsLine = imagetest::Freehand({{20, 80}, {280, 80}}, 200);
    const ImageStroke annsErase =
        imagetest::Polygon(ImageLayerDrawing, StrokeErase, {{10, 50}, {150, 50}, {150, 150}, {10, 150}});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CInputFixture f;
        ASSERT_NE(f.Open(R"(<drawing defaultsize="300,300"/>)", 300, 300), nullptr);
        f.DrawAsPlayerBob();
        f.recorder.sent.clear();
        CHostDrawing host(300, 300);
        // Ann's line, which every screen has.
        f.image->ApplyStroke(annsLine);
        host.Apply(annsLine);
        if (c.change == OlderSnapshot)
            f.image->RequestDrawingSnapshot();
        const bool annHolds = c.change == ClearWhileWaiting || c.change == EraseWhileWaiting;
        if (annHolds)
            f.image->SetDrawingLockHolder("ann", true);

        // Bob's diagonal, through ann's line and the part she erases.
        const POINT from = f.At(30, 60), to = f.At(270, 140);
        f.Move(from.x, from.y);
        f.Press(from.x, from.y);
        f.Move(from.x + 40, from.y + 10, qv::kMkLButton);
        f.Move(from.x + 100, from.y + 30, qv::kMkLButton);
        f.Frame();
        if (c.change == ClearWhileDrawing)
        {
            f.image->DeleteDrawing();
            host.Clear();
        }
        f.Move(to.x, to.y, qv::kMkLButton);
        f.Frame();
        f.Release(to.x, to.y);
        switch (c.change)
        {
        case ClearWhileWaiting:
            f.image->DeleteDrawing();
            host.Clear();
            break;
        case EraseWhileWaiting:
            f.image->ApplyStroke(annsErase);
            host.Apply(annsErase);
            break;
        case OlderSnapshot:
            // The host's drawing when it was asked: ann's line.
            {
                const std::string png = host.Png();
                CDataFile file;
                file.SetContents(png.data(), static_cast<uint32_t>(png.size()));
                f.image->FetchSnapshot(ImageLayerDrawing, "campaign/temp/older");
                f.image->OnSnapshotDownloaded(ImageLayerDrawing, "campaign/temp/older", &file);
            }
            break;
        default:
            break;
        }
        if (annHolds)
            f.image->SetDrawingLockHolder("", false);
        // Granted: the stroke goes, and the lock back.
        f.image->SetDrawingLock(true, true);
        if (c.change == ClearAfterSending)
        {
            // The clear came before the host's answer to the give-back: the host may have taken it
            // before the stroke or after. Here before; a snapshot taken after both tells.
            f.image->DeleteDrawing();
            host.Clear();
            EXPECT_EQ(f.Codes("host").back(), "IMSSQ");
        }
        const std::vector<ImageStroke> sent = StrokesIn(f.recorder.Of("IMSTQ"));
        ASSERT_EQ(sent.size(), 1u);
        host.Apply(sent[0]);
        f.image->SetDrawingLock(true, false);
        if (c.change == ClearAfterSending)
        {
            const std::string png = host.Png();
            CDataFile file;
            file.SetContents(png.data(), static_cast<uint32_t>(png.size()));
            f.image->FetchSnapshot(ImageLayerDrawing, "campaign/temp/after");
            f.image->OnSnapshotDownloaded(ImageLayerDrawing, "campaign/temp/after", &file);
        }
        EXPECT_FALSE(f.control->StrokeWaitsForLock());
        EXPECT_EQ(host.Differing(f.image->GetDrawing()), 0);
        ProgramMode = ModeHost;
    }
}

TEST(ImageControlInput, AStrokeUnderWayEndsWhenTheMenuChangesTheTool)
{
    struct Case
    {
        const char* what;
        int command;
        int kindAfter;
    };
    const Case cases[] = {
        {"Exit Drawing Mode", 11, 0},
        {"Erase", 21, 2},
        {"Set Grid", 15, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CInputFixture f;
        ASSERT_NE(f.Open(R"(<drawing defaultsize="300,300"/>)", 300, 300), nullptr);
        f.control->OnMenuCommand(11);
        const POINT a = f.At(20, 40), b = f.At(160, 40);
        f.Move(a.x, a.y);
        f.Press(a.x, a.y);
        f.Move(a.x + 40, a.y, qv::kMkLButton);
        f.Move(b.x, b.y, qv::kMkLButton);
        ASSERT_TRUE(f.control->InStroke());
        f.control->OnMenuCommand(c.command);
        // Ended as if released: the ink is there and the lock given back.
        EXPECT_FALSE(f.control->InStroke());
        EXPECT_FALSE(f.image->IsDrawingLocked());
        EXPECT_GT(imagetest::AlphaAt(f.image->GetDrawing(), 150, 40), 0);
        EXPECT_EQ(f.control->EditKind(), c.kindAfter);
        // The rest of the drag adds nothing to the old stroke.
        f.Move(b.x, b.y + 50, qv::kMkLButton);
        f.Release(b.x, b.y + 50);
        EXPECT_EQ(imagetest::AlphaAt(f.image->GetDrawing(), 160, 80), 0);
    }
}

TEST(ImageControlInput, ExpandingTheDrawingMovesTokensAndPointersWithIt)
{
    struct Case
    {
        const char* what;
        int command;
        int width, height, dx, dy;
    };
    const Case cases[] = {
        {"Expand left", 43, 350, 200, 150, 0},
        {"Expand up", 40, 200, 350, 0, 150},
        {"Expand right", 41, 350, 200, 0, 0},
        {"Expand down", 42, 200, 350, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CInputFixture f;
        ASSERT_NE(f.Open(R"(<drawing defaultsize="200,200"/>)", 300, 300), nullptr);
        f.image->DrawInkLine(10, 10, 30, 10, 255);
        CTokenPrototype* orc = f.AddOrc(10, 8);
        ASSERT_NE(orc, nullptr);
        ASSERT_NE(f.image->AddToken(orc, 40, 50, -1, true), nullptr);
        ASSERT_NE(f.image->AddToken(orc, 60, 70, -1, true), nullptr);
        ASSERT_NE(f.image->AddOrUpdatePointer("", 1, 5, 6, 25, 26, 1, ""), nullptr);
        f.control->OnMenuCommand(c.command);
        EXPECT_EQ(f.control->ImageSize().cx, c.width);
        EXPECT_EQ(f.control->ImageSize().cy, c.height);
        EXPECT_GT(imagetest::AlphaAt(f.image->GetDrawing(), 20 + c.dx, 10 + c.dy), 0);
        std::vector<std::pair<int, int>> at;
        for (const auto& token : f.image->Tokens())
            at.push_back({token->GetPosition().x, token->GetPosition().y});
        std::sort(at.begin(), at.end());
        EXPECT_EQ(at, (std::vector<std::pair<int, int>>{{40 + c.dx, 50 + c.dy}, {60 + c.dx, 70 + c.dy}}));
        const CPointerInstance& pointer = *f.image->Pointers().front();
        EXPECT_EQ(pointer.startX, 5 + c.dx);
        EXPECT_EQ(pointer.endY, 26 + c.dy);
    }
}

TEST(ImageControlInput, AShortcutClickedOpensItsRecordAndDraggedMoves)
{
    CInputFixture f;
    CDataBaseNode* record = CampaignRoot().FindOrCreateNode("notes.n1", false, 0);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(f.Open(R"(<shortcut icon="pin" hotspot="2,3"/><drawing defaultsize="300,300"/>)", 300, 300), nullptr);
    CDataBaseNode* node = f.image->GetNode();
    ASSERT_NE(node, nullptr);
    node->AddHolder("ann", false, true);
    f.control->OnMenuCommand(18);
    f.image->AddShortcut(ShortcutRecord{40, 40, "note", "notes.n1"});
    auto datar = [&] { return f.recorder.Of("DATAR").size(); };
    const size_t sharedBefore = datar();

    // A click opens the record's window; a second one brings it back to the front.
    POINT icon = f.At(40 - 2 + 5, 40 - 3 + 5);
    f.Click(icon.x, icon.y);
    CWindowInstance* note = WindowStack().FindWindow("note", "notes.n1");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->Node(), record);
    WindowStack().BringToFront(f.window);
    f.Click(icon.x, icon.y);
    EXPECT_EQ(WindowStack().Windows().size(), 2u);
    EXPECT_EQ(WindowStack().GetTopWindow(), note);
    EXPECT_EQ(datar(), sharedBefore);
    note->Close(false, true, true);
    f.Frame();

    // A drag moves it, opens nothing, and its holders hear of the change.
    f.Drag(icon.x, icon.y, icon.x + 60, icon.y + 30);
    EXPECT_EQ(WindowStack().FindWindow("note", "notes.n1"), nullptr);
    ASSERT_EQ(f.image->Shortcuts().size(), 1u);
    EXPECT_EQ(f.image->Shortcuts()[0].x, 100);
    EXPECT_EQ(f.image->Shortcuts()[0].y, 70);
    EXPECT_EQ(datar(), sharedBefore + 1);
    EXPECT_EQ(f.recorder.Of("DATAR").back().to, "ann");

    // With shortcuts hidden and no Ctrl a click on the icon opens nothing.
    f.control->OnMenuCommand(18);
    icon = f.At(100 - 2 + 5, 70 - 3 + 5);
    f.Click(icon.x, icon.y);
    EXPECT_EQ(WindowStack().FindWindow("note", "notes.n1"), nullptr);
}

// "Delete Mask" on the host reaches whoever holds the map as any change of the image does:
// the mask name goes from the image they are sent, and the token the mask hid comes to them.
TEST(ImageControlInput, DeletingTheMaskReachesWhoHoldsTheMapWithTheTokenItHid)
{
    CInputFixture f;
    f.GivePicture(200, 200);
    ASSERT_NE(f.Open(""), nullptr);
    f.image->SendToUser(f.recorder.users[0]); // ann holds the map
    f.control->OnMenuCommand(13);             // Enable Mask: all of the map is hidden
    ASSERT_FALSE(f.image->GetMaskName().empty());
    RegisterTokenPrototype(TheAssetManager().TokenPictures(),
                           std::make_unique<CTokenPrototype>("tokens/shared/orc.png", 0, std::string(),
                                                             "tokens/shared", "tokens/shared/orc.png"));
    CTokenInstance* orc = f.image->AddToken(FindTokenPrototype("tokens/shared/orc.png"), 50, 50, -1, false);
    ASSERT_NE(orc, nullptr);
    EXPECT_FALSE(orc->IsVisible());
    EXPECT_TRUE(f.recorder.Of("TOKAR").empty());

    f.recorder.sent.clear();
    f.control->OnMenuCommand(14); // Delete Mask
    EXPECT_TRUE(f.image->GetMaskName().empty());
    EXPECT_TRUE(orc->IsVisible());
    std::vector<imagetest::CFrameRecorder::Sent> images = f.recorder.Of("DATAR");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].to, "ann");
    // Path, type, owner, picture name and digest, then the mask name: empty.
    const std::string head =
        imagetest::Text("map1.image") + '\5' + imagetest::Text("") + imagetest::Text("images/map.png");
    const std::string payload = imagetest::PayloadOf(images[0].message);
    ASSERT_GT(payload.size(), head.size() + 20);
    EXPECT_EQ(payload.substr(0, head.size()), head);
    EXPECT_EQ(payload[head.size() + 20], '\0');
    std::vector<imagetest::CFrameRecorder::Sent> tokens = f.recorder.Of("TOKAR");
    ASSERT_EQ(tokens.size(), 1u);
    // ann is everybody at the table: the token may go to all.
    EXPECT_TRUE(tokens[0].to == "ann" || tokens[0].to == "all") << tokens[0].to;
    f.image->DeleteAllTokens(true);
    TheAssetManager().TokenPictures().Clear();
}

TEST(ImageControlInput, DroppedShortcutDataAddsAShortcutWhereItFalls)
{
    struct Case
    {
        const char* what;
        bool shown, ctrl;
        const char* type;
        size_t count;
    };
    const Case cases[] = {
        {"shortcuts shown", true, false, "shortcut", 1},
        {"hidden, Ctrl held", false, true, "shortcut", 1},
        {"hidden", false, false, "shortcut", 0},
        {"not shortcut data", true, false, "string", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CInputFixture f;
        ASSERT_NE(f.Open(R"(<shortcut icon="pin"/><drawing defaultsize="300,300"/>)", 300, 300), nullptr);
        f.image->SetZoom(200, 2.0f);
        if (c.shown)
            f.control->OnMenuCommand(18);
        qv::InputState().SetDown(qv::kVkControl, c.ctrl);
        CDragDropToken data;
        data.SetType(c.type);
        data.SetShortcutData("note", "notes.n7");
        const POINT at = f.At(90, 50);
        const MouseResult result = f.control->OnDrop(qv::kWmLButtonUp, 0, qv::PackPoint(at.x, at.y), &data);
        qv::InputState().SetDown(qv::kVkControl, false);
        ASSERT_EQ(f.image->Shortcuts().size(), c.count);
        EXPECT_EQ(IsMouseHandled(result), c.count == 1);
        if (c.count)
        {
            EXPECT_EQ(f.image->Shortcuts()[0].x, 45);
            EXPECT_EQ(f.image->Shortcuts()[0].y, 25);
            EXPECT_EQ(f.image->Shortcuts()[0].windowClass, "note");
            EXPECT_EQ(f.image->Shortcuts()[0].recordName, "notes.n7");
        }
    }
}

TEST(ImageControlInput, WindowsAndRecordsThatGoWhileTheControlIsDraggedOn)
{
    enum What
    {
        kStroke,
        kGrid,
        kShortcut,
        kPan
    };
    struct Case
    {
        const char* how;
        What what;
        std::string script; // the control's script
        // Between two moves of the drag (a peer or another script).
        std::function<void()> meanwhile;
        bool recordGoes, windowGoes;
        bool dropShortcut = false;
        // The drag ends outside the window: the control hears onHover(false) on the way.
        bool leave = false;
    };
    const std::string closes = "window.close()", deletes = "window.getDatabaseNode().delete()";
    auto peerDeletes = [] { CampaignRoot().FindNode("map1", false)->Delete(); };
    auto closeNow = [] { WindowStack().FindWindow("map", "map1")->Close(false, true, false); };
    const Case cases[] = {
        {"onClickDown closes the window before a stroke", kStroke, "function onClickDown() " + closes + " end", {}, false, true},
        {"onClickDown deletes the record before a stroke", kStroke, "function onClickDown() " + deletes + " end",
         {}, true, true},
        {"the record is deleted in the middle of a stroke", kStroke, "", peerDeletes, true, true},
        {"the window closes in the middle of a stroke", kStroke, "", closeNow, false, true},
        {"onHover deletes the record as a stroke leaves the control", kStroke,
         "function onHover(entering) if not entering then " + deletes + " end end", {}, true, true, false, true},
        {"onHover closes the window as a grid square leaves the control", kGrid,
         "function onHover(entering) if not entering then " + closes + " end end", {}, false, true, false, true},
        {"onClickDown deletes the record before a grid square", kGrid, "function onClickDown() " + deletes + " end",
         {}, true, true},
        {"the record is deleted in the middle of a grid square", kGrid, "", peerDeletes, true, true},
        {"the window closes in the middle of a grid square", kGrid, "", closeNow, false, true},
        {"the record is deleted while a shortcut is dragged", kShortcut, "", peerDeletes, true, true},
        {"the window closes while a shortcut is dragged", kShortcut, "", closeNow, false, true},
        {"onDrag deletes the record as a pan begins", kPan, "function onDrag() " + deletes + " end", {}, true, true},
        {"onDrag closes the window", kPan, "function onDrag() " + closes + " end", {}, false, true},
        {"onDrop deletes the record a shortcut is dropped on", kShortcut,
         "function onDrop() " + deletes + " end", {}, true, true, true},
        {"onDrop closes the window a shortcut is dropped on", kShortcut, "function onDrop() " + closes + " end", {}, false, true,
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.how);
        CInputFixture f;
        ASSERT_NE(f.Open(R"(<shortcut icon="pin"/><drawing defaultsize="300,300"/>)", 300, 300, c.script), nullptr);
        f.control->OnMenuCommand(18);
        f.image->AddShortcut(ShortcutRecord{40, 40, "note", "notes.n1"});
        if (c.what == kStroke)
            f.control->OnMenuCommand(11);
        else if (c.what == kGrid)
            f.control->OnMenuCommand(15);
        if (c.dropShortcut)
        {
            auto data = std::make_unique<CDragDropToken>();
            data->SetType("shortcut");
            data->SetShortcutData("note", "notes.n2");
            const POINT at = f.At(150, 150);
            RouteInputMessage([&] { f.control->OnDrop(qv::kWmLButtonUp, 0, qv::PackPoint(at.x, at.y), data.get()); });
        }
        else
        {
            const POINT a = c.what == kShortcut ? f.At(45, 45) : f.At(100, 100);
            f.Move(a.x, a.y);
            if (c.what == kPan)
            {
                qv::InputState().SetDown(qv::kVkMButton, true);
                f.Send(qv::kWmMButtonDown, a.x, a.y, qv::kMkMButton);
                f.Move(a.x + 30, a.y + 20, qv::kMkMButton);
                f.Move(a.x + 40, a.y + 30, qv::kMkMButton);
                qv::InputState().SetDown(qv::kVkMButton, false);
                f.Send(qv::kWmMButtonUp, a.x + 40, a.y + 30);
            }
            else
            {
                const POINT b = c.leave ? f.At(-100, 100) : POINT{a.x + 40, a.y + 30};
                f.Press(a.x, a.y);
                f.Move(a.x + 30, a.y + 20, qv::kMkLButton);
                if (c.meanwhile)
                    c.meanwhile();
                f.Move(a.x + 35, a.y + 25, qv::kMkLButton);
                f.Move(b.x, b.y, qv::kMkLButton);
                f.Release(b.x, b.y);
            }
        }
        f.Frame();
        f.Frame();
        EXPECT_EQ(MouseTargets().Capture(), nullptr);
        if (c.recordGoes)
            EXPECT_EQ(CampaignRoot().FindNode("map1", false), nullptr);
        else
            EXPECT_NE(CampaignRoot().FindNode("map1", false), nullptr);
        // Closed with its record or by the script: the window is gone, nothing stuck.
        if (c.windowGoes)
            EXPECT_EQ(WindowStack().FindWindow("map", "map1"), nullptr);
    }
}

TEST(ImageControlInput, TheNavigatorMovesTheViewWhereItIsClickedOrDragged)
{
    CInputFixture f;
    f.GivePicture(1000, 1000);
    ASSERT_NE(f.Open("", 500, 500), nullptr);
    f.control->OnMenuCommand(19);
    ASSERT_TRUE(f.control->NavigatorOn());
    const NavigatorGeometry navigator = f.control->GetNavigator();
    EXPECT_FLOAT_EQ(navigator.factor, 0.4f);
    EXPECT_EQ(navigator.frame.right - navigator.frame.left, 201);
    // A click centres the frame (201 wide) on the point: 250 - 100 - 50 = 100 navigator pixels in,
    // 250 picture pixels; the release leaves the navigator.
    POINT at = f.At(250, 250);
    f.Click(at.x, at.y);
    EXPECT_EQ(f.image->GetViewpointX(), -250);
    EXPECT_EQ(f.image->GetViewpointY(), -250);
    EXPECT_FALSE(f.control->NavigatorOn());
    // Dragged beyond the navigator's corner the frame stops at the navigator's far edge:
    // 400 - 201 navigator pixels in.
    f.control->OnMenuCommand(19);
    f.Drag(at.x, at.y, f.At(499, 60).x, f.At(499, 60).y);
    EXPECT_EQ(f.image->GetViewpointX(), -497);
    EXPECT_EQ(f.image->GetViewpointY(), 0);
    EXPECT_FALSE(f.control->NavigatorOn());
}

TEST(ImageControlInput, TheMiddleButtonPansAndOnlyTheHostKeepsThePan)
{
    struct Case
    {
        const char* what;
        bool host;
        int viewXAfter, viewYAfter;
    };
    const Case cases[] = {{"host", true, -60, -300}, {"player", false, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CInputFixture f;
        ASSERT_NE(f.Open(R"(<drawing defaultsize="600,600"/>)", 300, 300), nullptr);
        if (!c.host)
            ProgramMode = ModeClient;
        const POINT a = f.At(200, 200);
        f.Move(a.x, a.y);
        qv::InputState().SetDown(qv::kVkMButton, true);
        f.Send(qv::kWmMButtonDown, a.x, a.y, qv::kMkMButton);
        f.Move(a.x - 20, a.y, qv::kMkMButton);
        f.Move(a.x - 60, a.y - 500, qv::kMkMButton);
        EXPECT_TRUE(f.control->Panning());
        EXPECT_EQ(f.control->GetPan().x, -60);
        EXPECT_EQ(f.control->GetPan().y, -300); // kept within the picture
        qv::InputState().SetDown(qv::kVkMButton, false);
        f.Send(qv::kWmMButtonUp, a.x - 60, a.y - 500);
        EXPECT_FALSE(f.control->Panning());
        EXPECT_EQ(f.control->GetPan().x, 0);
        EXPECT_EQ(f.image->GetViewpointX(), c.viewXAfter);
        EXPECT_EQ(f.image->GetViewpointY(), c.viewYAfter);
        ProgramMode = ModeHost;
    }
}

TEST(ImageControlInput, TheCursorFollowsTheToolAndTheShortcuts)
{
    struct Case
    {
        const char* what;
        std::function<void(CInputFixture&)> setup;
        int over, beside; // over the shortcut and elsewhere on the map
    };
    const Case cases[] = {
        {"shortcuts shown", [](CInputFixture& f) { f.control->OnMenuCommand(18); }, 156, 155},
        {"drawing", [](CInputFixture& f) { f.control->OnMenuCommand(11); }, 163, 163},
        {"setting the grid", [](CInputFixture& f) { f.control->OnMenuCommand(15); }, 164, 164},
        {"the host on the mask", [](CInputFixture& f) { f.control->OnMenuCommand(13); }, 165, 165},
        {"a player with a mask", [](CInputFixture& f)
         {
             f.control->OnMenuCommand(13);
             ProgramMode = ModeClient;
             MouseCursor().SetCursor(150);
         },
         150, 150},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CInputFixture f;
        f.GivePicture(300, 300);
        ASSERT_NE(f.Open(R"(<shortcut icon="pin"/>)", 300, 300), nullptr);
        f.image->AddShortcut(ShortcutRecord{40, 40, "note", "notes.n1"});
        c.setup(f);
        f.control->OnHoverMove(qv::PackPoint(f.At(45, 45).x, f.At(45, 45).y));
        EXPECT_EQ(MouseCursor().CurrentCursor(), c.over);
        f.control->OnHoverMove(qv::PackPoint(f.At(150, 150).x, f.At(150, 150).y));
        EXPECT_EQ(MouseCursor().CurrentCursor(), c.beside);
        ProgramMode = ModeHost;
        f.control->OnHover(false);
        EXPECT_EQ(MouseCursor().CurrentCursor(), 155);
    }
}

TEST(ImageControlInput, AStrokeWhoseCaptureIsTakenEndsWithoutKeepingTheLock)
{
    struct Case
    {
        const char* what;
        bool player, erase;
        std::vector<std::string> codes; // what the player sends the host
        bool locked;                     // after a grant that comes late
    };
    const Case cases[] = {
        // Freehand ink is in the layer already: it goes out as if released.
        {"the host's freehand stroke", false, false, {}, false},
        // The polygon is dropped, nothing asked for; a grant that comes anyway goes back.
        {"a player's polygon", true, true, {"IMGLQ"}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CInputFixture f;
        ASSERT_NE(f.Open(R"(<drawing defaultsize="300,300"/>)", 300, 300), nullptr);
        f.window->shared = true;
        if (c.player)
        {
            ProgramMode = ModeClient;
            f.recorder.host = false;
            SetLocalUserName("bob");
        }
        f.control->OnMenuCommand(11);
        if (c.erase)
            f.control->OnMenuCommand(21);
        f.recorder.sent.clear();
        const POINT a = f.At(20, 40), b = f.At(160, 40);
        f.Move(a.x, a.y);
        f.Press(a.x, a.y);
        f.Move(a.x + 40, a.y, qv::kMkLButton);
        f.Move(b.x, b.y, qv::kMkLButton);
        ASSERT_TRUE(f.control->InStroke());
        // The right button takes the capture from the drag.
        f.Press(b.x, b.y, true);
        f.Release(b.x, b.y, true);
        qv::InputState().SetDown(qv::kVkLButton, false);
        f.Send(qv::kWmLButtonUp, b.x, b.y);
        EXPECT_FALSE(f.control->InStroke());
        if (c.player)
        {
            f.image->SetDrawingLock(true, true); // the late grant
            EXPECT_EQ(f.Codes("host"), c.codes);
            f.image->SetDrawingLock(true, false); // the host took the lock back
        }
        EXPECT_EQ(f.image->IsDrawingLocked(), c.locked);
        EXPECT_EQ(f.Codes("host"), c.codes);
        EXPECT_EQ(imagetest::AlphaAt(f.image->GetDrawing(), 100, 40) > 0, !c.erase);
        MouseTargets().DeleteMenu();
        ProgramMode = ModeHost;
    }
}

TEST(ImageControlInput, ThePolygonAndTheGridSquareAreDrawnWhileDragged)
{
    CInputFixture f;
    ASSERT_NE(f.Open(R"(<drawing defaultsize="300,300"/>)", 300, 300), nullptr);
    auto recorder = dynamic_cast<qv::gfx::RecordingDevice*>(CDXCore::Instance().Device());
    ASSERT_NE(recorder, nullptr);
    // The colours of one frame's untextured draws, as the device gets them (0xAARRGGBB).
    auto colours = [&]
    {
        recorder->ClearCalls();
        CGraphics graphics(CLifetimeFixture::kWidth, CLifetimeFixture::kHeight);
        graphics.BeginDraw();
        f.control->Draw(graphics, nullptr);
        graphics.EndDraw();
        std::map<uint32_t, int> out;
        for (const auto& draw : recorder->ColourDraws())
            for (const auto& vertex : draw)
                ++out[vertex.colour];
        return out;
    };
    struct Case
    {
        const char* what;
        std::vector<int> commands;
        std::vector<uint32_t> shown; // colours drawn during the drag, none after it
    };
    const Case cases[] = {
        {"an erasing polygon: its sides and the closing side", {11, 21}, {0xFFFF0000, 0x4FFFFFFF}},
        {"the grid square", {15}, {0xFF00FF00}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (int command : c.commands)
            f.control->OnMenuCommand(command);
        const POINT a = f.At(40, 40);
        f.Move(a.x, a.y);
        f.Press(a.x, a.y);
        f.Move(a.x + 60, a.y, qv::kMkLButton);
        f.Move(a.x + 60, a.y + 50, qv::kMkLButton);
        f.Move(a.x + 20, a.y + 70, qv::kMkLButton);
        const auto during = colours();
        for (uint32_t colour : c.shown)
            EXPECT_GT(during.count(colour), 0u) << std::hex << colour;
        f.Release(a.x + 20, a.y + 70);
        const auto after = colours();
        for (uint32_t colour : c.shown)
            EXPECT_EQ(after.count(colour), 0u) << std::hex << colour;
        f.control->OnMenuCommand(11);
        if (f.control->EditKind() != 0)
            f.control->OnMenuCommand(11);
    }
}

TEST(ImageControlInput, AShortcutsTooltipIsItsRecordsFieldOrItsClasssText)
{
    struct Case
    {
        const char* what;
        const char* shortcutClass;
        bool shown;
        std::function<void()> setup;
        const char* expected; // null: no tooltip
    };
    const Case cases[] = {
        {"a field of the record", "npc", true,
         [] {
             CampaignRoot().FindOrCreateNode("npc.n1.name", false, NodeTypeString)->GetValueAs<CStringValue>()->SetText(
                 "Miller");
         },
         "Miller"},
        {"the field is not a string", "npc", true,
         [] { CampaignRoot().FindOrCreateNode("npc.n1.name", false, NodeTypeNumber); }, nullptr},
        {"the record does not exist", "npc", true, [] { CampaignRoot().FindOrCreateNode("npc", false, 0); }, nullptr},
        {"the class's fixed text", "sign", true, [] {}, "A signpost"},
        {"shortcuts hidden", "sign", false, [] {}, nullptr},
        {"an unknown class", "nothing", true, [] {}, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CInputFixture f;
        f.AddClasses(R"(<windowclass name="npc"><datasource name="npc"/><tooltip field="name"/><sheetdata/></windowclass>
            <windowclass name="sign"><tooltip text="A signpost"/><sheetdata/></windowclass>)");
        c.setup();
        ASSERT_NE(f.Open(R"(<shortcut icon="pin"/>)"), nullptr);
        if (c.shown)
            f.control->OnMenuCommand(18);
        f.image->AddShortcut(ShortcutRecord{40, 40, c.shortcutClass, "npc.n1"});
        const POINT over = f.At(45, 45);
        MouseCursor().SetPointerPosition(over.x, over.y);
        TooltipContent tip;
        const bool has = f.control->GetTooltip(tip);
        EXPECT_EQ(has, c.expected != nullptr);
        if (c.expected && has)
            EXPECT_EQ(tip.text, c.expected);
        // Nowhere near the shortcut there is none.
        MouseCursor().SetPointerPosition(f.At(150, 150).x, f.At(150, 150).y);
        EXPECT_FALSE(f.control->GetTooltip(tip));
    }
}

TEST(ImageControlInput, APlayersMovedShortcutStaysItsOwn)
{
    CInputFixture f;
    ASSERT_NE(f.Open(R"(<shortcut icon="pin"/><drawing defaultsize="300,300"/>)", 300, 300), nullptr);
    ProgramMode = ModeClient;
    f.recorder.host = false;
    SetLocalUserName("bob");
    f.control->OnMenuCommand(18);
    f.image->AddShortcut(ShortcutRecord{40, 40, "note", "notes.n1"});
    f.recorder.sent.clear();
    const POINT icon = f.At(45, 45);
    f.Drag(icon.x, icon.y, icon.x + 20, icon.y + 10);
    EXPECT_EQ(f.image->Shortcuts()[0].x, 60);
    EXPECT_EQ(f.image->Shortcuts()[0].y, 50);
    EXPECT_TRUE(f.Codes("host").empty());
    ProgramMode = ModeHost;
}

// A token dragged on the map goes in the middle of the drag: a peer deletes it, the snap
// handler deletes it or the map's record, or the handler of its move at the release deletes
// the record. The drag ends with it: the rest of the drag neither moves the window nor the
// view, and nothing of the token is read again (the sanitizers check).
TEST(ImageControlInput, ADragWhoseTokenGoesEndsWithIt)
{
    struct Case
    {
        const char* how;
        std::string script;                          // the control's script
        std::function<void(CImageValue&)> meanwhile; // between two moves of the drag
        bool recordGoes;
    };
    const std::string deletes = "window.getDatabaseNode().delete()";
    const Case cases[] = {
        {"the host deletes the token", "", [](CImageValue& image) { image.DeleteAllTokens(false); }, false},
        {"onTokenSnap deletes the token",
         "function onTokenSnap(t, x, y) if t then t.delete() end return x, y end",
         {},
         false},
        {"onTokenSnap deletes the map's record",
         "function onTokenSnap(t, x, y) if t then " + deletes + " end return x, y end",
         {},
         true},
        {"onMove deletes the map's record at the release",
         "function onTokenAdded(t) function t.onMove(t) " + deletes + " end end",
         {},
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.how);
        CInputFixture f;
        ASSERT_NE(f.Open(R"(<drawing defaultsize="300,300"/>)", 300, 300, c.script), nullptr);
        CTokenPrototype* orc = f.AddOrc(20, 20);
        ASSERT_NE(orc, nullptr);
        ASSERT_NE(f.image->AddToken(orc, 100, 100, -1, false), nullptr);
        const RECT before = f.window->rect;
        const int viewX = f.image->GetViewpointX(), viewY = f.image->GetViewpointY();
        const POINT a = f.At(100, 100);
        f.Move(a.x, a.y);
        f.Press(a.x, a.y);
        f.Move(a.x + 20, a.y + 10, qv::kMkLButton);
        if (c.meanwhile)
            c.meanwhile(*f.image);
        f.Move(a.x + 40, a.y + 20, qv::kMkLButton);
        f.Move(a.x + 60, a.y + 30, qv::kMkLButton);
        f.Release(a.x + 60, a.y + 30);
        f.Frame();
        EXPECT_EQ(MouseTargets().Capture(), nullptr);
        EXPECT_EQ(MouseCursor().GetDragData(), nullptr);
        EXPECT_FALSE(InputRouting().DragInProgress());
        if (c.recordGoes)
        {
            EXPECT_EQ(CampaignRoot().FindNode("map1", false), nullptr);
            continue;
        }
        ASSERT_NE(WindowStack().FindWindow("map", "map1"), nullptr);
        EXPECT_EQ(f.window->rect.left, before.left);
        EXPECT_EQ(f.window->rect.top, before.top);
        EXPECT_EQ(f.image->GetViewpointX(), viewX);
        EXPECT_EQ(f.image->GetViewpointY(), viewY);
        EXPECT_TRUE(f.image->Tokens().empty());
        TheAssetManager().TokenPictures().Clear();
    }
}

// A token let go over a window that takes no tokens goes home: one from the map back to its
// place on the map, a floating one back to where it lay. Let go on the empty desktop, a map's
// token floats there and leaves the map.
TEST(ImageControlInput, ATokenLetGoOverAWindowThatTakesNoTokensGoesHome)
{
    CInputFixture f;
    ASSERT_NE(f.Open(R"(<drawing defaultsize="300,300"/>)", 300, 300), nullptr);
    CampaignRoot().FindOrCreateNode("notes.n1", false, NodeTypePlain);
    ASSERT_NE(WindowStack().OpenWindow("note", "notes.n1", nullptr, false), nullptr); // 700,50 100 x 80
    InputRoutingHooks hooks;
    hooks.dropOnDesktop = [](uint32_t, uint32_t, intptr_t point, CDragDropToken* data)
    { return DropOnDesktop(point, data); };
    InputRouting().SetHooks(hooks);
    DesktopDropTokens drops;
    drops.floatToken = [](CTokenPrototype& prototype, int x, int y) { FloatToken(prototype, x, y); };
    drops.deleteToken = [](CTokenInstance* token)
    { token->GetContainer()->DeleteToken(token->GetId(), false); };
    SetDesktopDropTokens(drops);
    CTokenPrototype* orc = f.AddOrc(20, 20);
    ASSERT_NE(orc, nullptr);
    CTokenInstance* token = f.image->AddToken(orc, 100, 100, -1, false);
    ASSERT_NE(token, nullptr);
    const POINT on = f.At(100, 100);

    f.Drag(on.x, on.y, 740, 90);
    EXPECT_EQ(f.image->Tokens().size(), 1u);
    EXPECT_EQ(token->GetPosition(), (TokenPoint{100, 100}));
    EXPECT_FALSE(token->IsDragging());
    EXPECT_TRUE(TokenFloaters().empty());
    EXPECT_EQ(MouseCursor().GetDragData(), nullptr);

    f.Drag(on.x, on.y, 900, 600);
    f.Frame();
    EXPECT_TRUE(f.image->Tokens().empty());
    ASSERT_EQ(TokenFloaters().size(), 1u);
    const RECT lay = TokenFloaters().front()->rect;
    EXPECT_EQ(lay.left, 890);

    f.Drag(900, 600, 740, 90);
    f.Frame();
    ASSERT_EQ(TokenFloaters().size(), 1u);
    EXPECT_EQ(TokenFloaters().front()->rect, lay);
    EXPECT_FALSE(TokenFloaters().front()->IsDragging());

    f.Drag(900, 600, 900, 400);
    f.Frame();
    ASSERT_EQ(TokenFloaters().size(), 1u);
    EXPECT_EQ(TokenFloaters().front()->rect.top, 390);
    DeleteTokenFloaters();
    f.Frame();
    SetDesktopDropTokens({});
    TheAssetManager().TokenPictures().Clear();
}

// The game master drags a token out from under the mask into the revealed part, and the host,
// busy, takes the whole drag in one go (no tick of the token's walk between its moves): the
// players get the token at once, and it stays shown to them.
TEST(ImageControlInput, ATokenDraggedOutOfTheMaskInOneGoComesToThePlayers)
{
    CInputFixture f;
    f.GivePicture(200, 200);
    qv::CreateFolders(f.data.Path() + "campaigns/Camp/maskedimages");
    ASSERT_TRUE(qv::gfx::SaveImagePng(MakePicture(200, 200,
                                                  [](int x, int)
                                                  {
                                                      const int revealed = x < 100 ? 255 : 0;
                                                      return Argb(255, revealed, revealed, revealed);
                                                  }),
                                      f.data.Path() + "campaigns/Camp/maskedimages/mask.png"));
    CampaignRoot()
        .FindNode("map1.image", false)
        ->GetValueAs<CImageValue>()
        ->SetFileNames("images/map.png", "maskedimages/mask.png", nullptr);
    ASSERT_NE(f.Open(""), nullptr);
    f.image->SendToUser(f.recorder.users[0]); // ann holds the map
    CTokenInstance* orc = f.image->AddToken(CInputFixture::AddOrc(16, 16), 150, 50, -1, false);
    ASSERT_NE(orc, nullptr);
    ASSERT_TRUE(f.recorder.Of("TOKAR").empty()) << "under the mask";

    f.DragIn(POINT{150, 50}, POINT{50, 50});
    while (f.image->StepMoves())
        ;
    EXPECT_TRUE(orc->IsVisible());
    std::vector<imagetest::CFrameRecorder::Sent> tokens = f.recorder.Of("TOKAR");
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_TRUE(tokens[0].to == "ann" || tokens[0].to == "all") << tokens[0].to;
    f.image->DeleteAllTokens(true);
    TheAssetManager().TokenPictures().Clear();
}

