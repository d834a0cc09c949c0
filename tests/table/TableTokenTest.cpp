// Token instances: the walk along their path, turning, the flags and targets the players keep,
// proposed moves, messages too large for one frame, the joiner's copy, the script type and the
// target ring.
#include "tests/table/TableFixture.h"

#include "render/Bitmap.h"
#include "script/ScriptState.h"

#include <cmath>
#include <lua.hpp>

using namespace tabletest;

TEST_F(TableTest, ATokenWalksItsPathThirtyUnitsATickAndFollowsTheMask)
{
    CTokenInstance* orc = AddOrc(0, 0);
    picture->mask = [](int x, int) { return x < 95 ? 1 : 0; };
    // The host accepts a proposed move of two steps: the token walks them one after the other.
    ASSERT_TRUE(orc->AppendPendingStep(100, 0));
    ASSERT_TRUE(orc->AppendPendingStep(0, 50));
    ASSERT_TRUE(orc->CommitPendingMove());
    EXPECT_EQ(orc->GetPosition(), (TokenPoint{100, 50}));
    EXPECT_TRUE(orc->GetPendingMove().empty());
    std::vector<TokenPoint> walked;
    std::vector<bool> visible;
    picture->invalidations = 0;
    for (int tick = 0; tick < 8; ++tick)
    {
        AnimateTokenMoves();
        walked.push_back(orc->GetCurrentPosition());
        visible.push_back(orc->IsVisible());
    }
    EXPECT_EQ(walked, (std::vector<TokenPoint>{
                          {30, 0}, {60, 0}, {90, 0}, {100, 0}, {100, 30}, {100, 50}, {100, 50}, {100, 50}}));
    EXPECT_TRUE(orc->GetMovementPath().empty());
    EXPECT_EQ(visible, (std::vector<bool>{true, true, true, false, false, false, false, false}));
    EXPECT_EQ(picture->invalidations, 6); // once per tick that moved something

    // A diagonal step goes straight at the target.
    orc->SetPosition(100 + 300, 50 + 400, true);
    AnimateTokenMoves();
    EXPECT_EQ(orc->GetCurrentPosition(), (TokenPoint{118, 74}));
}

TEST_F(TableTest, OrientationWrapsOnceAndRefusesWhatIsFarOut)
{
    struct Case
    {
        int given, kept;
    } cases[] = {{-1, 7}, {8, 0}, {3, 3}, {0, 0}, {7, 7}, {-9, 7}, {16, 7}};
    CTokenInstance* orc = AddOrc(0, 0);
    for (const Case& c : cases)
    {
        orc->SetOrientation(7, true);
        orc->SetOrientation(c.given, true);
        EXPECT_EQ(orc->GetOrientation(), c.kept) << c.given;
    }
    // A turned token keeps its unturned picture in the prototype.
    orc->SetOrientation(2, true);
    ASSERT_NE(orc->GetRotatedPicture(), nullptr);
    EXPECT_EQ(Orc()->GetBitmap()->GetWidth(), 9);
}

// Setting a token's flags on the host (modifiable, visibility lock) sends the state word; every
// player keeps the token's targets, as the host does. Only turning targeting off clears them.
TEST_F(TableTest, UpdatingATokensFlagsKeepsItsTargets)
{
    CTokenInstance* orc = AddOrc(0, 0);
    orc->SetTargetable(true, true);
    orc->SetTarget("hero", true, true);
    orc->SetTarget("rogue", true, true);
    sender->sent.clear();
    orc->SetModifiable(false, false);
    orc->SetVisibility(true, true, false);
    std::vector<CRecordingSender::Sent> stateUpdates = sender->sent;
    ASSERT_EQ(stateUpdates.size(), 2u);

    // The same messages on a player's program that holds the same targets.
    BecomePlayer("alice");
    CTestPicture copy(node);
    CTokenInstance* theirs = copy.AddToken(Orc(), 0, 0, orc->GetId(), true);
    theirs->SetTargetable(true, true);
    theirs->SetTarget("hero", true, true);
    theirs->SetTarget("rogue", true, true);
    picture.reset(); // the player's program has only its copy
    for (const auto& update : stateUpdates)
        Deliver("TOKUR", update.Bytes());
    EXPECT_FALSE(theirs->IsModifiable());
    EXPECT_TRUE(theirs->IsVisibilityLocked());
    EXPECT_EQ(theirs->GetTargets(), (std::set<std::string>{"hero", "rogue"}));

    Deliver("TOKUR", Bytes().s("maps.cave").i(theirs->GetId()).i(TokenUpdateState).i(0x02 | 0x08));
    EXPECT_TRUE(theirs->GetTargets().empty());

    // Targets that came before any state said the token could be targeted go as well when a
    // state says it cannot.
    Deliver("TOKUR",
            Bytes().s("maps.cave").i(theirs->GetId()).i(TokenUpdateTargets).i(0).i(1).s("hero").i(1));
    ASSERT_EQ(theirs->GetTargets(), (std::set<std::string>{"hero"}));
    ASSERT_FALSE(theirs->IsTargetable());
    Deliver("TOKUR", Bytes().s("maps.cave").i(theirs->GetId()).i(TokenUpdateState).i(0x02 | 0x08));
    EXPECT_TRUE(theirs->GetTargets().empty());
    copy.DeleteAllTokens(true);
}

TEST_F(TableTest, ProposedMovesAndPathsStayWithinWhatOneMessageHolds)
{
    CTokenInstance* orc = AddOrc(0, 0);
    for (size_t i = 0; i < CTokenInstance::kMaxSteps; ++i)
        ASSERT_TRUE(orc->AppendPendingStep(1, 0)) << i;
    EXPECT_FALSE(orc->AppendPendingStep(1, 0));
    EXPECT_TRUE(orc->CommitPendingMove());
    EXPECT_EQ(orc->GetMovementPath().size(), 500u);
    // The path holds as much as it may: a further move is not accepted.
    ASSERT_TRUE(orc->AppendPendingStep(0, 1));
    EXPECT_FALSE(orc->CommitPendingMove());
    EXPECT_EQ(orc->GetPosition(), (TokenPoint{500, 0}));
    EXPECT_EQ(orc->GetPendingMove().size(), 1u);
}

// A token whose whole state does not fit one frame goes part by part, never a part cut short,
// and a player's program reading those parts holds the same state.
TEST_F(TableTest, AWholeUpdateTooLargeForOneFrameGoesPartByPart)
{
    node->AddHolder("bob", false, true);
    CTokenInstance* orc = AddOrc(0, 0);
    orc->SetName(std::string(2000, 'n'), true);
    orc->SetTargetable(true, true);
    for (int i = 0; i < 40; ++i)
        orc->SetTarget(std::to_string(i) + std::string(116, 'i'), true, true);
    for (int i = 0; i < 480; ++i)
        ASSERT_TRUE(orc->AppendPendingStep(1, 1));
    ASSERT_TRUE(orc->CommitPendingMove());
    EXPECT_EQ(orc->GetName().size(), CTokenInstance::kMaxNameLength);
    EXPECT_EQ(orc->GetTargets().size(), CTokenInstance::kMaxTargets);
    sender->sent.clear();
    EXPECT_TRUE(orc->SendUpdate(TokenUpdateAll, bob));
    ASSERT_GT(sender->sent.size(), 1u);
    std::vector<int32_t> parts;
    for (const auto& s : sender->sent)
    {
        EXPECT_LE(s.message.GetLength(), CNetMessage::kMaxFramePayload);
        CNetMessage read = s.message;
        read.SetReadPosition(0);
        read.ReadString();
        read.ReadInt();
        parts.push_back(read.ReadInt());
    }
    EXPECT_EQ(parts, (std::vector<int32_t>{0x01, 0x02, 0x40, 0x04, 0x08, 0x10, 0x20}));

    std::vector<CRecordingSender::Sent> sent = sender->sent;
    BecomePlayer("bob");
    CTestPicture copy(node);
    CTokenInstance* theirs = copy.AddToken(Orc(), 0, 0, orc->GetId(), true);
    const TokenPoint position = orc->GetPosition();
    const auto path = orc->GetMovementPath();
    const auto targets = orc->GetTargets();
    const std::string name = orc->GetName();
    picture.reset();
    for (const auto& s : sent)
    {
        EXPECT_EQ(Deliver("TOKUR", s.Bytes()), NetHandled::Applied);
        EXPECT_FALSE(lastBad);
    }
    EXPECT_EQ(theirs->GetPosition(), position);
    EXPECT_EQ(theirs->GetMovementPath(), path);
    EXPECT_EQ(theirs->GetTargets(), targets);
    EXPECT_EQ(theirs->GetName(), name);
    copy.DeleteAllTokens(true);
}

// A player who joins is sent every token and the locks, to itself only; the tokens' proposed
// moves stay for everyone else.
TEST_F(TableTest, AJoinerIsSentItsOwnCopyAndNobodysProposedMoveIsCleared)
{
    node->AddHolder("bob", false, true);
    CTokenInstance* orc = AddOrc(3, 4);
    AddOrc(5, 6);
    picture->SetTokenLock(true);
    picture->SetScaleLock(true, 2.0f);
    orc->AppendPendingStep(30, 0);
    sender->sent.clear();
    picture->SendAllTokens(bob);
    EXPECT_EQ(sender->Codes(), (std::vector<std::string>{"bob TOKSR", "bob TOKLR", "bob TOKAR", "bob TOKUR",
                                                         "bob TOKAR", "bob TOKUR"}));
    EXPECT_EQ(orc->GetPendingMove(), (std::vector<TokenPoint>{{30, 0}}));

    // The joiner's program takes the locks, then the tokens with the proposal.
    std::vector<CRecordingSender::Sent> sent = sender->sent;
    picture.reset();
    BecomePlayer("bob");
    CTestPicture copy(node);
    for (const auto& s : sent)
        EXPECT_EQ(Deliver(s.Code().c_str(), s.Bytes()), NetHandled::Applied) << s.Code();
    ASSERT_EQ(copy.Tokens().size(), 2u);
    EXPECT_TRUE(copy.GetTokenLock());
    EXPECT_EQ(copy.Tokens().front()->GetPendingMove(), (std::vector<TokenPoint>{{30, 0}}));
    copy.DeleteAllTokens(true);
}

TEST_F(TableTest, TheScriptTypeTokenInstance)
{
    CTokenInstance* orc = AddOrc(3, 4);
    orc->SetTargetable(true, true);
    qvtest::ScriptEnv env(state.L());
    env.Bind("token", *orc);
    CDataBaseNode* found = nullptr;
    ASSERT_EQ(env.Run("x, y = token.getPosition()\n"
                      "token.setPosition(7.9, -2.2)\n"
                      "ok = pcall(token.setPosition, 1e12, 0)\n"
                      "scaleOk = pcall(token.setScale, 0/0)\n"
                      "token.setScale(2)\n"
                      "token.setName('Grumsh')\n"
                      "token.setTarget(true, 'hero')\n"
                      "targets = table.concat(token.getTargetingIdentities(), ',')\n"
                      "byIdentity = select('#', token.isTargetedByIdentity('hero'))\n"
                      "token.addUnderlay(1.5, '#ff0000', 'hover gmonly')\n"
                      "token.setVisible()\n"
                      "a, b = token.isVisible()\n"
                      "locked = tostring(a) .. tostring(b)\n"
                      "token.setVisible(nil)\n"
                      "a, b = token.isVisible()\n"
                      "mask = tostring(a) .. tostring(b)\n"
                      "activeOk, activeError = pcall(token.setActive, true)\n"
                      "node = token.getContainerNode().getNodeName()\n"),
              0);
    (void)found;
    EXPECT_EQ(env.Get("x"), "3");
    EXPECT_EQ(env.Get("y"), "4");
    EXPECT_EQ(orc->GetPosition(), (TokenPoint{7, -2}));
    EXPECT_EQ(env.Get("ok"), "false"); // refused, not cut
    EXPECT_EQ(env.Get("scaleOk"), "false");
    EXPECT_EQ(orc->GetTokenScale(), 2.0f);
    EXPECT_EQ(orc->GetName(), "Grumsh");
    EXPECT_EQ(env.Get("targets"), "hero");
    EXPECT_EQ(env.Get("byIdentity"), "0"); // the host speaks as no identity: no result at all
    EXPECT_EQ(orc->GetUnderlays(), (std::vector<TokenUnderlay>{{3, 0x000000FFu, 3}}));
    EXPECT_EQ(env.Get("locked"), "falsefalse");
    EXPECT_EQ(env.Get("mask"), "truenil");
    EXPECT_EQ(env.Get("activeError").find("Could not set token activation state") != std::string::npos, true);
    EXPECT_EQ(env.Get("node"), "maps.cave");

    // The token goes: its script object answers nothing any more.
    picture->DeleteToken(orc->GetId(), true);
    ASSERT_EQ(env.Run("gone = select('#', token.getName())"), 0);
    EXPECT_EQ(env.Get("gone"), "0");
}

TEST_F(TableTest, APlayersScriptMayNotSetTheHostsFlags)
{
    CTokenInstance* orc = AddOrc(3, 4);
    BecomePlayer("alice");
    qvtest::ScriptEnv env(state.L());
    env.Bind("token", *orc);
    ASSERT_EQ(env.Run("_, a = pcall(token.setActivable, true)\n"
                      "_, t = pcall(token.setTargetable, true)\n"
                      "_, m = pcall(token.setModifiable, false)\n"
                      "_, u = pcall(token.addUnderlay, 1, 'ffffff')\n"),
              0);
    EXPECT_NE(env.Get("a").find("Could not set token activability flag"), std::string::npos);
    EXPECT_NE(env.Get("t").find("Could not set token targetability flag"), std::string::npos);
    EXPECT_NE(env.Get("m").find("Could not set token modify flag"), std::string::npos);
    EXPECT_NE(env.Get("u").find("addUnderlay failed: no privileges"), std::string::npos);
    EXPECT_TRUE(orc->IsModifiable());
    EXPECT_TRUE(sender->sent.empty());
}

// Three identities targeting a token split its ring into three sectors in their colours; an
// identity without a colour shows white.
TEST_F(TableTest, TheTargetRingTakesEachTargetsColourInItsSector)
{
    CTokenInstance* orc = AddOrc(0, 0);
    SetUserPointerColour(0x0000FF, "a", true);
    SetUserPointerColour(0x00FF00, "b", true);
    for (const char* id : {"a", "b", "c"})
        orc->SetTarget(id, true, true);
    const CBitmap* ring = orc->GetTargetRing();
    ASSERT_NE(ring, nullptr);
    // The picture is 9 by 7: its farthest pixel lies 5 from the centre.
    EXPECT_EQ(ring->GetWidth(), 2 * 5 + 9);
    EXPECT_EQ(orc->GetRingCentre(), (TokenPoint{10, 10}));
    auto colourAt = [&](double degrees)
    {
        CBitmap& bitmap = const_cast<CBitmap&>(*ring);
        bitmap.Lock(nullptr);
        const int c = ring->GetWidth() / 2;
        // A point on the ring (radius 8 from its centre pixel) at the angle from straight down.
        int x = c + static_cast<int>(std::lround(8 * std::sin(degrees * 3.14159265 / 180)));
        int y = c + static_cast<int>(std::lround(8 * std::cos(degrees * 3.14159265 / 180)));
        uint8_t p[4];
        bitmap.GetPixel(p, x, y, true);
        bitmap.Unlock();
        return std::make_pair((uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0], p[3]);
    };
    // e counts from the angle -180 (straight up) clockwise in screen terms; colours go from the last target.
    EXPECT_EQ(colourAt(-120).first, 0xFFFFFFu); // "c": no colour, white
    EXPECT_EQ(colourAt(0).first, 0x00FF00u);    // "b", 0x00BBGGRR green
    EXPECT_EQ(colourAt(120).first, 0xFF0000u);  // "a", 0x0000FF is red in 0x00BBGGRR
    EXPECT_EQ(colourAt(0).second, 255);
    ASSERT_NE(orc->GetUnderDisc(), nullptr);
}
