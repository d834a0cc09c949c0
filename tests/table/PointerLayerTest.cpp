// The pointer layer's rules without a window: distances of every shape, which pointer the
// cursor hovers, the pointer menu per condition and its commands, drags that draw, move and
// quickly point, who may handle which pointer, what is sent when, what is redrawn, and
// pointers that go away while they are dragged or hovered.
#include "chat/ChatEntry.h"
#include "chat/ChatWindow.h"
#include "database/DataNode.h"
#include "desktop/RadialMenu.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "table/PointerInterface.h"
#include "table/PointerShape.h"
#include "tests/table/PointerLayerFixture.h"
#include "tests/table/TableFixture.h"
#include "windows/WindowControl.h"

#include <functional>
#include <map>
#include <optional>

using namespace tabletest;
using pointertest::CTestPointerLayer;

namespace
{
constexpr uint32_t kMove = qv::kWmMouseMove, kUp = qv::kWmLButtonUp;
// kBoth holds the left and right button flags together; a press or drag with both is what makes
// the quick pointer in the tests below.
constexpr uint32_t kLeft = qv::kMkLButton, kBoth = qv::kMkLButton | qv::kMkRButton;

// Each test gets a fresh CTestPointerLayer bound to the picture's pointer container. The layer's
// rectangle, origin (10,20) and zoom 1 come from its type, so At turns picture points into screen
// points the same way in every test unless a test changes the zoom.
class PointerLayer : public TableTest
{
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        // The picture's pointers as the messages find them: the image node's own value once
        // image values are made, else the stand-in.
        pointers = FindPointerContainer(node);
        // The assertion stops the test before a null container is handed to the layer, which is
        // bound only once the container is known.
        ASSERT_NE(pointers, nullptr);
        layer = std::make_unique<CTestPointerLayer>();
        layer->SetPointerContainer(pointers);
    }
    void TearDown() override
    {
        // The layer goes before TableTest tears down the table it points into. The Alt key, which
        // the quick-pointer test sets in the global input state, is released so it cannot carry
        // into the next test's choice of shape.
        layer.reset();
        qv::InputState().SetDown(qv::kVkMenu, false);
        TableTest::TearDown();
    }
    // A player's program speaking as the rogue.
    void BecomeBob()
    {
        BecomePlayer("bob");
        // Granting the identity makes "rogue" bob's current identity, so pointers he draws or
        // moves afterwards belong to "rogue", and only those are his to hover, drag and remove.
        IdentityManager().OnIdentityReply(IdentityGranted, "rogue", "rogue", 0);
    }
    CPointerInstance* Add(const std::string& owner, int32_t id, int sx, int sy, int ex, int ey,
                          int32_t type = PointerArrow)
    {
        // The same owner and id update the existing pointer in place instead of adding a second
        // one; tests rely on this to reset pointers between cases. The custom type name is left
        // empty.
        return pointers->AddOrUpdatePointer(owner, id, sx, sy, ex, ey, type, "");
    }
    // A drag in picture points: moves to each point, then the release at the last.
    MouseResult Drag(POINT press, std::vector<POINT> moves, uint32_t keys = kLeft)
    {
        // Every message carries the press point as its anchor and the same keys. The result is
        // that of the release, or kMouseNotHandled for an empty list. Example at zoom 2 with
        // origin (10,20): press (60,20) goes out as screen (130,60).
        MouseResult result = kMouseNotHandled;
        for (size_t i = 0; i < moves.size(); ++i)
            result = layer->OnPointerDrag(i + 1 < moves.size() ? kMove : kUp, keys,
                                          layer->At(press.x, press.y), layer->At(moves[i].x, moves[i].y));
        return result;
    }
    std::string Ends(const CPointerInstance* pointer) const
    {
        // A null pointer reads as "gone" so that a removed pointer can still be compared as text;
        // any other pointer reads as "sx,sy ex,ey".
        if (!pointer)
            return "gone";
        return std::to_string(pointer->startX) + "," + std::to_string(pointer->startY) + " " +
               std::to_string(pointer->endX) + "," + std::to_string(pointer->endY);
    }
    std::string PointerBytes(const std::string& owner, int32_t id, int32_t type, int sx, int sy, int ex,
                             int ey)
    {
        // The expected message body in field order: node path, owner, a zero, id, type, an empty
        // custom type, then start and end coordinates.
        return Bytes()
            .s(pointers->GetNodePath())
            .s(owner)
            .i(0)
            .i(id)
            .i(type)
            .s("")
            .i(sx)
            .i(sy)
            .i(ex)
            .i(ey)
            .str();
    }

    std::unique_ptr<CTestPointerLayer> layer;
    CPointerContainer* pointers = nullptr;
};
} // namespace

TEST(PointerDistance, EveryShapeMeasuresInWholePictureUnits)
{
    // Each case gives a shape, its ends, a point and the whole-unit distance expected. Behind an
    // arrow's start, (-4,3) is 4 across and 3 up from (0,0), so 5. A circle of radius 10 gives 0
    // at its centre, while points at 6 and 12 measure 4 and 2 to the rim. For a cone down, (3,12)
    // is about 12.37 from the apex, 2.37 past a reach of 10, which comes out as 2.
    struct Case
    {
        const char* what;
        int32_t type;
        int sx, sy, ex, ey;
        int px, py;
        int distance;
    } cases[] = {
        {"beside an arrow", PointerArrow, 0, 0, 10, 0, 5, 3, 3},
        {"behind an arrow's start", PointerArrow, 0, 0, 10, 0, -4, 3, 5},
        {"past an arrow's end", PointerArrow, 0, 0, 10, 0, 13, 4, 5},
        {"an arrow of no length", PointerArrow, 5, 5, 5, 5, 8, 9, 5},
        {"a circle's centre", PointerCircle, 0, 0, 10, 0, 0, 0, 0},
        {"outside a circle", PointerCircle, 0, 0, 10, 0, 12, 0, 2},
        {"inside a circle", PointerCircle, 0, 0, 10, 0, 6, 0, 4},
        {"beyond the arc of a cone up", PointerCone, 0, 0, 0, -10, 0, -12, 2},
        {"beyond the right of the arc of a cone down", PointerCone, 0, 0, 0, 10, 3, 12, 2},
        // Across the turn from -pi to pi: the arc still counts.
        {"beyond the left of the arc of a cone down", PointerCone, 0, 0, 0, 10, -3, 12, 2},
        {"beside a cone's edge", PointerCone, 0, 0, 0, -10, 10, -3, 4},
        {"a square's start", PointerSquare, 0, 0, 10, 0, 0, 0, 0},
        {"outside a square's side", PointerSquare, 0, 0, 10, 0, 15, 2, 4},
        {"above a square", PointerSquare, 0, 0, 10, 0, 1, -20, 12},
        {"a square of no size", PointerSquare, 0, 0, 0, 0, 4, 5, 4},
        {"a custom shape without curves: its ends", PointerCustom, 0, 0, 30, 0, 100, 0, 70},
        {"an unknown shape", 9, 0, 0, 10, 0, 0, 0, pointer_shape::kFar},
    };
    for (const Case& c : cases)
    {
        // A standalone instance with no container; only its shape and ends are set before
        // measuring.
        CPointerInstance pointer(nullptr, "", 0);
        pointer.type = c.type;
        pointer.startX = c.sx, pointer.startY = c.sy, pointer.endX = c.ex, pointer.endY = c.ey;
        EXPECT_EQ(pointer.DistanceTo(c.px, c.py), c.distance) << c.what;
    }

    // Custom curves: a straight one, and one folded into a single point (no steps of no size).
    struct CurveCase
    {
        const char* what;
        PointerCurve curve;
        int px, py;
        int distance;
    } curves[] = {
        {"beside a straight curve", PointerCurve{{0, 10, 20, 30}, {0, 0, 0, 0}}, 15, 4, 4},
        {"far above a straight curve", PointerCurve{{0, 10, 20, 30}, {0, 0, 0, 0}}, 15, -50, 50},
        {"a curve that is one point", PointerCurve{{200, 200, 200, 200}, {5, 5, 5, 5}}, 200, 9, 4},
    };
    for (const CurveCase& c : curves)
    {
        CPointerInstance pointer(nullptr, "", 0);
        pointer.type = PointerCustom;
        pointer.endX = 30;
        // The curve must be accepted first. The two straight curves run along y=0 from x 0 to 30,
        // so (15,4) is 4 away and (15,-50) is 50. The third curve is four copies of (200,5), so
        // (200,9) is 4 away.
        ASSERT_TRUE(pointer.SetCustomCurves({c.curve}));
        EXPECT_EQ(pointer.DistanceTo(c.px, c.py), c.distance) << c.what;
    }
    // A segment whose two ends coincide measures to that single point: (6,8) is 3 across and 4
    // down from (3,4), so the distance is 5.
    EXPECT_EQ(pointer_shape::SegmentDistance({3, 4}, {3, 4}, {6, 8}), 5.0);
}

TEST_F(PointerLayer, TheNearestPointerWithinFifteenScreenPixelsIsHoveredAndTiesKeepTheEarlier)
{
    // A lies along y=0 and B along y=10, both from x 0 to 100, so a point at y=5 is 5 from each.
    Add("", 1, 0, 0, 100, 0);   // A
    Add("", 2, 0, 10, 100, 10); // B
    // Each case gives a zoom, a picture point and the hovered id. At y=5 the two pointers tie and
    // A, added first, wins. The reach of 15 screen pixels is taken in whole picture units: 14 in
    // and 15 out at zoom 1, 6 in and 7 out at zoom 2, 29 in and 30 out at zoom 0.5. The point
    // (200,0) is 100 past both ends.
    struct Case
    {
        double zoom;
        int x, y;
        int hovered; // id, 0 for none
    } cases[] = {
        {1.0, 50, 5, 1},  {1.0, 50, 8, 2},   {1.0, 50, -14, 1}, {1.0, 50, -15, 0}, {2.0, 50, -6, 1},
        {2.0, 50, -7, 0}, {0.5, 50, -29, 1}, {0.5, 50, -30, 0}, {1.0, 50, 24, 2},  {1.0, 200, 0, 0},
    };
    for (const Case& c : cases)
    {
        layer->zoom = c.zoom;
        layer->UpdateHoverPointer(c.x, c.y);
        CPointerInstance* hovered = layer->HoveredPointer();
        EXPECT_EQ(hovered ? hovered->id : 0, c.hovered) << c.zoom << " " << c.x << "," << c.y;
    }
    // A player's program hovers only its own identity's pointers.
    BecomeBob();
    // At (50,9) the host's B is 1 away and the rogue's pointer 11, yet the rogue's is hovered
    // because a player's program skips other owners. At (50,0) the rogue's pointer is 20 away, so
    // nothing is hovered.
    Add("rogue", 3, 0, 20, 100, 20);
    layer->zoom = 1.0;
    layer->UpdateHoverPointer(50, 9);
    ASSERT_NE(layer->HoveredPointer(), nullptr);
    EXPECT_EQ(layer->HoveredPointer()->owner, "rogue");
    layer->UpdateHoverPointer(50, 0);
    EXPECT_EQ(layer->HoveredPointer(), nullptr);
}

TEST_F(PointerLayer, TheMenuOffersShapesOrTheRulesetsTypesAndTheRemovalsThatApply)
{
    using Slots = std::map<int, std::pair<int, std::string>>; // slot: command, label
    // Shape commands 1001 to 1004 sit in slots 0, 7, 6 and 5. Ruleset types fill slots in the same
    // order, 0, 7, 6, 5 and then 4, taking commands from 1001 upward by their position in the
    // list.
    const Slots shapes{{0, {1001, "Draw Arrow"}},
                       {5, {1004, "Draw Cone"}},
                       {6, {1003, "Draw Circle"}},
                       {7, {1002, "Draw Square"}}};
    std::vector<PointerTypeEntry> six;
    // Six types whose values wrap, so the sixth is 1 again. Only five slots go to types, so the
    // sixth gets neither a slot nor a command.
    for (int i = 0; i < 6; ++i)
        six.push_back(PointerTypeEntry{i % 5 + 1, "t" + std::to_string(i), "icon" + std::to_string(i),
                                       "Type " + std::to_string(i)});
    struct Case
    {
        const char* what;
        bool removalOnly, types, pointers, hovered;
        bool none;
        Slots slots;
    } cases[] = {
        {"the shapes", false, false, false, false, false, shapes},
        {"no removals offered with nothing to remove", true, false, false, false, true, {}},
        {"remove all", true, false, true, false, false, {{1, {1010, "Remove Pointers"}}}},
        {"remove all and this",
         true,
         false,
         true,
         true,
         false,
         {{1, {1010, "Remove Pointers"}}, {2, {1011, "Remove This"}}}},
        {"the first five types in their slots",
         false,
         true,
         true,
         false,
         false,
         {{0, {1001, "Type 0"}},
          {7, {1002, "Type 1"}},
          {6, {1003, "Type 2"}},
          {5, {1004, "Type 3"}},
          {4, {1005, "Type 4"}},
          {1, {1010, "Remove Pointers"}}}},
    };
    // Each case clears all pointers, sets the types and optionally adds one pointer along y=0. It
    // then hovers at y=1, on that pointer, or at y=90, far from it, before building the menu.
    for (const Case& c : cases)
    {
        pointers->RemoveAllPointers(true);
        layer->types = c.types ? six : std::vector<PointerTypeEntry>{};
        if (c.pointers)
            Add("", 1, 0, 0, 100, 0);
        layer->UpdateHoverPointer(50, c.hovered ? 1 : 90);
        std::unique_ptr<CRadialMenu> menu = layer->BuildPointerMenu(c.removalOnly);
        // With removalOnly and nothing to remove, no menu is built at all rather than an empty
        // one.
        if (c.none)
        {
            EXPECT_EQ(menu, nullptr) << c.what;
            continue;
        }
        ASSERT_NE(menu, nullptr) << c.what;
        // Slot 3 is the back slot in every menu built here. Every filled slot is owned by the
        // layer, so its command comes back to OnPointerMenuCommand.
        EXPECT_EQ(menu->BackSlot(), 3) << c.what;
        Slots got;
        for (int slot = 0; slot < CRadialMenu::kSlots; ++slot)
            if (menu->Command(slot) != 0)
            {
                got[slot] = {menu->Command(slot), menu->Label(slot)};
                EXPECT_EQ(menu->Owner(slot), layer.get()) << c.what;
            }
        EXPECT_EQ(got, c.slots) << c.what;
    }
    // The sixth type has no command either.
    EXPECT_FALSE(layer->OnPointerMenuCommand(1006));
}

// A player draws pointers as a character. One who plays none is not offered shapes whose drag
// would draw nothing, nor a removal that removes nothing: the menu and the chat say why; once he
// plays a character, the shapes are his and "Remove Pointers" comes with his first pointer.
TEST_F(PointerLayer, APlayerWithoutACharacterIsToldWhyInsteadOfOfferedWhatDrawsNothing)
{
    // The chat window is built from a one-line definition; its entries are where the test reads
    // the refusal line.
    std::unique_ptr<CDataNode> definition(ParseXmlText("<chatwindow name='chat'/>", "test.xml", nullptr));
    auto chat = std::make_unique<CChatWindow>(nullptr);
    ASSERT_EQ(chat->ReadDefinition(definition.get(), nullptr), 0);
    auto told = [&]
    {
        std::vector<std::string> lines;
        for (size_t i = 0; i < chat->EntryCount(); ++i)
            lines.push_back(chat->EntryAt(i).Text());
        return lines;
    };
    using Slots = std::map<int, std::pair<int, std::string>>; // slot: command, label
    // This returns nullopt when no menu is built and the filled slots otherwise, so "no menu" and
    // "an empty menu" compare differently.
    auto offered = [&](bool removalOnly) -> std::optional<Slots>
    {
        std::unique_ptr<CRadialMenu> menu = layer->BuildPointerMenu(removalOnly);
        if (!menu)
            return std::nullopt;
        Slots got;
        for (int slot = 0; slot < CRadialMenu::kSlots; ++slot)
            if (menu->Command(slot) != 0)
                got[slot] = {menu->Command(slot), menu->Label(slot)};
        return got;
    };
    const Slots why{{0, {CPointerInterface::kChooseCharacter, "Choose a character to draw pointers"}}};
    const Slots shapes{{0, {1001, "Draw Arrow"}},
                       {5, {1004, "Draw Cone"}},
                       {6, {1003, "Draw Circle"}},
                       {7, {1002, "Draw Square"}}};

    BecomePlayer("bob");
    // Clearing the identities leaves bob with no current character. The host's and "hero"'s
    // pointers exist, but neither is his to remove, so removal-only builds no menu.
    IdentityManager().Clear();
    Add("", 1, 10, 20, 60, 20);
    Add("hero", 1, 10, 40, 60, 40);
    sender->sent.clear();
    // With or without ruleset types, the only offer is the choose-character line in slot 0.
    for (const auto& types : {std::vector<PointerTypeEntry>{}, std::vector<PointerTypeEntry>{{PointerCone, "", "i", "Cone"}}})
    {
        layer->types = types;
        EXPECT_EQ(offered(false), why);
        EXPECT_EQ(offered(true), std::nullopt);
    }
    layer->types.clear();
    // There are three ways in: the menu line, a shape command from a stale menu, and the
    // both-button press. Each is consumed, adds exactly one chat line and leaves draw mode off.
    // The drag after each, at (100,100), is far from every end and goes unhandled.
    struct Case
    {
        const char* what;
        std::function<bool()> act;
    } cases[] = {
        {"the menu's line", [&] { return layer->OnPointerMenuCommand(CPointerInterface::kChooseCharacter); }},
        {"a shape from an earlier menu", [&] { return layer->OnPointerMenuCommand(1001); }},
        {"both buttons for a quick pointer",
         [&] { return layer->OnPointerButtonDown(qv::kWmRButtonDown, kBoth, layer->At(0, 0)) == kMouseHandled; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const size_t before = chat->EntryCount();
        EXPECT_TRUE(c.act());
        EXPECT_FALSE(layer->InDrawMode());
        ASSERT_EQ(chat->EntryCount(), before + 1);
        EXPECT_EQ(told().back(), "Choose a character to draw pointers.");
        EXPECT_EQ(Drag({100, 100}, {{110, 110}, {120, 120}}), kMouseNotHandled);
    }
    // None of the attempts reached the network, and the two pointers that were there are still the
    // only ones.
    EXPECT_TRUE(sender->sent.empty());
    EXPECT_EQ(pointers->Pointers().size(), 2u);

    // Playing the rogue: the shapes, and the removal once one of his pointers is there.
    IdentityManager().AddIdentity("rogue", "bob", 1);
    IdentityManager().OnIdentityReply(IdentityGranted, "rogue", "rogue", 0);
    EXPECT_EQ(offered(false), shapes);
    EXPECT_EQ(offered(true), std::nullopt);
    ASSERT_TRUE(layer->OnPointerMenuCommand(1001));
    EXPECT_EQ(Drag({100, 100}, {{110, 110}, {120, 120}}), kMouseHandled);
    Slots withRemoval = shapes;
    withRemoval[1] = {1010, "Remove Pointers"};
    EXPECT_EQ(offered(false), withRemoval);
    // A player's drawing goes to the host as a single message, sent on release.
    EXPECT_EQ(sender->Codes(), std::vector<std::string>{"host PNTRQ"});
}

TEST_F(PointerLayer, AChosenShapeIsDrawnByTheNextDragAndSentOnlyOnItsRelease)
{
    // At zoom 2 screen points differ from picture points, which shows that drawn ends are stored
    // in picture units.
    layer->zoom = 2.0;
    // Without ruleset types, commands 1001 to 1004 pick the four shapes. With types, a command
    // picks the entry at its position, so 1002 takes the second entry: a custom pointer named
    // "wave".
    struct Case
    {
        int command;
        std::vector<PointerTypeEntry> types;
        int32_t type;
        std::string custom;
    } cases[] = {
        {1001, {}, PointerArrow, ""},
        {1002, {}, PointerSquare, ""},
        {1003, {}, PointerCircle, ""},
        {1004, {}, PointerCone, ""},
        {1002, {{PointerCone, "", "i", "Cone"}, {PointerCustom, "wave", "w", "Wave"}}, PointerCustom, "wave"},
    };
    // The id the next drawn pointer takes. Each case looks up its pointer under the empty owner
    // with this id, and the id must grow by one per drawing.
    int32_t id = pointers->GetNextPointerId();
    for (const Case& c : cases)
    {
        layer->types = c.types;
        sender->sent.clear();
        ASSERT_TRUE(layer->OnPointerMenuCommand(c.command));
        EXPECT_TRUE(layer->InDrawMode());
        EXPECT_EQ(layer->OnPointerDrag(kMove, kLeft, layer->At(10, 20), layer->At(15, 30)), kMouseHandled);
        EXPECT_EQ(layer->OnPointerDrag(kMove, kLeft, layer->At(10, 20), layer->At(20, 40)), kMouseHandled);
        EXPECT_TRUE(sender->sent.empty()) << "moves are local";
        CPointerInstance* drawn = pointers->FindPointer("", id);
        ASSERT_NE(drawn, nullptr);
        // During moves the start stays at the press point and the end follows the cursor.
        EXPECT_EQ(Ends(drawn), "10,20 20,40");
        EXPECT_EQ(drawn->type, c.type);
        EXPECT_EQ(drawn->customType, c.custom);
        // The release, carrying no keys, fixes the end at (22,40). Only then is the pointer sent,
        // and draw mode ends with it.
        EXPECT_EQ(layer->OnPointerDrag(kUp, 0, layer->At(10, 20), layer->At(22, 40)), kMouseHandled);
        ASSERT_EQ(sender->Codes(), std::vector<std::string>{"all PNTRR"});
        EXPECT_EQ(Hex(sender->sent[0].Bytes()), Hex(Bytes()
                                                        .s(pointers->GetNodePath())
                                                        .s("")
                                                        .i(0)
                                                        .i(id)
                                                        .i(c.type)
                                                        .s(c.custom)
                                                        .i(10)
                                                        .i(20)
                                                        .i(22)
                                                        .i(40)));
        EXPECT_FALSE(layer->InDrawMode());
        EXPECT_EQ(pointers->GetNextPointerId(), ++id);
    }
    // Draw mode is over: a drag far from every end is the control's.
    EXPECT_EQ(Drag({300, 300}, {{310, 310}}), kMouseNotHandled);
    EXPECT_EQ(pointers->Pointers().size(), std::size(cases));
}

TEST_F(PointerLayer, ADragNearAnEndMovesThatEndOrTheWholePointer)
{
    layer->zoom = 2.0; // 5 screen pixels are 2.5 picture units
    // Pointer 1 runs from (10,20) to (60,20). Press (61,21) is about 1.4 from its end, within 2.5,
    // so that end jumps to the release point (70,30). Press (11,20) is 1 from the start, so the
    // start jumps to (20,40) and the end keeps its offset of (50,0), landing at (70,40). Press
    // (13,20) is 3 away and is left to the control, as is any drag with the middle button held.
    struct Case
    {
        const char* what;
        POINT press;
        std::vector<POINT> moves;
        uint32_t keys;
        MouseResult result;
        std::string first, second;
    } cases[] = {
        {"near the end: the end follows",
         {61, 21},
         {{65, 25}, {70, 30}},
         kLeft,
         kMouseHandled,
         "10,20 70,30",
         "10,50 60,50"},
        {"near the start: the whole pointer",
         {11, 20},
         {{20, 40}},
         kLeft,
         kMouseHandled,
         "20,40 70,40",
         "10,50 60,50"},
        {"too far from both", {13, 20}, {{20, 40}}, kLeft, kMouseNotHandled, "10,20 60,20", "10,50 60,50"},
        {"with the middle button",
         {61, 21},
         {{70, 30}},
         kLeft | qv::kMkMButton,
         kMouseNotHandled,
         "10,20 60,20",
         "10,50 60,50"},
        {"the second pointer's end",
         {60, 51},
         {{60, 70}},
         kLeft,
         kMouseHandled,
         "10,20 60,20",
         "10,50 60,70"},
    };
    for (const Case& c : cases)
    {
        // Re-adding under ids 1 and 2 puts both pointers back where they started before each case.
        CPointerInstance* first = Add("", 1, 10, 20, 60, 20);
        CPointerInstance* second = Add("", 2, 10, 50, 60, 50);
        sender->sent.clear();
        EXPECT_EQ(Drag(c.press, c.moves, c.keys), c.result) << c.what;
        EXPECT_EQ(Ends(first), c.first) << c.what;
        EXPECT_EQ(Ends(second), c.second) << c.what;
        // A handled drag sends exactly one message, on its release; its moves send none.
        EXPECT_EQ(sender->sent.size(), c.result == kMouseHandled ? 1u : 0u) << c.what;
    }
    // Of two pointers with an end at the press point, the later one of the list is taken.
    CPointerInstance* under = Add("", 1, 10, 20, 60, 20);
    CPointerInstance* over = Add("", 2, 10, 20, 10, 80);
    EXPECT_EQ(Drag({10, 20}, {{0, 0}}), kMouseHandled);
    EXPECT_EQ(Ends(under), "10,20 60,20");
    EXPECT_EQ(Ends(over), "0,0 0,60");
}

TEST_F(PointerLayer, APlayerMovesAndRemovesOnlyItsOwnIdentitysPointers)
{
    BecomeBob();
    // One pointer each for the host (empty owner), for another player's "hero" and for bob's
    // "rogue", all ending at x=60.
    CPointerInstance* hosts = Add("", 1, 10, 20, 60, 20);
    CPointerInstance* alices = Add("hero", 1, 10, 40, 60, 40);
    CPointerInstance* own = Add("rogue", 1, 10, 60, 60, 60);
    sender->sent.clear();
    // Presses on the ends of others' pointers are not his: they go unhandled, move nothing and
    // send nothing.
    EXPECT_EQ(Drag({60, 20}, {{70, 30}}), kMouseNotHandled);
    EXPECT_EQ(Drag({60, 40}, {{70, 30}}), kMouseNotHandled);
    EXPECT_EQ(Ends(hosts), "10,20 60,20");
    EXPECT_EQ(Ends(alices), "10,40 60,40");
    EXPECT_TRUE(sender->sent.empty());
    // His own end follows to the release point, and one message carries the new ends to the host.
    EXPECT_EQ(Drag({60, 60}, {{65, 65}, {70, 70}}), kMouseHandled);
    EXPECT_EQ(Ends(own), "10,60 70,70");
    ASSERT_EQ(sender->Codes(), std::vector<std::string>{"host PNTRQ"});
    EXPECT_EQ(Hex(sender->sent[0].Bytes()), Hex(PointerBytes("rogue", 1, PointerArrow, 10, 60, 70, 70)));

    // Remove This takes only the hovered own pointer; Remove Pointers takes all of its own,
    // those of bob's other identity too.
    sender->sent.clear();
    // (30,20) lies on the host's pointer, which bob may not hover. Nothing is hovered, so Remove
    // This removes nothing, though the command is still reported as taken.
    layer->UpdateHoverPointer(30, 20);
    EXPECT_EQ(layer->HoveredPointer(), nullptr);
    EXPECT_TRUE(layer->OnPointerMenuCommand(1011));
    EXPECT_EQ(pointers->Pointers().size(), 3u);
    Add("rogue", 2, 100, 100, 120, 100);
    IdentityManager().AddIdentity("thief", "bob", 1);
    Add("thief", 1, 100, 140, 120, 140);
    // Remove Pointers takes rogue 1, rogue 2 and thief 1, all identities of bob, with one removal
    // message each, and leaves the host's and hero's pointers.
    EXPECT_TRUE(layer->OnPointerMenuCommand(1010));
    ASSERT_EQ(pointers->Pointers().size(), 2u);
    EXPECT_NE(pointers->FindPointer("", 1), nullptr);
    EXPECT_NE(pointers->FindPointer("hero", 1), nullptr);
    EXPECT_EQ(sender->Codes(), (std::vector<std::string>{"host PNTDQ", "host PNTDQ", "host PNTDQ"}));

    // Without a current identity a player's program does nothing with pointers.
    IdentityManager().Clear();
    // Even the both-button drag that makes a quick pointer goes unhandled and adds nothing.
    EXPECT_EQ(layer->OnPointerDrag(kMove, kBoth, layer->At(0, 0), layer->At(5, 5)), kMouseNotHandled);
    EXPECT_EQ(pointers->Pointers().size(), 2u);
}

// A player's program that comes back to the table is sent the pointers its identity drew
// before; the pointers it draws now take ids of their own and leave those where they are.
TEST_F(PointerLayer, APlayersNewPointerLeavesItsEarlierOnesInPlace)
{
    BecomeBob();
    Add("", 1, 10, 20, 60, 20);
    // Rogue already holds ids 1 and 2. The new arrow is expected under id 3, and those two stay
    // where they were.
    CPointerInstance* before = Add("rogue", 1, 10, 60, 60, 60);
    Add("rogue", 2, 10, 80, 60, 80);
    sender->sent.clear();
    ASSERT_TRUE(layer->OnPointerMenuCommand(1001));
    EXPECT_EQ(Drag({100, 100}, {{110, 110}, {120, 120}, {130, 130}}), kMouseHandled);
    EXPECT_EQ(Ends(before), "10,60 60,60");
    EXPECT_EQ(Ends(pointers->FindPointer("rogue", 2)), "10,80 60,80");
    EXPECT_EQ(Ends(pointers->FindPointer("rogue", 3)), "100,100 130,130");
    ASSERT_EQ(sender->Codes(), std::vector<std::string>{"host PNTRQ"});
    EXPECT_EQ(Hex(sender->sent[0].Bytes()), Hex(PointerBytes("rogue", 3, PointerArrow, 100, 100, 130, 130)));
    EXPECT_EQ(pointers->Pointers().size(), 4u);
}

TEST_F(PointerLayer, BothButtonsDrawTheQuickPointerInTheShapeOfTheModifiersAndPressingThemAgainRemovesIt)
{
    // Each case gives the mouse keys, whether Alt is down in the global input state, and the
    // expected shape. Control with Alt also down still gives the circle, Alt alone the cone, Shift
    // the square and no modifier the arrow.
    struct Case
    {
        const char* what;
        uint32_t keys;
        bool alt;
        int32_t type;
    } cases[] = {
        {"plain", kBoth, false, PointerArrow},
        {"Control", kBoth | qv::kMkControl, true, PointerCircle},
        {"Alt", kBoth, true, PointerCone},
        {"Shift", kBoth | qv::kMkShift, false, PointerSquare},
    };
    Add("", 1, 10, 20, 60, 20); // a menu pointer with an end at the press point stays
    for (const Case& c : cases)
    {
        qv::InputState().SetDown(qv::kVkMenu, c.alt);
        sender->sent.clear();
        // The press lands on pointer 1's end, yet both buttons draw the quick pointer instead of
        // dragging that end. Each case redraws the one pointer under kQuickPointerId and sends it
        // to all.
        EXPECT_EQ(Drag({60, 20}, {{70, 20}, {80, 20}}, c.keys), kMouseHandled) << c.what;
        CPointerInstance* quick = pointers->FindPointer("", CPointerContainer::kQuickPointerId);
        ASSERT_NE(quick, nullptr) << c.what;
        EXPECT_EQ(quick->type, c.type) << c.what;
        EXPECT_EQ(Ends(quick), "60,20 80,20") << c.what;
        EXPECT_EQ(Ends(pointers->FindPointer("", 1)), "10,20 60,20") << c.what;
        EXPECT_EQ(sender->Codes(), std::vector<std::string>{"all PNTRR"}) << c.what;
    }
    sender->sent.clear();
    // A left press alone is not a quick-pointer press. A right press with both buttons down while
    // the quick pointer exists removes it, keeps pointer 1 and tells all.
    EXPECT_EQ(layer->OnPointerButtonDown(qv::kWmLButtonDown, kLeft, layer->At(0, 0)), kMouseNotHandled);
    EXPECT_EQ(layer->OnPointerButtonDown(qv::kWmRButtonDown, kBoth, layer->At(0, 0)), kMouseHandled);
    EXPECT_EQ(pointers->FindPointer("", CPointerContainer::kQuickPointerId), nullptr);
    EXPECT_NE(pointers->FindPointer("", 1), nullptr);
    EXPECT_EQ(sender->Codes(), std::vector<std::string>{"all PNTDR"});
}

TEST_F(PointerLayer, EachDragMoveRedrawsTheControlsRectangleOnly)
{
    Add("", 1, 10, 20, 60, 20);
    for (auto drag : {std::function<void()>(
                          [&] { layer->OnPointerDrag(kMove, kLeft, layer->At(60, 20), layer->At(62, 22)); }),
                      std::function<void()>(
                          [&] { layer->OnPointerDrag(kMove, kBoth, layer->At(0, 0), layer->At(9, 9)); })})
    {
        // Taking the dirty rectangle empties the pending redraw area, so only what this move marks
        // is seen. Both an end drag and a quick-pointer draw mark exactly the control's rectangle
        // from the layer's constructor.
        CDXCore::Instance().TakeDirtyRect();
        drag();
        EXPECT_EQ(CDXCore::Instance().DirtyRect(), (RECT{5, 6, 45, 50}));
        // The release ends each drag so that the next one starts fresh.
        layer->OnPointerDrag(kUp, 0, layer->At(0, 0), layer->At(9, 9));
    }
}

TEST_F(PointerLayer, APointerRemovedByAPeerWhileItsEndIsDraggedOrItIsHoveredIsLetGo)
{
    // Bob is made a holder of the picture's node before his removal is delivered; the delivery
    // below must come back Applied.
    node->AddHolder("bob", false, true);
    Add("rogue", 3, 10, 20, 60, 20);
    Add("", 4, 10, 80, 60, 80);
    // The removal body names the node path, owner "rogue" and id 3.
    const std::string removeRogue = Bytes().s(pointers->GetNodePath()).s("rogue").i(3).str();

    // Dragged: the rest of the drag and its release touch nothing and send nothing.
    EXPECT_EQ(layer->OnPointerDrag(kMove, kLeft, layer->At(60, 20), layer->At(65, 25)), kMouseHandled);
    ASSERT_EQ(Deliver("PNTDQ", removeRogue, bob), NetHandled::Applied);
    sender->sent.clear();
    // After the peer's removal the drag is still reported handled, so the control does not take it
    // over. The pointer is not made again and nothing is sent.
    EXPECT_EQ(layer->OnPointerDrag(kMove, kLeft, layer->At(60, 20), layer->At(70, 30)), kMouseHandled);
    EXPECT_EQ(layer->OnPointerDrag(kUp, 0, layer->At(60, 20), layer->At(75, 35)), kMouseHandled);
    EXPECT_TRUE(sender->sent.empty());
    EXPECT_EQ(pointers->FindPointer("rogue", 3), nullptr);
    // The next drag is a fresh one.
    EXPECT_EQ(Drag({60, 80}, {{60, 90}}), kMouseHandled);
    EXPECT_EQ(Ends(pointers->FindPointer("", 4)), "10,80 60,90");

    // Hovered: the menu no longer offers it and its command does nothing.
    Add("rogue", 3, 10, 20, 60, 20);
    // (30,21) is 1 away from the re-added rogue 3, so that pointer is hovered until the removal
    // arrives.
    layer->UpdateHoverPointer(30, 21);
    ASSERT_NE(layer->HoveredPointer(), nullptr);
    ASSERT_EQ(Deliver("PNTDQ", removeRogue, bob), NetHandled::Applied);
    EXPECT_EQ(layer->HoveredPointer(), nullptr);
    std::unique_ptr<CRadialMenu> menu = layer->BuildPointerMenu(true);
    ASSERT_NE(menu, nullptr);
    // Pointer 4 still gets a menu built with Remove Pointers, but slot 2, Remove This, stays
    // empty.
    EXPECT_EQ(menu->Command(2), 0);
    sender->sent.clear();
    EXPECT_TRUE(layer->OnPointerMenuCommand(1011));
    EXPECT_TRUE(sender->sent.empty());

    // The picture itself goes while an end is held.
    layer->SetPointerContainer(picture.get());
    picture->AddOrUpdatePointer("", 4, 10, 80, 60, 90, PointerArrow, "");
    EXPECT_EQ(layer->OnPointerDrag(kMove, kLeft, layer->At(60, 90), layer->At(61, 91)), kMouseHandled);
    layer->UpdateHoverPointer(30, 90);
    picture.reset();
    EXPECT_EQ(layer->GetPointerContainer(), nullptr);
    EXPECT_EQ(layer->HoveredPointer(), nullptr);
    // Moves and the release after the picture is gone are still reported handled and touch
    // nothing. With no container, no menu is built.
    EXPECT_EQ(layer->OnPointerDrag(kMove, kLeft, layer->At(60, 90), layer->At(62, 92)), kMouseHandled);
    EXPECT_EQ(layer->OnPointerDrag(kUp, 0, layer->At(60, 90), layer->At(62, 92)), kMouseHandled);
    EXPECT_EQ(layer->BuildPointerMenu(false), nullptr);
}
