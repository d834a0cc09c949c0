// The token bag window on a desktop: prototypes that arrive or leave while it is open, a reload
// under it, and its mouse input through the routing (bar, drops, radial menu).
#include "table/TokenBagControl.h"
#include "app/ProgramState.h"
#include "database/DataFileContext.h"
#include "database/DataNode.h"
#include "database/TokenValue.h"
#include "desktop/HotKeyBar.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/gfx/Image.h"
#include "platform/input/InputState.h"
#include "ruleset/TokenPrototype.h"
#include "table/TokenControl.h"
#include "tests/script/ScriptTestSupport.h"
#include "tests/windows/LifetimeFixtures.h"

#include <map>

using namespace qvtest;

namespace
{
// The window lies at 0,0; the bar's slots are 20 wide from 0,0, the token area from 0,40.
constexpr int kAreaTop = 40;

struct CTokenBagFixture : CLifetimeFixture
{
    CTokenBagFixture()
    {
        RegisterTokenBagMaker();
        for (const char* icon : {"bag", "custombag", "bagtop", "bagup", "arrangegrid", "shuffle", "insert"})
            PutIcon(icon);
        Add("tokens/orc.png", "");
        Add("tokens/beasts/wolf.png", "beasts");
        AddClasses(BagClass("tokenbag"));
    }
    // A window class of the bag, its control with the script given.
    static std::string BagClass(const std::string& name, const std::string& script = "")
    {
        return R"(<windowclass name=")" + name + R"(">
            <placement><size width="400" height="340"/><position x="0" y="0"/></placement>
            <sheetdata><tokenbag name="bag"><bounds>0,0,400,340</bounds>
              <tokenarea rect="0,40,-1,-1"/>
              <bag icon="bag" custom="custombag" top="bagtop" up="bagup"/>
              <bagbar rect="0,0,-1,20" slotsize="20,20"/>
              <grid width="32" height="32"/>)" +
               (script.empty() ? std::string() : "<script>" + script + "</script>") +
               "</tokenbag></sheetdata></windowclass>";
    }
    ~CTokenBagFixture() { WindowStack().CloseAll(); }

    static CTokenPrototype* Add(const std::string& name, const std::string& path, int kind = 0)
    {
        auto made = std::make_unique<CTokenPrototype>(name, kind, path, "tokens", name);
        qv::gfx::Image picture;
        picture.width = picture.height = 16;
        picture.bgra.assign(16 * 16 * 4, 200);
        const auto png = qv::gfx::EncodeImagePng(picture);
        EXPECT_EQ(made->LoadBitmapFromMemory(png->data(), png->size()), 0);
        return RegisterTokenPrototype(TheAssetManager().TokenPictures(), std::move(made));
    }
    CTokenBagControl* Open()
    {
        window = WindowStack().OpenWindow("tokenbag", "", nullptr, false);
        bag = window ? dynamic_cast<CTokenBagControl*>(window->FindControl("bag")) : nullptr;
        // On the grid, so that no entry lies over another wherever the random places fell.
        if (bag)
            bag->Tree().Arrange(bag->Tree().Root());
        return bag;
    }
    // The names of a bag's tokens and bags ("[name]"), in list order.
    static std::vector<std::string> Names(const BagEntry& in)
    {
        std::vector<std::string> names;
        for (const auto& entry : in.entries)
            names.push_back(entry->bag ? "[" + entry->name + "]" : entry->prototype->Name());
        return names;
    }
    static BagEntry* Child(BagEntry& in, const std::string& name)
    {
        for (const auto& entry : in.entries)
            if (entry->bag ? entry->name == name : entry->prototype->Name() == name)
                return entry.get();
        return nullptr;
    }
    BagEntry& Root() { return bag->Tree().Root(); }
    // The screen point at the middle of an entry of the current bag.
    static POINT Middle(const BagEntry& entry) { return POINT{entry.x + 8, kAreaTop + entry.y + 8}; }

    CWindowInstance* window = nullptr;
    CTokenBagControl* bag = nullptr;
};
} // namespace

// Pictures offered while the bag is open (a module's, one that arrived from the host) are filed
// once, in their bag; a module's picture that its module lets go leaves the bag and the map.
TEST(TokenBagControl, PrototypesArrivingAndLeavingWhileOpen)
{
    CTokenBagFixture f;
    ASSERT_NE(f.Open(), nullptr);
    EXPECT_EQ(f.Names(f.Root()), (std::vector<std::string>{"tokens/orc.png", "[beasts]"}));

    CTokenPrototype* cub = f.Add("tokens/beasts/cub.png", "beasts");
    OfferTokenPrototype(*cub);
    OfferTokenPrototype(*cub); // its picture arrives again: the same token
    EXPECT_EQ(f.Names(*f.Child(f.Root(), "beasts")),
              (std::vector<std::string>{"tokens/beasts/wolf.png", "tokens/beasts/cub.png"}));

    // A module activated while the bag is open: its pictures show in their folder bag.
    CTokenPrototype* ghoul = f.Add("tokens/crypt/ghoul.png@Crypt", "crypt", TokenHostOnly);
    ghoul->SetModuleName("Crypt");
    CTokenPrototypeRef module(ghoul);
    OfferTokenPrototype(*ghoul);
    ASSERT_NE(f.Child(f.Root(), "crypt"), nullptr);
    EXPECT_EQ(f.Names(*f.Child(f.Root(), "crypt")), std::vector<std::string>{"tokens/crypt/ghoul.png@Crypt"});
    // Its module lets go: the bag drops it, the map forgets it, and the bag draws on.
    module.Reset();
    EXPECT_TRUE(f.Child(f.Root(), "crypt")->entries.empty());
    EXPECT_EQ(FindTokenPrototype("tokens/crypt/ghoul.png@Crypt"), nullptr);
    f.Frame();

    // Closed, the bag is offered nothing.
    WindowStack().CloseAll();
    f.Frame();
    EXPECT_EQ(CTokenBagControl::Instance(), nullptr);
    OfferTokenPrototype(*f.Add("tokens/late.png", ""));
}

// A ruleset reload empties the registry under the open bag, a token drag from it and a sheet's
// token field: the bag still draws and drops what it shows, and closing everything afterwards
// touches nothing freed.
TEST(TokenBagControl, AReloadUnderTheOpenBagFreesNothingItShows)
{
    CTokenBagFixture f;
    InstallTokenValueBinding();
    RegisterTokenControlMakers();
    f.AddClasses(R"(<windowclass name="sheet"><placement><size width="100" height="60"/>
        <position x="500" y="0"/></placement>
        <sheetdata><tokenfield name="token"><bounds>10,10,40,40</bounds></tokenfield></sheetdata></windowclass>)");
    CampaignRoot().CreateChild("pc", 0);
    CWindowInstance* sheet = WindowStack().OpenWindow("sheet", "pc", nullptr, false);
    ASSERT_NE(sheet, nullptr);
    auto* field = dynamic_cast<CTokenControl*>(sheet->FindControl("token"));
    ASSERT_NE(field, nullptr);
    field->Value()->SetPrototypeName("tokens/orc.png");
    ASSERT_NE(field->Value()->GetPrototype(), nullptr);
    ASSERT_NE(f.Open(), nullptr);
    BagEntry* orc = f.Child(f.Root(), "tokens/orc.png");
    ASSERT_NE(orc, nullptr);
    const POINT from = f.Middle(*orc);
    f.Move(from.x, from.y);
    f.Press(from.x, from.y);
    f.Move(from.x + 30, from.y + 30, qv::kMkLButton);
    f.Move(from.x + 60, from.y + 60, qv::kMkLButton);

    TheAssetManager().TokenPictures().Clear();
    f.Frame();
    EXPECT_EQ(field->Value()->GetPrototype()->Name(), "tokens/orc.png");
    f.Release(from.x + 60, from.y + 60);
    // Dropped on top, where it was let go.
    EXPECT_EQ(f.Names(f.Root()), (std::vector<std::string>{"[beasts]", "tokens/orc.png"}));
    EXPECT_EQ(f.Root().entries.back()->x, from.x + 60 - 8);
    f.Frame();
    WindowStack().CloseAll();
    f.Frame();
}

// The bar through the mouse: a bag dropped on a free slot is pinned there; a token dropped on
// Up, Top or a pinned bag moves into it (its bag path follows); clicks on them open the bag.
TEST(TokenBagControl, TheBarPinsBagsTakesTokensAndOpensBags)
{
    CTokenBagFixture f;
    ASSERT_NE(f.Open(), nullptr);
    const POINT top{10, 10}, up{30, 10}, pin{50, 10};
    BagEntry* beasts = f.Child(f.Root(), "beasts");
    ASSERT_NE(beasts, nullptr);
    POINT at = f.Middle(*beasts);
    f.Drag(at.x, at.y, pin.x, pin.y);
    EXPECT_EQ(f.bag->Shortcut(0), beasts);
    EXPECT_EQ(f.Child(f.Root(), "beasts"), beasts); // pinned, not moved

    at = f.Middle(*f.Child(f.Root(), "tokens/orc.png"));
    f.Drag(at.x, at.y, pin.x, pin.y);
    EXPECT_EQ(f.Names(f.Root()), std::vector<std::string>{"[beasts]"});
    EXPECT_EQ(f.Names(*beasts), (std::vector<std::string>{"tokens/beasts/wolf.png", "tokens/orc.png"}));
    EXPECT_EQ(FindTokenPrototype("tokens/orc.png")->BagPath(), "beasts");

    struct SCase
    {
        POINT click;
        BagEntry* from;
        BagEntry* opens;
    };
    const SCase clicks[] = {{pin, &f.Root(), beasts}, {up, beasts, &f.Root()}, {up, &f.Root(), &f.Root()},
                            {pin, &f.Root(), beasts}, {top, beasts, &f.Root()}};
    for (const SCase& c : clicks)
    {
        SCOPED_TRACE(testing::Message() << "click at " << c.click.x);
        f.bag->SetCurrentBag(*c.from);
        f.Click(c.click.x, c.click.y);
        EXPECT_EQ(&f.bag->CurrentBag(), c.opens);
    }

    // From inside the bag, a token dropped on Up goes to the bag above.
    f.bag->SetCurrentBag(*beasts);
    BagEntry* wolf = f.Child(*beasts, "tokens/beasts/wolf.png");
    ASSERT_NE(wolf, nullptr);
    at = f.Middle(*wolf);
    f.Drag(at.x, at.y, up.x, up.y);
    EXPECT_EQ(f.Names(f.Root()), (std::vector<std::string>{"[beasts]", "tokens/beasts/wolf.png"}));
    EXPECT_EQ(FindTokenPrototype("tokens/beasts/wolf.png")->BagPath(), "");
    // And back in the root, a token dropped onto a bag in the area goes into it.
    f.bag->SetCurrentBag(f.Root());
    at = f.Middle(*f.Child(f.Root(), "tokens/beasts/wolf.png"));
    const POINT onto = f.Middle(*beasts);
    f.Drag(at.x, at.y, onto.x, onto.y);
    EXPECT_EQ(f.Names(f.Root()), std::vector<std::string>{"[beasts]"});
    EXPECT_EQ(FindTokenPrototype("tokens/beasts/wolf.png")->BagPath(), "beasts");
    f.Frame();
}

// A double click on a bag is judged by the clicks' own times, not by when the program took
// them in: two 80 ms apart taken either side of a slow frame open it, two 600 ms apart taken at
// once do not.
TEST(TokenBagControl, ADoubleClickIsJudgedByTheClicksOwnTimes)
{
    qv::CFakeClock clock;
    clock.Set(100'000);
    qv::SetClock(&clock);
    CTokenBagFixture f;
    ASSERT_NE(f.Open(), nullptr);
    BagEntry* beasts = f.Child(f.Root(), "beasts");
    ASSERT_NE(beasts, nullptr);
    const POINT at = f.Middle(*beasts);
    const struct
    {
        uint64_t apart, takenApart;
        bool opens;
    } cases[] = {{80, 700, true}, {600, 0, false}, {80, 0, true}};
    uint64_t made = 200'000;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.apart << " ms apart, taken " << c.takenApart << " ms apart");
        f.bag->SetCurrentBag(f.Root());
        made += 10'000;
        qv::InputState().SetMessageTime(made);
        f.Click(at.x, at.y);
        clock.Advance(c.takenApart);
        qv::InputState().SetMessageTime(made + c.apart);
        f.Click(at.x, at.y);
        EXPECT_EQ(&f.bag->CurrentBag(), c.opens ? beasts : &f.Root());
    }
    qv::InputState().SetMessageTime(std::nullopt);
    qv::SetClock(nullptr);
    f.Frame();
}

// Where entries overlap, the one drawn on top (the later one in the bag's list) is under the
// pointer, whichever of them is a token or a bag.
TEST(TokenBagControl, TheEntryDrawnOnTopIsUnderThePointer)
{
    CTokenBagFixture f;
    ASSERT_NE(f.Open(), nullptr);
    BagEntry* orc = f.Child(f.Root(), "tokens/orc.png");
    BagEntry* beasts = f.Child(f.Root(), "beasts");
    ASSERT_NE(orc, nullptr);
    ASSERT_NE(beasts, nullptr);
    const auto index = [&](const BagEntry* entry)
    {
        const auto& entries = f.Root().entries;
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].get() == entry)
                return i;
        return entries.size();
    };
    // Each over the other in turn: the later of the two lies 4 pixels right and down of the other.
    for (int round = 0; round < 2; ++round)
    {
        BagEntry* below = index(orc) < index(beasts) ? orc : beasts;
        BagEntry* above = below == orc ? beasts : orc;
        SCOPED_TRACE(above == orc ? "the orc on top" : "the bag on top");
        above->x = below->x + 4;
        above->y = below->y + 4;
        const POINT overlap = f.Middle(*below);
        EXPECT_EQ(f.bag->EntryAt(POINT{overlap.x + 4, overlap.y + 4}), above);
        // Where only the lower one lies, it is taken.
        EXPECT_EQ(f.bag->EntryAt(POINT{below->x + 1, kAreaTop + below->y + 1}), below);
        // Bring the other one to the end of the list, on top.
        auto& entries = f.Root().entries;
        const size_t at = index(below);
        auto moved = std::move(entries[at]);
        entries.erase(entries.begin() + long(at));
        entries.push_back(std::move(moved));
    }
    f.Frame();
}

// The radial menu through the mouse: a new bag under the pointer, tokens moved into it, the bag
// pinned; deleting it sends its tokens home and clears its slot; clearing a slot; arranging
// puts moved entries back on the grid; shuffling keeps every entry inside the area.
TEST(TokenBagControl, TheRadialMenuCommands)
{
    CTokenBagFixture f;
    ASSERT_NE(f.Open(), nullptr);
    const POINT pin{50, 10};
    std::map<std::string, POINT> arranged;
    for (const auto& entry : f.Root().entries)
        arranged[entry->bag ? entry->name : entry->prototype->Name()] = POINT{entry->x, entry->y};

    f.ChooseFromMenu(300, 250, {6}); // Add new bag
    ASSERT_EQ(f.Root().entries.size(), 3u);
    BagEntry* made = f.Root().entries.back().get();
    EXPECT_TRUE(made->bag && made->custom);
    EXPECT_EQ(made->x, 300 - 8);
    EXPECT_EQ(made->y, 250 - kAreaTop - 8);
    POINT at = f.Middle(*f.Child(f.Root(), "tokens/orc.png"));
    f.Drag(at.x, at.y, 300, 250);
    EXPECT_EQ(f.Names(*made), std::vector<std::string>{"tokens/orc.png"});
    f.Drag(300, 250, pin.x, pin.y);
    EXPECT_EQ(f.bag->Shortcut(0), made);

    f.ChooseFromMenu(300, 250, {6}); // Delete bag
    EXPECT_EQ(f.Names(f.Root()), (std::vector<std::string>{"[beasts]", "tokens/orc.png"}));
    EXPECT_EQ(f.bag->Shortcut(0), nullptr);
    EXPECT_EQ(FindTokenPrototype("tokens/orc.png")->BagPath(), "");
    f.Frame();

    BagEntry* beasts = f.Child(f.Root(), "beasts");
    at = f.Middle(*beasts);
    f.Drag(at.x, at.y, pin.x, pin.y);
    ASSERT_EQ(f.bag->Shortcut(0), beasts);
    f.ChooseFromMenu(pin.x, pin.y, {1}); // Clear slot
    EXPECT_EQ(f.bag->Shortcut(0), nullptr);

    at = f.Middle(*f.Child(f.Root(), "tokens/orc.png"));
    f.Drag(at.x, at.y, 200, 200);
    f.ChooseFromMenu(300, 250, {3}); // Arrange
    for (const auto& entry : f.Root().entries)
    {
        const POINT expected = arranged[entry->bag ? entry->name : entry->prototype->Name()];
        EXPECT_EQ(entry->x, expected.x);
        EXPECT_EQ(entry->y, expected.y);
    }

    f.ChooseFromMenu(300, 250, {4}); // Shuffle
    ASSERT_EQ(f.Root().entries.size(), 2u);
    const RECT& area = f.bag->TokenArea();
    for (const auto& entry : f.Root().entries)
    {
        EXPECT_GE(entry->x, 0);
        EXPECT_GE(entry->y, 0);
        EXPECT_LE(entry->x + 16, area.right - area.left);
        EXPECT_LE(entry->y + 16, area.bottom - area.top);
    }
    f.Frame();
}

// A bag dragged out of the bag cannot become a hot key: the bar leaves its key empty; a token
// dragged the same way is taken.
TEST(TokenBagControl, TheHotKeyBarRefusesABagAndTakesAToken)
{
    CTokenBagFixture f;
    ASSERT_NE(f.Open(), nullptr);
    // A player without an identity: the bar keeps no file of its keys.
    const auto mode = ProgramMode;
    ProgramMode = ModeClient;
    CHotKeyBar bar;
    std::unique_ptr<CDataNode> element(
        ParseXmlText("<hotkeybar><location offset=\"0\" height=\"40\" /></hotkeybar>", "base.xml", nullptr));
    ASSERT_TRUE(element);
    bar.ReadDefinition(*element);
    struct SCase
    {
        const char* entry;
        bool taken;
    };
    for (const SCase& c : {SCase{"beasts", false}, SCase{"tokens/orc.png", true}})
    {
        SCOPED_TRACE(c.entry);
        BagEntry* entry = f.Child(f.Root(), c.entry);
        ASSERT_NE(entry, nullptr);
        const POINT at = f.Middle(*entry);
        f.Move(at.x, at.y);
        f.Press(at.x, at.y);
        for (int step = 1; step <= 3; ++step)
            f.Move(at.x + 4 * step, at.y + 4 * step, qv::kMkLButton);
        CDragDropToken* drag = MouseCursor().GetDragData();
        ASSERT_NE(drag, nullptr);
        EXPECT_EQ(bar.OnDrop(qv::kWmLButtonUp, 0, qv::PackPoint(5, 700), drag), kMouseHandled);
        EXPECT_EQ(bar.GetSlot(CHotKeyBar::CurrentBank(), 0) != nullptr, c.taken);
        f.Release(at.x, at.y);
        bar.ClearSlot(CHotKeyBar::CurrentBank(), 0);
    }
    ProgramMode = mode;
    f.Frame();
}

// A second token bag is refused with a warning; the first goes on as the one bag.
TEST(TokenBagControl, ASecondBagIsRefused)
{
    CTokenBagFixture f;
    ASSERT_NE(f.Open(), nullptr);
    f.AddClasses(R"(<windowclass name="otherbag"><placement><size width="100" height="100"/></placement>
        <sheetdata><tokenbag name="bag"><bounds>0,0,100,100</bounds></tokenbag></sheetdata></windowclass>)");
    LogCapture log;
    CWindowInstance* other = WindowStack().OpenWindow("otherbag", "", nullptr, false);
    EXPECT_TRUE(log.Contains("Attempt to create multiple token bag instances"));
    EXPECT_EQ(CTokenBagControl::Instance(), f.bag);
    if (other)
        other->Close(false, true, true);
    f.Frame();
    EXPECT_EQ(CTokenBagControl::Instance(), f.bag);
    OfferTokenPrototype(*f.Add("tokens/late.png", ""));
    EXPECT_NE(f.Child(f.Root(), "tokens/late.png"), nullptr);
}

// Tooltips under the pointer: Top, Up, a pinned bag's name, a folder bag's name; a custom bag
// and an empty slot have none.
TEST(TokenBagControl, TooltipsNameWhatIsUnderThePointer)
{
    CTokenBagFixture f;
    ASSERT_NE(f.Open(), nullptr);
    BagEntry* beasts = f.Child(f.Root(), "beasts");
    ASSERT_NE(beasts, nullptr);
    POINT at = f.Middle(*beasts);
    f.Drag(at.x, at.y, 50, 10);
    f.ChooseFromMenu(300, 250, {6}); // a custom bag at 300,250
    ASSERT_EQ(f.bag->Shortcut(0), beasts);
    at = f.Middle(*beasts);
    struct SCase
    {
        POINT at;
        const char* tip; // nullptr: none
    };
    const SCase cases[] = {{{10, 10}, "Top"}, {{30, 10}, "Up"}, {{50, 10}, "beasts"}, {{70, 10}, nullptr},
                           {at, "beasts"},    {{300, 250}, nullptr}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        f.Move(c.at.x, c.at.y);
        f.Move(c.at.x, c.at.y);
        TooltipContent tip;
        EXPECT_EQ(f.bag->GetTooltip(tip), c.tip != nullptr);
        if (c.tip)
            EXPECT_EQ(tip.text, c.tip);
    }
}

// Of the mouse events of a control the bag tells its script only of drops, the wheel and its
// menu items: clicks on its tokens, bags and bar, and double clicks on a bag, stay the bag's.
TEST(TokenBagControl, TheScriptHearsOnlyDropsTheWheelAndMenuItems)
{
    CTokenBagFixture f;
    f.PutIcon("mine");
    f.AddClasses(f.BagClass("scriptedbag", R"(
            heard = ''
            function onInit() registerMenuItem('Mine', 'mine', 2) end
            function onClickDown() heard = heard .. 'down ' end
            function onClickRelease() heard = heard .. 'up ' end
            function onDoubleClick() heard = heard .. 'double ' end
            function onWheel() heard = heard .. 'wheel '; return true end
            function onDrop() heard = heard .. 'drop '; return true end
            function onMenuSelection() heard = heard .. 'menu ' end)"));
    f.window = WindowStack().OpenWindow("scriptedbag", "", nullptr, false);
    ASSERT_NE(f.window, nullptr);
    f.bag = dynamic_cast<CTokenBagControl*>(f.window->FindControl("bag"));
    ASSERT_NE(f.bag, nullptr);
    f.bag->Tree().Arrange(f.bag->Tree().Root());
    f.SetGlobal("bag", f.bag);

    const POINT orc = f.Middle(*f.Child(f.Root(), "tokens/orc.png"));
    const POINT beasts = f.Middle(*f.Child(f.Root(), "beasts"));
    f.Click(orc.x, orc.y);
    f.Click(beasts.x, beasts.y);
    f.Click(beasts.x, beasts.y); // a double click opens the bag
    EXPECT_EQ(&f.bag->CurrentBag(), f.Child(f.Root(), "beasts"));
    f.Click(10, 10);   // Top
    f.Click(300, 300); // the empty area
    EXPECT_EQ(f.Run("result = bag.heard"), 0) << f.error;
    EXPECT_EQ(f.Global("result"), "");

    f.Send(qv::kWmMouseWheel, 300, 300, 120u << 16);
    auto data = std::make_unique<CDragDropToken>();
    data->SetType("string");
    data->SetStringData("hello");
    f.bag->OnDrop(qv::kWmLButtonUp, 0, qv::PackPoint(300, 300), data.get());
    f.ChooseFromMenu(300, 300, {1});
    EXPECT_EQ(f.Run("result = bag.heard"), 0) << f.error;
    EXPECT_EQ(f.Global("result"), "wheel drop menu ");
    f.Frame();
}

namespace
{
// The fixture's bag on the host of campaign "Camp", or in local mode.
struct CLayoutFileFixture : CTokenBagFixture
{
    explicit CLayoutFileFixture(int mode)
    {
        ProgramMode = mode;
        CDataFileContext context;
        context.campaignFolder = mode == ModeLocal ? "" : "Camp";
        SetDataFileContext(context);
        SetLocalUserName("");
    }
    ~CLayoutFileFixture()
    {
        WindowStack().CloseAll();
        WindowStack().DeleteClosedWindows();
        SetDataFileContext(CDataFileContext());
    }
    void Close()
    {
        WindowStack().CloseAll();
        WindowStack().DeleteClosedWindows();
    }
    std::string Folder() const
    {
        return state.data.Path() + (ProgramMode == ModeLocal ? "" : "campaigns/Camp/");
    }
};
} // namespace

// A layout file the bag cannot read (saved as UTF-16, say) is kept aside whole before the bag
// writes its own, and the console says where.
TEST(TokenBagControl, AnUnreadableLayoutFileIsKeptAsideAndNamed)
{
    CLayoutFileFixture f(ModeHost);
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("tokens/orc.png::5:6\n"))
        utf16 += std::string(1, c) + '\0';
    const std::string file = f.Folder() + "usersettings/tokens_";
    WriteFile(file, utf16);
    ASSERT_NE(f.Open(), nullptr);
    EXPECT_TRUE(
        f.state.log.Contains("lines of the token bag layout 'usersettings/tokens_' could not be read"));
    std::vector<std::string> names = qv::ListFolder(f.Folder() + "usersettings");
    ASSERT_EQ(names.size(), 2u);
    const std::string kept = names[0] == "tokens_" ? names[1] : names[0];
    EXPECT_TRUE(kept.starts_with("tokens_.kept-")) << kept;
    EXPECT_TRUE(f.state.log.Contains(kept));
    EXPECT_EQ(ReadFile(f.Folder() + "usersettings/" + kept), utf16);
    f.Close();
    EXPECT_NE(ReadFile(file).find("tokens/orc.png::"), std::string::npos);
    // A file that reads is not copied again.
    ASSERT_NE(f.Open(), nullptr);
    f.Close();
    EXPECT_EQ(qv::ListFolder(f.Folder() + "usersettings").size(), 2u);
}

// Local mode, which opens no campaign, keeps the layout in the data folder: the bag shows its
// pictures where they were left, and closing it logs no failure.
TEST(TokenBagControl, LocalModeKeepsItsLayoutInTheDataFolder)
{
    CLayoutFileFixture f(ModeLocal);
    ASSERT_NE(f.Open(), nullptr);
    BagEntry* orc = f.Child(f.Root(), "tokens/orc.png");
    ASSERT_NE(orc, nullptr);
    orc->x = 123;
    orc->y = 45;
    f.Close();
    EXPECT_FALSE(f.state.log.Contains("Could not save the token bag layout"));
    EXPECT_NE(ReadFile(f.state.data.Path() + "usersettings/tokens_").find("tokens/orc.png::123:45"),
              std::string::npos);
    WindowStack().OpenWindow("tokenbag", "", nullptr, false);
    f.bag = CTokenBagControl::Instance();
    ASSERT_NE(f.bag, nullptr);
    orc = f.Child(f.Root(), "tokens/orc.png");
    ASSERT_NE(orc, nullptr);
    EXPECT_EQ(orc->x, 123);
    EXPECT_EQ(orc->y, 45);
}
