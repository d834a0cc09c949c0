// The host is the authority over tokens and pointers: a player's request changes only what
// the player may change, and what a peer can make the host hold is bounded. Each refused
// request changes nothing, is logged and is passed on to nobody.
#include "net/SharedAllowance.h"
#include "ruleset/ModuleManager.h"
#include "table/TableRights.h"
#include "tests/table/TableFixture.h"

#include <cmath>
#include <limits>

using namespace tabletest;

class TableRights : public TableTest
{
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        // The map is shared with alice only.
        node->AddHolder("alice", false, true);
        orc = picture->AddToken(Orc(), 10, 10, -1, true);
        dragon = picture->AddToken(Boss(), 50, 50, -1, true);
        dragon->SetModifiable(false, true);
        orc->SetTargetable(true, true);
        sender->sent.clear();
    }
    std::vector<std::string> Refusals() const
    {
        std::vector<std::string> found;
        for (const std::string& line : state.log.lines)
            if (line.find("Refused") != std::string::npos)
                found.push_back(line);
        return found;
    }
    CTokenInstance* orc = nullptr;
    CTokenInstance* dragon = nullptr;
};

TEST_F(TableRights, APlayerPlacesTokensOnlyOnMapsSharedWithItAndOnlyPicturesItMaySee)
{
    struct Case
    {
        const char* what;
        CNetUser** from;
        std::string name;
        NetHandled result;
    } cases[] = {
        {"not shared with bob", &bob, "tokens/shared/orc.png", NetHandled::Dropped},
        {"the host's own picture", &alice, "tokens/host/boss.png", NetHandled::Dropped},
        {"a name that leaves its folder", &alice, "../../db.xml", NetHandled::Dropped},
        {"an unknown picture", &alice, "tokens/shared/none.png", NetHandled::Dropped},
        {"alice's own", &alice, "tokens/shared/orc.png", NetHandled::Applied},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        size_t before = picture->Tokens().size();
        EXPECT_EQ(Deliver("TOKAQ", Bytes().s(kPath).s(c.name).i(5).i(6), *c.from), c.result);
        EXPECT_EQ(picture->Tokens().size(), before + (c.result == NetHandled::Applied ? 1 : 0));
    }
    // Only the one placed token was announced, and it is its placer's.
    EXPECT_EQ(sender->Codes(), (std::vector<std::string>{"all TOKAR"}));
    EXPECT_EQ(picture->Tokens().back()->GetOwnerIdentity(), "hero");
    EXPECT_FALSE(Refusals().empty());
}

TEST_F(TableRights, APlayerChangesOnlyTokensItControlsAndNeverALockedOne)
{
    ASSERT_EQ(Deliver("TOKAQ", Bytes().s(kPath).s("tokens/shared/orc.png").i(0).i(0), alice),
              NetHandled::Applied);
    CTokenInstance* mine = picture->Tokens().back().get();
    mine->SetModifiable(false, true); // the game master pins it: its owner still moves it
    node->AddHolder("bob", false, true);

    struct Case
    {
        const char* what;
        CNetUser** from;
        std::function<std::string()> payload;
        NetHandled result;
    } cases[] = {
        {"alice moves the host's pinned dragon", &alice, [&] { return Move(dragon->GetId(), 1, 1); },
         NetHandled::Dropped},
        {"alice moves her own pinned token", &alice, [&] { return Move(mine->GetId(), 70, 80); },
         NetHandled::Applied},
        {"bob moves alice's pinned token", &bob, [&] { return Move(mine->GetId(), 1, 1); },
         NetHandled::Dropped},
        {"bob moves the free orc", &bob, [&] { return Move(orc->GetId(), 20, 20); }, NetHandled::Applied},
        {"alice renames the dragon", &alice,
         [&] { return Bytes().s(kPath).i(dragon->GetId()).i(TokenUpdateName).s("mine").str(); },
         NetHandled::Dropped},
        {"alice changes the orc's flags", &alice,
         [&] { return Bytes().s(kPath).i(orc->GetId()).i(TokenUpdateState).i(0x08).str(); },
         NetHandled::Dropped},
        {"alice sends a whole update", &alice,
         [&]
         {
             Bytes b;
             b.s(kPath).i(orc->GetId()).i(-1).i(20).i(20).i(0).i(0).i(0).f(1).s("x").i(0x0A).i(0).i(0);
             return b.str();
         },
         NetHandled::Dropped},
        {"alice targets the orc as bob's rogue", &alice,
         [&]
         { return Bytes().s(kPath).i(orc->GetId()).i(TokenUpdateTargets).i(0).i(1).s("rogue").i(1).str(); },
         NetHandled::Dropped},
        {"alice sets the orc active", &alice,
         [&] { return Bytes().s(kPath).i(orc->GetId()).i(TokenUpdateTargets).i(1).i(1).s("").i(1).str(); },
         NetHandled::Dropped},
        {"alice targets the orc as her hero", &alice,
         [&]
         { return Bytes().s(kPath).i(orc->GetId()).i(TokenUpdateTargets).i(1).i(1).s("hero").i(1).str(); },
         NetHandled::Applied},
        {"alice deletes the dragon", &alice, [&] { return Bytes().s(kPath).i(dragon->GetId()).str(); },
         NetHandled::Dropped},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        sender->sent.clear();
        const bool deletion = std::string(c.what).find("deletes") != std::string::npos;
        EXPECT_EQ(Deliver(deletion ? "TOKDQ" : "TOKUQ", c.payload(), *c.from), c.result);
        if (c.result == NetHandled::Dropped && !deletion)
        {
            // The refused player's own copy is put back: it gets the host's state, nobody else hears.
            ASSERT_EQ(sender->Codes().size(), 1u);
            EXPECT_EQ(sender->Codes()[0], (*c.from)->GetName() + " TOKUR");
        }
        if (c.result == NetHandled::Dropped && deletion)
        {
            EXPECT_TRUE(sender->sent.empty());
        }
    }
    ASSERT_EQ(picture->FindToken(2), dragon);
    EXPECT_EQ(dragon->GetPosition(), (TokenPoint{50, 50}));
    EXPECT_EQ(dragon->GetName(), "");
    EXPECT_EQ(mine->GetPosition(), (TokenPoint{70, 80}));
    EXPECT_EQ(orc->GetPosition(), (TokenPoint{20, 20}));
    EXPECT_TRUE(orc->IsVisible());
    EXPECT_FALSE(orc->IsActive());
    EXPECT_EQ(orc->GetTargets(), (std::set<std::string>{"hero"}));
    EXPECT_FALSE(Refusals().empty());
}

TEST_F(TableRights, OnALockedMapAPlayerOnlyProposesAPath)
{
    picture->SetTokenLock(true);
    orc->SetPosition(10, 10, true);
    orc->SetCurrentPosition(TokenPoint{10, 10});
    sender->sent.clear();
    // A move is refused; a proposal keeps the token in place and takes only the steps, not a
    // path the player made up.
    EXPECT_EQ(Deliver("TOKUQ", Move(orc->GetId(), 90, 90), alice), NetHandled::Dropped);
    EXPECT_EQ(Deliver("TOKUQ", Move(orc->GetId(), 10, 10, {{30, 0}, {0, 30}}, {{999, 999}}), alice),
              NetHandled::Applied);
    EXPECT_EQ(orc->GetPosition(), (TokenPoint{10, 10}));
    EXPECT_EQ(orc->GetPendingMove(), (std::vector<TokenPoint>{{30, 0}, {0, 30}}));
    EXPECT_TRUE(orc->GetMovementPath().empty());
    EXPECT_EQ(Deliver("TOKUQ", Bytes().s(kPath).i(orc->GetId()).i(TokenUpdateOrientation).i(2), alice),
              NetHandled::Dropped);
    EXPECT_EQ(Deliver("TOKDQ", Bytes().s(kPath).i(1), alice), NetHandled::Dropped);
    ASSERT_EQ(picture->FindToken(1), orc);
    EXPECT_EQ(orc->GetOrientation(), 0);

    // The host accepts the move: the token walks the proposed path.
    ASSERT_TRUE(orc->CommitPendingMove());
    EXPECT_EQ(orc->GetPosition(), (TokenPoint{40, 40}));
    EXPECT_EQ(orc->GetMovementPath(), (std::vector<TokenPoint>{{40, 10}, {40, 40}}));
}

// What a peer can make the host hold is bounded before it is held; a value out of range marks
// the message bad (the dispatcher logs it and counts the offence) and changes nothing.
TEST_F(TableRights, ListsAndNumbersFromAPeerAreBounded)
{
    std::vector<TokenPoint> many(CTokenInstance::kMaxSteps + 1, TokenPoint{1, 1});
    std::vector<TokenPoint> enough(CTokenInstance::kMaxSteps, TokenPoint{1, 1});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* what;
        std::string payload;
        bool taken;
    } cases[] = {
        {"501 proposed steps", Move(orc->GetId(), 10, 10, many), false},
        {"500 proposed steps", Move(orc->GetId(), 10, 10, enough), true},
        {"501 path points", Move(orc->GetId(), 10, 10, {}, many), false},
        {"a position far outside", Move(orc->GetId(), 1 << 24, 0), false},
        {"a step far outside", Move(orc->GetId(), 10, 10, {{0, -(1 << 24)}}), false},
        {"a count past the payload", Bytes().s(kPath).i(orc->GetId()).i(1).i(0).i(0).i(400).i(1), false},
        {"a negative count", Bytes().s(kPath).i(orc->GetId()).i(1).i(0).i(0).i(-1).i(0), false},
        {"a scale that is no number", Bytes().s(kPath).i(orc->GetId()).i(TokenUpdateScale).f(nan), false},
        {"an absurd scale", Bytes().s(kPath).i(orc->GetId()).i(TokenUpdateScale).f(1e30f), false},
        {"orientation 9", Bytes().s(kPath).i(orc->GetId()).i(TokenUpdateOrientation).i(9), false},
        {"33 targets",
         [&]
         {
             Bytes b;
             b.s(kPath).i(orc->GetId()).i(TokenUpdateTargets).i(0).i(33);
             for (int i = 0; i < 33; ++i)
                 b.s("hero").i(1);
             return b.str();
         }(),
         false},
        {"a name of 1024 bytes",
         Bytes().s(kPath).i(orc->GetId()).i(TokenUpdateName).s(std::string(1024, 'n')).str(), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        orc->ClearPendingMove();
        Deliver("TOKUQ", c.payload, alice);
        EXPECT_EQ(lastBad, !c.taken);
        EXPECT_EQ(orc->GetPendingMove().size(), c.taken ? CTokenInstance::kMaxSteps : 0u);
        EXPECT_EQ(orc->GetTokenScale(), 1.0f);
        EXPECT_EQ(orc->GetName(), "");
    }
}

TEST_F(TableRights, APlayerSpeaksForPointersOnlyAsItsOwnIdentities)
{
    auto pointer = [](const std::string& owner, int id)
    { return Bytes().s(kPath).s(owner).i(0x00FF00).i(id).i(PointerArrow).s("").i(1).i(2).i(3).i(4).str(); };
    struct Case
    {
        const char* what;
        const char* code;
        std::string payload;
        NetHandled result;
    } cases[] = {
        {"bob draws as alice's hero", "PNTRQ", pointer("hero", 0), NetHandled::Dropped},
        {"bob draws as the host", "PNTRQ", pointer("", 0), NetHandled::Dropped},
        {"bob draws as his own name", "PNTRQ", pointer("bob", 0), NetHandled::Dropped},
        {"bob draws as his rogue", "PNTRQ", pointer("rogue", 1), NetHandled::Applied},
        {"bob removes the host's pointer", "PNTDQ", Bytes().s(kPath).s("").i(0), NetHandled::Dropped},
        {"bob colours alice's hero", "PNTCQ", Bytes().s("hero").i(0x0000FF), NetHandled::Dropped},
        {"bob colours the host", "PNTCQ", Bytes().s("").i(0x0000FF), NetHandled::Dropped},
        {"bob colours his rogue", "PNTCQ", Bytes().s("rogue").i(0x0000FF), NetHandled::Applied},
        {"bob removes his rogue's pointer", "PNTDQ", Bytes().s(kPath).s("rogue").i(1), NetHandled::Applied},
    };
    picture->AddOrUpdatePointer("", 0, 0, 0, 5, 5, PointerArrow, "");
    // Not on a picture he was never shown, even as his own identity.
    EXPECT_EQ(Deliver("PNTRQ", pointer("rogue", 1), bob), NetHandled::Dropped);
    EXPECT_EQ(Deliver("PNTDQ", Bytes().s(kPath).s("").i(0), bob), NetHandled::Dropped);
    EXPECT_TRUE(sender->sent.empty());
    node->AddHolder("bob", false, true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Deliver(c.code, c.payload, bob), c.result);
    }
    EXPECT_EQ(picture->Pointers().size(), 1u);
    EXPECT_NE(picture->FindPointer("", 0), nullptr);
    EXPECT_FALSE(HasPointerOwnerColour("hero"));
    EXPECT_FALSE(HasPointerOwnerColour(""));
    EXPECT_EQ(PointerOwnerColour("rogue"), 0x0000FFu);
}

// Each player has its own share of a picture's pointers and tokens: one player filling its
// share leaves the others theirs, the players together fill at most the picture's limit, and
// the game master is never refused because of the players. A player deletes the tokens it
// placed even where the mask hides them from it. The table holds 256 colours.
TEST_F(TableRights, EachPlayerHasItsShareOfAPictureAndTheTableTwoHundredFiftySixColours)
{
    node->AddHolder("bob", false, true);
    for (int id = 0; id < 999; ++id)
        ASSERT_NE(picture->AddOrUpdatePointer("", id, 0, 0, 1, 1, PointerArrow, ""), nullptr);
    auto pointer = [](const char* owner, int id)
    { return Bytes().s(kPath).s(owner).i(0).i(id).i(PointerArrow).s("").i(9).i(9).i(9).i(9); };
    for (int id = 0; id < int(kPlayerPointersPerPicture); ++id)
        ASSERT_EQ(Deliver("PNTRQ", pointer("rogue", id), bob), NetHandled::Applied) << id;
    EXPECT_EQ(Deliver("PNTRQ", pointer("rogue", 999), bob), NetHandled::Dropped);
    // A pointer bob holds still moves; alice has her share.
    EXPECT_EQ(Deliver("PNTRQ", pointer("rogue", 7), bob), NetHandled::Applied);
    EXPECT_EQ(picture->FindPointer("rogue", 7)->startX, 9);
    EXPECT_EQ(Deliver("PNTRQ", pointer("hero", 1), alice), NetHandled::Applied);
    // Other players' pointers fill the players' thousand: alice is refused now, and the game
    // master still adds its thousandth.
    for (int n = 0; n < int(CPointerContainer::kMaxPointers - kPlayerPointersPerPicture - 1); ++n)
        ASSERT_NE(picture->AddOrUpdatePointer("other" + std::to_string(n), 1, 0, 0, 1, 1, PointerArrow, ""), nullptr);
    EXPECT_EQ(Deliver("PNTRQ", pointer("hero", 2), alice), NetHandled::Dropped);
    EXPECT_NE(picture->AddOrUpdatePointer("", 999, 0, 0, 1, 1, PointerArrow, ""), nullptr);

    // Tokens, with the mask hiding the right half from the players.
    picture->mask = [](int x, int) { return x < 100 ? 1 : 0; };
    auto place = [](int x) { return Bytes().s(kPath).s("tokens/shared/orc.png").i(x).i(5); };
    for (size_t n = 0; n < kPlayerTokensPerPicture; ++n)
        ASSERT_EQ(Deliver("TOKAQ", place(200), alice), NetHandled::Applied) << n;
    EXPECT_EQ(Deliver("TOKAQ", place(20), alice), NetHandled::Dropped);
    EXPECT_EQ(Deliver("TOKAQ", place(20), bob), NetHandled::Applied);
    EXPECT_NE(picture->AddToken(Orc(), 300, 5, -1, false), nullptr);
    CTokenInstance* hidden = nullptr;
    for (const auto& token : picture->Tokens())
        if (token->GetPlacedBy() == alice)
            hidden = token.get();
    ASSERT_NE(hidden, nullptr);
    ASSERT_FALSE(hidden->IsVisible());
    const int32_t id = hidden->GetId();
    EXPECT_EQ(Deliver("TOKDQ", Bytes().s(kPath).i(id), bob), NetHandled::Dropped);
    EXPECT_EQ(Deliver("TOKDQ", Bytes().s(kPath).i(id), alice), NetHandled::Applied);
    EXPECT_EQ(picture->FindToken(id), nullptr);
    EXPECT_EQ(Deliver("TOKAQ", place(20), alice), NetHandled::Applied);

    ClearPointerOwnerColours();
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(SetUserPointerColour(uint32_t(i), "owner" + std::to_string(i), true));
    EXPECT_FALSE(SetUserPointerColour(1, "one more", true));
    EXPECT_TRUE(SetUserPointerColour(7, "owner3", true));
    EXPECT_EQ(PointerOwnerColours().size(), 256u);
    EXPECT_EQ(Deliver("PNTCQ", Bytes().s("rogue").i(5), bob), NetHandled::Dropped);
}

TEST_F(TableRights, OnlyUsersShownAPictureHearOfItsTokensAndPointers)
{
    sender->users = {alice, bob};
    picture->AddOrUpdatePointer("", 0, 0, 0, 5, 5, PointerArrow, "");
    SetUserPointerColour(0x2A0070, "", true);

    // What the host does on the map, and what it relays of alice's, reaches alice only.
    CTokenInstance* added = picture->AddToken(Orc(), 30, 30, -1, false);
    ASSERT_NE(added, nullptr);
    added->SetName("scout", false);
    picture->SetTokenLock(true);
    picture->SetScaleLock(true, 2.0f);
    picture->DeleteToken(added->GetId(), false);
    picture->SendPointer(nullptr, *picture->FindPointer("", 0));
    auto hero = Bytes().s(kPath).s("hero").i(0x00FF00).i(1).i(PointerArrow).s("").i(1).i(2).i(3).i(4).str();
    EXPECT_EQ(Deliver("PNTRQ", hero, alice), NetHandled::Applied);
    EXPECT_EQ(Deliver("PNTDQ", Bytes().s(kPath).s("hero").i(1), alice), NetHandled::Applied);
    // The colour the host takes for the new owner is the table's: every user hears it.
    EXPECT_EQ(sender->Codes(),
              (std::vector<std::string>{"alice TOKAR", "alice TOKUR", "alice TOKLR", "alice TOKSR", "alice TOKDR",
                                        "alice PNTRR", "all PNTCR", "alice PNTRR", "alice PNTDR"}));
    // The relayed frames are the requests' own bytes.
    EXPECT_EQ(sender->sent[7].Bytes(), hero);

    // bob joins: he hears the colours (the host's and alice's hero), nothing of the map; his change of a
    // token on it is refused without the host's copy being sent back to him.
    sender->sent.clear();
    picture->SendAllTokens(bob);
    SendAllPointers(bob);
    EXPECT_EQ(Deliver("TOKUQ", Move(orc->GetId(), 1, 1), bob), NetHandled::Dropped);
    EXPECT_EQ(sender->Codes(), (std::vector<std::string>{"bob PNTCR", "bob PNTCR"}));

    // Once the map is shown to everyone, one message goes to all.
    node->AddHolder("bob", false, true);
    sender->sent.clear();
    picture->SetTokenLock(false);
    EXPECT_EQ(sender->Codes(), (std::vector<std::string>{"all TOKLR"}));
}

// A token the players do not see (hidden by hand or by the mask) is never sent to them: they
// hear of it when it shows, and lose it when it hides; they cannot act on it meanwhile.
TEST_F(TableRights, PlayersAreNeverSentATokenHiddenFromThem)
{
    picture->mask = [](int x, int) { return x < 100 ? 1 : 0; };
    CTokenInstance* scout = picture->AddToken(Orc(), 1, 1, -1, false);
    ASSERT_NE(scout, nullptr);
    scout->SetVisibility(false, true, false);
    scout->SetName("ambush", false);
    CTokenInstance* lurker = picture->AddToken(Boss(), 200, 200, -1, false); // under the mask
    ASSERT_NE(lurker, nullptr);
    lurker->SetName("troll", false);
    EXPECT_EQ(sender->Codes(), (std::vector<std::string>{"all TOKAR", "all TOKDR"}));

    // A joiner gets the visible tokens only; a player's change of a hidden one is refused.
    sender->sent.clear();
    picture->SendAllTokens(alice);
    for (const auto& sent : sender->sent)
        EXPECT_EQ(sent.Bytes().find("ambush"), std::string::npos);
    EXPECT_EQ(sender->Codes(), (std::vector<std::string>{"alice TOKSR", "alice TOKLR", "alice TOKAR",
                                                         "alice TOKUR", "alice TOKAR", "alice TOKUR"}));
    sender->sent.clear();
    EXPECT_EQ(Deliver("TOKUQ", Move(scout->GetId(), 5, 5), alice), NetHandled::Dropped);
    EXPECT_EQ(Deliver("TOKDQ", Bytes().s(kPath).i(lurker->GetId()), alice), NetHandled::Dropped);
    EXPECT_EQ(scout->GetPosition(), (TokenPoint{1, 1}));
    EXPECT_NE(picture->FindToken(lurker->GetId()), nullptr);
    EXPECT_TRUE(sender->Codes().empty());

    // Shown by hand: the token comes with its whole state, the name it took while hidden.
    scout->SetVisibility(true, false, false);
    ASSERT_GE(sender->sent.size(), 2u);
    EXPECT_EQ(sender->sent[0].Code(), "TOKAR");
    EXPECT_EQ(sender->sent[1].Code(), "TOKUR");
    EXPECT_NE(sender->sent[1].Bytes().find("ambush"), std::string::npos);

    // Walking out from under the mask: the players hear of it on the step it shows.
    sender->sent.clear();
    lurker->SetPosition(60, 200, false);
    EXPECT_TRUE(sender->Codes().empty());
    for (int tick = 0; tick < 20 && sender->sent.empty(); ++tick)
        picture->StepMoves();
    ASSERT_GE(sender->sent.size(), 2u);
    EXPECT_EQ(sender->sent[0].Code(), "TOKAR");
    EXPECT_NE(sender->sent[1].Bytes().find("troll"), std::string::npos);

    // The game master's picture may be fetched while a token the players see shows it, by
    // those the map was shown to.
    const std::vector<const CNetUser*> byAlice{alice}, byBob{bob};
    EXPECT_TRUE(MayServeTokenPicture("tokens/host/boss.png", byAlice));
    EXPECT_FALSE(MayServeTokenPicture("tokens/host/boss.png", byBob));
    dragon->SetVisibility(false, true, true);
    EXPECT_TRUE(MayServeTokenPicture("tokens/host/boss.png", byAlice)); // the lurker shows it still

    // Hidden again and deleted: the players lose it once.
    sender->sent.clear();
    lurker->SetVisibility(false, true, false);
    picture->DeleteToken(lurker->GetId(), false);
    EXPECT_EQ(sender->Codes(), (std::vector<std::string>{"all TOKDR"}));
    EXPECT_FALSE(MayServeTokenPicture("tokens/host/boss.png", byAlice));
    EXPECT_TRUE(MayServeTokenPicture("tokens/shared/orc.png", byBob));
}

// A module's map follows the table's rules: who holds it places, moves and targets tokens and
// points on it as on a campaign map (every player the common part, the players given the module
// the client part, those it was shared with the game master's part); who does not hold it is
// refused, an offence. Each map here has alice's own token and the game master's targetable orc.
TEST_F(TableRights, AModulesMapIsPlayedOnByThoseWhoHoldIt)
{
    CDataBaseNode* root = CDataBaseManager::Instance().FindOrCreateModuleRoot("Bestiary");
    struct Map
    {
        const char* name;
        int parts;
        std::function<void(CDataBaseNode&)> give; // makes alice hold it
    } maps[] = {
        {"cave", PartModuleCommon, nullptr},
        {"hall", PartModuleClient, [](CDataBaseNode&) { ModuleManager().Record("Bestiary").permission = ModuleAllow; }},
        {"lair", PartModuleDb, [](CDataBaseNode& node) { node.AddHolder("alice", false, true); }},
    };
    for (const Map& map : maps)
    {
        SCOPED_TRACE(map.name);
        CDataBaseNode* node = root->CreateChild(map.name, NodeTypeImage, nullptr, map.parts);
        CTestPicture module(node);
        const std::string path = node->GetPathString(true);
        CTokenInstance* gms = module.AddToken(Orc(), 10, 10, -1, true);
        gms->SetTargetable(true, true);
        CTokenInstance* hers = module.AddToken(Orc(), 20, 20, -1, true);
        hers->SetOwner("hero", true);
        hers->SetModifiable(false, true);
        // What alice asks of the map: a token placed, hers moved, the orc targeted, a pointer.
        auto plays = [&]
        {
            std::vector<NetHandled> results{
                Deliver("TOKAQ", Bytes().s(path).s("tokens/shared/orc.png").i(5).i(6), alice),
                Deliver("TOKUQ",
                        Bytes().s(path).i(hers->GetId()).i(TokenUpdatePosition).i(30).i(40).i(0).i(0).str(), alice),
                Deliver("TOKUQ", Bytes().s(path).i(gms->GetId()).i(TokenUpdateTargets).i(0).i(1).s("hero").i(1).str(),
                        alice),
                Deliver("PNTRQ", Bytes().s(path).s("hero").i(0).i(1).i(PointerArrow).s("").i(1).i(2).i(3).i(4).str(),
                        alice)};
            return results;
        };
        const std::vector<NetHandled> refused(4, NetHandled::Dropped), played(4, NetHandled::Applied);
        if (map.give)
        {
            EXPECT_EQ(plays(), refused);
            EXPECT_EQ(hers->GetPosition(), (TokenPoint{20, 20}));
            EXPECT_TRUE(gms->GetTargets().empty());
            map.give(*node);
        }
        state.log.lines.clear();
        EXPECT_EQ(plays(), played);
        EXPECT_EQ(Refusals(), std::vector<std::string>{});
        EXPECT_EQ(module.Tokens().size(), 3u);
        EXPECT_EQ(hers->GetPosition(), (TokenPoint{30, 40}));
        EXPECT_EQ(gms->GetTargets(), (std::set<std::string>{"hero"}));
        EXPECT_NE(module.FindPointer("hero", 1), nullptr);
    }
    ModuleManager().ForgetRecords();
    CDataBaseManager::Instance().RemoveModuleTree("Bestiary");
}

// User names are free: the names of one address share a few names' worth of a picture's tokens
// and pointers, all players together its limit, and the player the game master gave the
// picture keeps its own share whatever the others placed; the game master is never refused.
TEST_F(TableRights, NamesOfOneAddressShareAPicturesTokensAndPointersAndItsOwnerKeepsItsShare)
{
    node->AddHolder("bob", true, true); // the game master gave bob the map
    struct Kind
    {
        const char* code;
        int64_t perName;
        std::function<std::string(const std::string& id, int n)> payload;
        // What the names of each address place, one address after the other.
        std::vector<int64_t> fromAddresses;
    } kinds[] = {
        // Tokens: four names' worth from each address until the players' limit (the owner's
        // share left free) is reached; then an even share of it for the next address.
        {"TOKAQ", int64_t(kPlayerTokensPerPicture),
         [](const std::string&, int n) { return Bytes().s(kPath).s("tokens/shared/orc.png").i(n % 90).i(5); },
         {400, 400, 300}},
        // Pointers: the picture holds the game master's besides, so the players stop at theirs.
        {"PNTRQ", int64_t(kPlayerPointersPerPicture),
         [](const std::string& id, int n)
         { return Bytes().s(kPath).s(id).i(0).i(n).i(PointerArrow).s("").i(9).i(9).i(9).i(9); },
         {200, 200, 200, 200, 150}},
    };
    for (const Kind& kind : kinds)
    {
        SCOPED_TRACE(kind.code);
        for (size_t address = 0; address < kind.fromAddresses.size(); ++address)
        {
            int64_t fromAddress = 0;
            for (int n = 0; n < 5; ++n)
            {
                const std::string name =
                    std::string(kind.code) + "_" + std::to_string(address) + "_" + std::to_string(n);
                CNetUser* user = FindOrAddKnownUser(name);
                user->SetAddress(0x0B000000u + uint32_t(address));
                IdentityManager().AddIdentity(name + "_hero", name, 1);
                node->AddHolder(name, false, true);
                int taken = 0;
                while (taken <= kind.perName &&
                       Deliver(kind.code, kind.payload(name + "_hero", taken), user) == NetHandled::Applied)
                    ++taken;
                fromAddress += taken;
            }
            EXPECT_EQ(fromAddress, kind.fromAddresses[address]) << address;
        }
        // bob places its share and no more; the game master places its own.
        for (int n = 0; n < kind.perName; ++n)
            ASSERT_EQ(Deliver(kind.code, kind.payload("rogue", n), bob), NetHandled::Applied) << n;
        EXPECT_EQ(Deliver(kind.code, kind.payload("rogue", 999), bob), NetHandled::Dropped);
    }
    EXPECT_NE(picture->AddToken(Orc(), 300, 5, -1, false), nullptr);
    EXPECT_NE(picture->AddOrUpdatePointer("", 5, 0, 0, 1, 1, PointerArrow, ""), nullptr);
}

TEST_F(TableRights, NamesOfOneAddressShareTheTablesColoursAndTheGameMasterKeepsRoom)
{
    ClearPointerOwnerColours();
    // Five names on each of four addresses give colours to twenty characters each: three
    // addresses fill the players' colours, the fourth has an even share of them up to the
    // players' hard limit.
    for (int address = 0; address < 4; ++address)
    {
        int64_t fromAddress = 0;
        for (int n = 0; n < 5; ++n)
        {
            const std::string name = "painter_" + std::to_string(address) + "_" + std::to_string(n);
            CNetUser* user = FindOrAddKnownUser(name);
            user->SetAddress(0x0C000000u + uint32_t(address));
            int taken = 0;
            for (int i = 0; i < 20; ++i)
            {
                const std::string id = name + "_" + std::to_string(i);
                IdentityManager().AddIdentity(id, name, 1);
                taken += Deliver("PNTCQ", Bytes().s(id).i(i), user) == NetHandled::Applied;
            }
            EXPECT_LE(taken, kPlayerPointerOwners);
            fromAddress += taken;
        }
        EXPECT_EQ(fromAddress, address < 3 ? kNamesPerAddress * kPlayerPointerOwners
                                           : kAllPlayersPointerOwnersHard - kAllPlayersPointerOwners)
            << address;
    }
    EXPECT_EQ(PointerOwnerColours().size(), size_t(kAllPlayersPointerOwnersHard));
    EXPECT_TRUE(SetUserPointerColour(0x2A0070, "", true));
    EXPECT_TRUE(SetUserPointerColour(0x2A0071, "npc", true));
}
