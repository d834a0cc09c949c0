// A token under the mouse on the host and on a player's program: the token menu per
// condition, a player's proposed move on a locked picture as it goes over the wire and what the
// host makes of it (and of a request for a token that is not the player's), a drag released
// outside the map, the wheel, and the turned and ring pictures that tokens of one prototype share.
#include "desktop/DragDropToken.h"
#include "desktop/MouseCursor.h"
#include "desktop/MouseTarget.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "table/TokenInterface.h"
#include "table/TokenPictures.h"
#include "tests/table/TableFixture.h"
#include "tests/windows/WindowStackFixtures.h"

using namespace tabletest;
using qvtest::PackedPoint;

namespace
{
// A map 1000 pixels square at the top-left of the screen, at zoom 1, without scripts.
class CTestLayer : public CTokenInterface
{
public:
    double LayerZoom() const override { return zoom; }
    POINT LayerOrigin() const override { return POINT{0, 0}; }
    RECT LayerScreenRect() const override { return area; }
    IMouseTarget& LayerTarget() override { return control; }
    CScriptBase* LayerScript() override { return nullptr; }
    bool LayerSharable() const override { return sharable; }
    void LayerRedraw() override { ++redraws; }
    void FireOnTokenAdded(CTokenInstance&) override {}

    IMouseTarget control;
    RECT area{0, 0, 1000, 1000};
    double zoom = 1.0;
    bool sharable = true;
    int redraws = 0;
};

// "slot:command" of every item of a menu level, in slot order.
std::vector<std::string> Items(const CRadialMenu& menu)
{
    std::vector<std::string> items;
    for (int slot = 0; slot < 8; ++slot)
        if (menu.Command(slot) != 0)
            items.push_back(std::to_string(slot) + ":" + std::to_string(menu.Command(slot)));
        else if (menu.SubMenu(slot))
            items.push_back(std::to_string(slot) + ":" + menu.Label(slot));
    return items;
}
} // namespace

class TokenInputTest : public TableTest
{
protected:
    void TearDown() override
    {
        MouseCursor().ClearDragData();
        layer.SetContainer(nullptr);
        TableTest::TearDown();
    }
    // The token under a picture point, found by the layer as the mouse would.
    CTokenInstance* Grab(int x, int y)
    {
        layer.SetContainer(picture.get());
        return layer.FindTokenAt(POINT{x, y});
    }
    void Drag(CTokenInstance& token, POINT from, std::vector<POINT> moves, POINT release, uint32_t keys = 0)
    {
        for (POINT to : moves)
            token.OnDrag(qv::kWmMouseMove, keys | qv::kMkLButton, PackedPoint(from.x, from.y), PackedPoint(to.x, to.y));
        token.OnDrag(qv::kWmLButtonUp, keys, PackedPoint(from.x, from.y), PackedPoint(release.x, release.y));
    }
    CTestLayer layer;
};

TEST_F(TokenInputTest, TheMenuOffersWhatTheProgramAndTheTokensStateAllow)
{
    struct Case
    {
        bool host, locked, sharable, scaleLocked, modifiable;
        std::vector<std::string> items;
    } cases[] = {
        {true, false, true, false, true, {"0:1", "1:2", "2:5", "4:4", "5:8", "6:6", "7:Visibility"}},
        {true, true, true, true, false, {"0:1", "1:2", "2:5", "3:7", "4:3", "5:8", "6:6", "7:Visibility"}},
        {true, true, false, false, true, {"0:1", "1:2", "2:5", "3:7", "5:8", "6:6", "7:Visibility"}},
        {false, false, true, false, true, {"0:1", "2:5", "6:6"}},
        {false, true, true, false, true, {}},
        {false, false, true, false, false, {}},
    };
    CTokenInstance* orc = AddOrc(100, 100);
    for (const Case& c : cases)
    {
        ProgramMode = c.host ? ModeHost : ModeClient;
        picture->SetTokenLock(c.locked);
        picture->SetScaleLock(c.scaleLocked, 2.0f);
        orc->SetModifiable(c.modifiable, true);
        layer.sharable = c.sharable;
        ASSERT_EQ(Grab(100, 100), orc);
        std::unique_ptr<CRadialMenu> menu = orc->BuildRadialMenu();
        // Nothing to offer: no menu at all, not an empty hub.
        EXPECT_EQ(menu == nullptr, c.items.empty()) << c.host << c.locked << c.modifiable;
        if (!menu)
            continue;
        EXPECT_EQ(Items(*menu), c.items) << c.host << c.locked << c.sharable << c.scaleLocked << c.modifiable;
        if (c.host)
        {
            EXPECT_EQ(menu->Label(5), c.scaleLocked ? "Release token scale" : "Lock token scale");
            if (c.locked && c.sharable)
                EXPECT_EQ(menu->Label(4), "Unlock Tokens");
        }
    }
    ProgramMode = ModeHost;
    picture->SetTokenLock(false);
    // The visibility sub-menu: what can still change.
    struct Visibility
    {
        bool locked, visible;
        std::vector<std::string> items;
    } visibility[] = {
        {false, true, {"0:11", "6:10"}},
        {true, true, {"6:10", "7:9"}},
        {true, false, {"0:11", "7:9"}},
    };
    for (const Visibility& v : visibility)
    {
        orc->SetVisibility(v.visible, v.locked, true);
        std::unique_ptr<CRadialMenu> menu = orc->BuildRadialMenu();
        ASSERT_TRUE(menu && menu->SubMenu(7));
        EXPECT_EQ(Items(*menu->SubMenu(7)), v.items) << v.locked << v.visible;
        EXPECT_EQ(menu->SubMenu(7)->BackSlot(), 3);
    }
    // The commands do what they say: "Lock token scale" keeps the map's zoom.
    orc->SetVisibility(true, false, true);
    picture->SetScaleLock(false, 1.0f);
    layer.zoom = 2.5;
    orc->OnMenuCommand(8);
    EXPECT_TRUE(picture->GetScaleLock());
    EXPECT_FLOAT_EQ(picture->GetLockedScale(), 2.5f);
    orc->OnMenuCommand(10);
    EXPECT_TRUE(orc->IsVisibilityLocked());
    EXPECT_FALSE(orc->IsVisible());
    orc->OnMenuCommand(5);
    EXPECT_EQ(orc->GetOrientation(), 1);
    orc->OnMenuCommand(1);
    EXPECT_TRUE(picture->Tokens().empty());
}

// A player drags a token on a locked picture: only the proposed path goes to the host, which
// keeps the token where it stands, shows the path to everyone and walks it on "Accept Move".
TEST_F(TokenInputTest, APlayersProposedMoveTravelsToTheHostWhichAcceptsIt)
{
    // The player's program, which has the picture from the host.
    ASSERT_NE(Orc()->GetBitmap(), nullptr);
    picture->SetTokenLock(true);
    BecomePlayer("alice");
    CTokenInstance* mine = AddOrc(100, 100);
    ASSERT_EQ(Grab(100, 100), mine);
    Drag(*mine, {100, 100}, {{130, 120}, {160, 100}}, {160, 100});
    EXPECT_EQ(mine->GetPosition(), (TokenPoint{100, 100}));
    EXPECT_EQ(mine->GetPendingMove(), (std::vector<TokenPoint>{{60, 0}}));
    EXPECT_EQ(MouseCursor().GetDragData(), nullptr);
    ASSERT_FALSE(sender->sent.empty());
    const auto proposal = sender->sent.back();
    EXPECT_EQ(proposal.to + " " + proposal.Code(), "host TOKUQ");
    // Grabbing the path's end extends it by a step.
    ASSERT_EQ(Grab(160, 100), mine);
    EXPECT_TRUE(mine->EndHandleGrabbed());
    Drag(*mine, {160, 100}, {{160, 140}}, {160, 140});
    EXPECT_EQ(mine->GetPendingMove(), (std::vector<TokenPoint>{{60, 0}, {0, 40}}));
    // The wheel does not turn a token on a locked picture.
    mine->OnMouseWheel(1, PackedPoint(100, 100));
    EXPECT_EQ(mine->GetOrientation(), 0);

    // The host, with the same token placed by alice's request.
    layer.SetContainer(nullptr);
    picture = std::make_unique<CTestPicture>(node);
    BecomeHost();
    // The map is shared with both players.
    node->AddHolder("alice", false, true);
    node->AddHolder("bob", false, true);
    picture->SetTokenLock(true);
    CTokenInstance* hers = AddOrc(100, 100);
    hers->SetOwnerIdentity("hero");
    hers->SetModifiable(false, true);
    const std::string payload = proposal.Bytes();
    sender->sent.clear();
    Deliver("TOKUQ", payload, alice);
    EXPECT_EQ(hers->GetPosition(), (TokenPoint{100, 100}));
    EXPECT_EQ(hers->GetPendingMove(), (std::vector<TokenPoint>{{60, 0}}));
    ASSERT_FALSE(sender->sent.empty());
    EXPECT_EQ(sender->sent.back().Code(), "TOKUR");
    // Bob may not propose for alice's token.
    hers->ClearPendingMove();
    Deliver("TOKUQ", payload, bob);
    EXPECT_TRUE(hers->GetPendingMove().empty());
    // Accepted, the token walks the path to its end.
    Deliver("TOKUQ", payload, alice);
    ASSERT_EQ(Grab(100, 100), hers);
    hers->OnMenuCommand(7);
    EXPECT_EQ(hers->GetPosition(), (TokenPoint{160, 100}));
    EXPECT_TRUE(hers->GetPendingMove().empty());
    EXPECT_EQ(hers->GetMovementPath(), (std::vector<TokenPoint>{{160, 100}}));
}

TEST_F(TokenInputTest, TheHostMovesTokensDirectlyUnlessControlIsHeldAndADragOffTheMapGoesBack)
{
    CTokenInstance* orc = AddOrc(100, 100);
    ASSERT_EQ(Grab(100, 100), orc);
    // Released outside the map: back where it was.
    Drag(*orc, {100, 100}, {{300, 300}, {1200, 300}}, {1200, 300});
    EXPECT_EQ(orc->GetPosition(), (TokenPoint{100, 100}));
    EXPECT_EQ(orc->GetCurrentPosition(), (TokenPoint{100, 100}));
    // Released on it: moved, and the drag data that carried it is gone.
    Drag(*orc, {100, 100}, {{300, 250}}, {300, 250});
    EXPECT_EQ(orc->GetPosition(), (TokenPoint{300, 250}));
    // The host's drag on a locked picture moves the token too, unless Control is held.
    picture->SetTokenLock(true);
    ASSERT_EQ(Grab(300, 250), orc);
    Drag(*orc, {300, 250}, {{320, 250}}, {320, 250}, qv::kMkControl);
    EXPECT_EQ(orc->GetPosition(), (TokenPoint{300, 250}));
    EXPECT_EQ(orc->GetPendingMove(), (std::vector<TokenPoint>{{20, 0}}));
    orc->OnMouseButton(qv::kWmLButtonUp, qv::kMkControl, PackedPoint(300, 250));
    EXPECT_EQ(orc->GetPosition(), (TokenPoint{320, 250}));
    Drag(*orc, {320, 250}, {{350, 250}}, {350, 250});
    EXPECT_EQ(orc->GetPosition(), (TokenPoint{350, 250}));
    // Each move of a drag redraws the map's rectangle, not the whole screen.
    layer.area = RECT{5, 6, 40, 30};
    ASSERT_EQ(Grab(350, 250), orc);
    orc->OnDrag(qv::kWmMouseMove, qv::kMkLButton, PackedPoint(350, 250), PackedPoint(25, 20));
    CDXCore::Instance().TakeDirtyRect();
    orc->OnDrag(qv::kWmMouseMove, qv::kMkLButton, PackedPoint(350, 250), PackedPoint(20, 20));
    const RECT dirty = CDXCore::Instance().DirtyRect();
    EXPECT_EQ(dirty.left, 5);
    EXPECT_EQ(dirty.top, 6);
    EXPECT_EQ(dirty.right, 40);
    EXPECT_EQ(dirty.bottom, 30);
    orc->OnDrag(qv::kWmLButtonUp, 0, PackedPoint(350, 250), PackedPoint(20, 20));
    EXPECT_EQ(orc->GetPosition(), (TokenPoint{20, 20}));
    layer.area = RECT{0, 0, 1000, 1000};
    Drag(*orc, {20, 20}, {{350, 250}}, {350, 250});
    // A wheel notch forward turns it one step to the left.
    orc->OnMouseWheel(1, PackedPoint(350, 250));
    EXPECT_EQ(orc->GetOrientation(), 7);
    // A text dropped on it names it.
    auto text = std::make_unique<CDragDropToken>();
    text->SetType("string");
    text->SetStringData("Grim");
    EXPECT_EQ(orc->OnDrop(qv::kWmLButtonUp, 0, PackedPoint(350, 250), text.get()), kMouseHandled);
    EXPECT_EQ(orc->GetName(), "Grim");
    TooltipContent tip;
    ASSERT_TRUE(orc->GetTooltip(tip));
    EXPECT_EQ(tip.text, "Grim");
    EXPECT_EQ(tip.alignment, 18u);
}

TEST_F(TokenInputTest, TokensOfOnePrototypeShareTheirTurnedAndRingPictures)
{
    const size_t before = tokenpictures::LiveCount();
    std::vector<CTokenInstance*> orcs;
    for (int i = 0; i < 20; ++i)
        orcs.push_back(AddOrc(10 * i, 10));
    for (CTokenInstance* orc : orcs)
    {
        orc->SetOrientation(2, true);
        orc->SetTarget("a", true, true);
    }
    for (CTokenInstance* orc : orcs)
    {
        EXPECT_EQ(orc->GetRotatedPicture(), orcs[0]->GetRotatedPicture());
        EXPECT_EQ(orc->GetTargetRing(), orcs[0]->GetTargetRing());
        EXPECT_EQ(orc->GetUnderDisc(), orcs[0]->GetUnderDisc());
    }
    // Turned pictures, discs and rings and one coloured ring, whatever the number of tokens.
    EXPECT_LE(tokenpictures::LiveCount() - before, 3u);
    // Another orientation and other targets are pictures of their own.
    orcs[1]->SetOrientation(3, true);
    orcs[1]->SetTarget("b", true, true);
    EXPECT_NE(orcs[1]->GetRotatedPicture(), orcs[0]->GetRotatedPicture());
    EXPECT_NE(orcs[1]->GetTargetRing(), orcs[0]->GetTargetRing());
    EXPECT_EQ(orcs[1]->GetUnderDisc(), orcs[0]->GetUnderDisc());
    picture->DeleteAllTokens(true);
    EXPECT_EQ(tokenpictures::LiveCount(), before);
}

TEST_F(TokenInputTest, APlayersClickTogglesItsCurrentIdentityAsATargetAndTheHostsDoesNothing)
{
    CTokenInstance* orc = AddOrc(100, 100);
    orc->SetTargetable(true, true);
    orc->OnMouseButton(qv::kWmLButtonUp, 0, PackedPoint(100, 100));
    EXPECT_TRUE(orc->GetTargets().empty());

    ASSERT_NE(Orc()->GetBitmap(), nullptr);
    BecomePlayer("alice");
    IdentityManager().OnIdentityReply(0, "hero", "hero", 0);
    ASSERT_NE(IdentityManager().CurrentIdentity(), nullptr);
    sender->sent.clear();
    orc->OnMouseButton(qv::kWmLButtonUp, 0, PackedPoint(100, 100));
    EXPECT_EQ(orc->GetTargets(), (std::set<std::string>{"hero"}));
    ASSERT_FALSE(sender->sent.empty());
    EXPECT_EQ(sender->sent.back().to + " " + sender->sent.back().Code(), "host TOKUQ");
    orc->OnMouseButton(qv::kWmLButtonUp, 0, PackedPoint(100, 100));
    EXPECT_TRUE(orc->GetTargets().empty());
    // With Control the click is the host's "accept": nothing on a player's program.
    orc->OnMouseButton(qv::kWmLButtonUp, qv::kMkControl, PackedPoint(100, 100));
    EXPECT_TRUE(orc->GetTargets().empty());
}

// A token the game master gave to alice's hero and pinned: alice's program, told it may move
// it, proposes a move on the locked map; bob's program, told it may not, neither drags nor
// turns it.
TEST_F(TokenInputTest, OnlyTheOwnersProgramDragsATokenTheGameMasterGaveAway)
{
    ASSERT_NE(Orc()->GetBitmap(), nullptr);
    node->AddHolder("alice", false, true);
    node->AddHolder("bob", false, true);
    sender->users = {alice, bob};
    picture->SetTokenLock(true);
    CTokenInstance* hers = AddOrc(100, 100);
    hers->SetOwner("hero", false);
    hers->SetModifiable(false, false);
    std::vector<CRecordingSender::Sent> told = sender->sent;
    sender->sent.clear();
    picture->SendAllTokens(bob);
    const std::vector<CRecordingSender::Sent> joined = sender->sent;
    picture.reset();
    for (const char* user : {"alice", "bob"})
    {
        SCOPED_TRACE(user);
        const bool owner = std::string(user) == "alice";
        BecomePlayer(user);
        picture = std::make_unique<CTestPicture>(node);
        // Alice's program had the token before it was given away; bob's joins late.
        if (owner)
        {
            ASSERT_EQ(Deliver("TOKLR", Bytes().s("maps.cave").i(1)), NetHandled::Applied);
            ASSERT_EQ(Deliver("TOKAR", Bytes().s("maps.cave").i(1).s("tokens/shared/orc.png").i(100).i(100).i(0)),
                      NetHandled::Applied);
        }
        for (const auto& s : owner ? told : joined)
        {
            if (s.to == user)
                EXPECT_EQ(Deliver(s.Code().c_str(), s.Bytes()), NetHandled::Applied) << s.Code();
        }
        CTokenInstance* token = picture->FindToken(1);
        ASSERT_NE(token, nullptr);
        EXPECT_EQ(token->IsModifiable(), owner);
        ASSERT_EQ(Grab(100, 100), token);
        sender->sent.clear();
        Drag(*token, {100, 100}, {{148, 100}}, {148, 100});
        EXPECT_EQ(token->GetPosition(), (TokenPoint{100, 100}));
        const std::vector<TokenPoint> proposed = owner ? std::vector<TokenPoint>{{48, 0}} : std::vector<TokenPoint>{};
        const std::vector<std::string> asked = owner ? std::vector<std::string>{"host TOKUQ"} : std::vector<std::string>{};
        EXPECT_EQ(token->GetPendingMove(), proposed);
        EXPECT_EQ(sender->Codes(), asked);
        token->OnMouseWheel(1, PackedPoint(100, 100));
        EXPECT_EQ(token->GetOrientation(), 0);
        layer.SetContainer(nullptr);
        picture->DeleteAllTokens(true);
        picture.reset();
    }
}

// A player's program offers nothing of a token the mask hides from it (the host no longer shows
// it to the player): no drag, turn, rename or menu; a drag under way when the mask came ends
// where it began, and no request goes to the host.
TEST_F(TokenInputTest, APlayersProgramOffersNothingOfATokenItNoLongerShows)
{
    ASSERT_NE(Orc()->GetBitmap(), nullptr);
    BecomePlayer("alice");
    CTokenInstance* mine = AddOrc(100, 100);
    ASSERT_EQ(Grab(100, 100), mine);
    mine->OnDrag(qv::kWmMouseMove, qv::kMkLButton, PackedPoint(100, 100), PackedPoint(150, 120));
    ASSERT_TRUE(mine->IsDragging());
    picture->mask = [](int x, int) { return x < 50 ? 1 : 0; };
    picture->UpdateVisibility();
    ASSERT_FALSE(mine->IsVisible());
    mine->OnDrag(qv::kWmMouseMove, qv::kMkLButton, PackedPoint(100, 100), PackedPoint(180, 120));
    mine->OnDrag(qv::kWmLButtonUp, 0, PackedPoint(100, 100), PackedPoint(180, 120));
    EXPECT_FALSE(mine->IsDragging());
    EXPECT_EQ(mine->GetPosition(), (TokenPoint{100, 100}));
    EXPECT_EQ(MouseCursor().GetDragData(), nullptr);

    mine->OnMouseWheel(1, PackedPoint(100, 100));
    auto text = std::make_unique<CDragDropToken>();
    text->SetType("string");
    text->SetStringData("Grim");
    mine->OnDrop(qv::kWmLButtonUp, 0, PackedPoint(100, 100), text.get());
    EXPECT_EQ(mine->BuildRadialMenu(), nullptr);
    Drag(*mine, {100, 100}, {{150, 120}}, {150, 120});
    EXPECT_EQ(mine->GetOrientation(), 0);
    EXPECT_EQ(mine->GetName(), "");
    EXPECT_EQ(mine->GetPosition(), (TokenPoint{100, 100}));
    EXPECT_EQ(sender->Codes(), std::vector<std::string>{});
}
