// Every token and pointer message, byte for byte as it leaves the program, and the receivers
// that read those bytes back into the same state on the other side.
#include "tests/table/TableFixture.h"

using namespace tabletest;

namespace
{
struct Golden
{
    const char* what;
    std::string to;
    std::string code;
    std::string bytes;
};

void ExpectMessages(const std::vector<CRecordingSender::Sent>& sent, const std::vector<Golden>& golden)
{
    ASSERT_EQ(sent.size(), golden.size());
    for (size_t i = 0; i < golden.size(); ++i)
    {
        SCOPED_TRACE(golden[i].what);
        EXPECT_EQ(sent[i].to, golden[i].to);
        EXPECT_EQ(sent[i].Code(), golden[i].code);
        EXPECT_EQ(Hex(sent[i].Bytes()), Hex(golden[i].bytes));
    }
}
} // namespace

TEST_F(TableTest, TheHostsTokenMessagesCarryTheirFieldsInOrder)
{
    CTokenInstance* orc = picture->AddToken(Orc(), 120, -40, -1, false);
    ASSERT_NE(orc, nullptr);
    orc->SetName("Grumsh", false);
    orc->SetOrientation(3, false);
    orc->SetScale(1.5f, false);
    orc->SetTargetable(true, false);
    orc->SetTarget("hero", true, false);
    orc->AppendPendingStep(10, 0);
    orc->SetPosition(130, -40, false);
    picture->SetTokenLock(true);
    picture->SetScaleLock(true, 0.75f);
    picture->DeleteToken(orc->GetId(), false);

    const std::string path = "maps.cave";
    ExpectMessages(
        sender->sent,
        {
            {"added", "all", "TOKAR", Bytes().s(path).i(1).s("tokens/shared/orc.png").i(120).i(-40).i(0)},
            {"name", "all", "TOKUR", Bytes().s(path).i(1).i(0x04).s("Grumsh")},
            {"orientation", "all", "TOKUR", Bytes().s(path).i(1).i(0x02).i(3)},
            {"scale", "all", "TOKUR", Bytes().s(path).i(1).i(0x40).f(1.5f)},
            // state word: targetable, modifiable, visible
            {"targetable", "all", "TOKUR", Bytes().s(path).i(1).i(0x08).i(0x01 | 0x02 | 0x08)},
            {"target", "all", "TOKUR", Bytes().s(path).i(1).i(0x10).i(0).i(1).s("hero").i(1)},
            // position, the proposed steps, the path
            {"moved", "all", "TOKUR", Bytes().s(path).i(1).i(0x01).i(130).i(-40).i(1).i(10).i(0).i(0)},
            {"locked", "all", "TOKLR", Bytes().s(path).i(1)},
            {"scale locked", "all", "TOKSR", Bytes().s(path).i(1).f(0.75f)},
            {"deleted", "all", "TOKDR", Bytes().s(path).i(1)},
        });
    // The wire layout itself: a 32-bit little-endian integer after the text's zero.
    EXPECT_EQ(Hex(sender->sent.back().Bytes()), "6d 61 70 73 2e 63 61 76 65 00 01 00 00 00 ");
}

TEST_F(TableTest, APlayersTokenRequestsCarryTheirFieldsInOrder)
{
    picture->AddToken(Orc(), 5, 6, 4, true)->SetTargetable(true, true);
    BecomePlayer("alice");
    CTokenInstance* orc = picture->FindToken(4);
    EXPECT_EQ(picture->AddToken(Orc(), 50, 60, -1, false), nullptr); // made when the host says so
    orc->SetTarget("hero", true, false);
    orc->SetTarget("hero", false, false);
    orc->SetTarget("hero", true, false);
    orc->AppendPendingStep(3, 4);
    orc->AppendPendingStep(-1, 0);
    orc->SendUpdate(TokenUpdatePosition, nullptr);
    orc->SetUnderlays({}, false);
    picture->DeleteToken(4, false);
    EXPECT_NE(picture->FindToken(4), nullptr); // deleted when the host says so

    const std::string path = "maps.cave";
    ExpectMessages(
        sender->sent,
        {
            {"add", "host", "TOKAQ", Bytes().s(path).s("tokens/shared/orc.png").i(50).i(60)},
            // each time only the ids this program changed since it last told the host
            {"target", "host", "TOKUQ", Bytes().s(path).i(4).i(0x10).i(0).i(1).s("hero").i(1)},
            {"untarget", "host", "TOKUQ", Bytes().s(path).i(4).i(0x10).i(0).i(1).s("hero").i(0)},
            {"target again", "host", "TOKUQ", Bytes().s(path).i(4).i(0x10).i(0).i(1).s("hero").i(1)},
            {"proposal", "host", "TOKUQ",
             Bytes().s(path).i(4).i(0x01).i(5).i(6).i(2).i(3).i(4).i(-1).i(0).i(0)},
            // a player's program has no underlay list to give: the message ends
            {"underlays", "host", "TOKUQ", Bytes().s(path).i(4).i(0x20)},
            {"delete", "host", "TOKDQ", Bytes().s(path).i(4)},
        });
}

TEST_F(TableTest, AFullUpdateCarriesEveryPartInTheirOrder)
{
    node->AddHolder("bob", false, true);
    CTokenInstance* orc = AddOrc(7, 8);
    orc->SetName("a", true);
    orc->SetTargetable(true, true);
    orc->SetTarget("hero", true, true);
    orc->SetTarget("rogue", true, true);
    orc->SetTarget(std::string(), true, true); // active
    orc->AddUnderlay(TokenUnderlay{4, 0x7F0000FFu, 2});
    orc->SetVisibility(true, true, true);
    sender->sent.clear();
    orc->SendUpdate(TokenUpdateAll, bob);
    ExpectMessages(sender->sent, {{"everything", "bob", "TOKUR",
                                   Bytes()
                                       .s("maps.cave")
                                       .i(1)
                                       .i(-1)
                                       .i(7)
                                       .i(8)
                                       .i(0)
                                       .i(0)                         // position, no steps, no path
                                       .i(0)                         // orientation
                                       .f(1.0f)                      // scale
                                       .s("a")                       // name
                                       .i(0x01 | 0x02 | 0x08 | 0x10) // targetable, modifiable, locked visible
                                       .i(1)
                                       .i(2)
                                       .s("hero")
                                       .i(1)
                                       .s("rogue")
                                       .i(1)
                                       .i(1)
                                       .i(4)
                                       .i(0x7F0000FF)
                                       .i(2)}});
}

TEST_F(TableTest, ThePointerMessagesCarryTheirFieldsInOrder)
{
    SetUserPointerColour(0x2A0070, std::string(), false);
    picture->AddOrUpdatePointer("", 1, -5, 6, 70, 80, PointerCone, "");
    picture->SendPointer(nullptr, *picture->FindPointer("", 1));
    picture->AddOrUpdatePointer("", 2, 0, 0, 1, 1, PointerCustom, "blast");
    picture->RemovePointer("", 2);
    BecomePlayer("alice");
    IdentityManager().OnIdentityReply(IdentityGranted, "hero", "hero", 0);
    sender->sent.clear();
    SetUserPointerColour(0x00FF00, "hero", false);
    picture->AddOrUpdatePointer("hero", 0, 1, 2, 3, 4, PointerArrow, "");
    picture->SendPointer(nullptr, *picture->FindPointer("hero", 0));
    picture->RemovePointer("hero", 0);

    ExpectMessages(sender->sent,
                   {
                       {"colour", "host", "PNTCQ", Bytes().s("hero").i(0x00FF00)},
                       {"pointer", "host", "PNTRQ",
                        Bytes().s("maps.cave").s("hero").i(0x00FF00).i(0).i(1).s("").i(1).i(2).i(3).i(4)},
                       {"removal", "host", "PNTDQ", Bytes().s("maps.cave").s("hero").i(0)},
                   });
    BecomeHost();
    node->AddHolder("bob", false, true);
    sender->sent.clear();
    SetUserPointerColour(0x2A0070, std::string(), false);
    picture->SendPointer(bob, *picture->FindPointer("", 1));
    picture->AddOrUpdatePointer("", 2, 0, 0, 1, 1, PointerCustom, "blast");
    picture->SendPointer(nullptr, *picture->FindPointer("", 2));
    picture->RemovePointer("", 2);
    ExpectMessages(sender->sent,
                   {
                       {"host colour", "all", "PNTCR", Bytes().s("").i(0x2A0070)},
                       {"cone", "bob", "PNTRR",
                        Bytes().s("maps.cave").s("").i(0x2A0070).i(1).i(3).s("").i(-5).i(6).i(70).i(80)},
                       {"custom", "all", "PNTRR",
                        Bytes().s("maps.cave").s("").i(0x2A0070).i(2).i(5).s("blast").i(0).i(0).i(1).i(1)},
                       {"removal", "all", "PNTDR", Bytes().s("maps.cave").s("").i(2)},
                   });
}

TEST_F(TableTest, TheLibraryNamesEachPictureWithItsBagFolder)
{
    RegisterTokenPrototype(TheAssetManager().TokenPictures(),
                           std::make_unique<CTokenPrototype>("tokens/shared/beasts/wolf.png", 0, "beasts",
                                                             "tokens/shared",
                                                             "tokens/shared/beasts/wolf.png"));
    auto packed = std::make_unique<CTokenPrototype>("ruleset/tokens/hero.png", 0, "", "", "tokens/hero.png");
    packed->SetFromPackage(true);
    RegisterTokenPrototype(TheAssetManager().TokenPictures(), std::move(packed));
    EXPECT_EQ(TheAssetManager().SendTokenLibrary(bob, *sender), 2);
    // Neither the host's own picture nor one every player makes from its ruleset.
    ExpectMessages(sender->sent,
                   {{"wolf", "bob", "TLIBR", Bytes().s("tokens/shared/beasts/wolf.png").s("beasts")},
                    {"orc", "bob", "TLIBR", Bytes().s("tokens/shared/orc.png").s("")}});
}

// The host's messages read back on a player's program give the host's state.
TEST_F(TableTest, APlayersProgramTakesTheHostsTokensFromTheirBytes)
{
    BecomePlayer("alice");
    std::vector<std::string> asked;
    SetTokenPictureRequester([&](const std::string& name) { return asked.push_back(name), true; });
    const std::string path = "maps.cave";
    EXPECT_EQ(Deliver("TLIBR", Bytes().s("tokens/shared/beasts/wolf.png").s("beasts")), NetHandled::Applied);
    EXPECT_EQ(Deliver("TOKLR", Bytes().s(path).i(1)), NetHandled::Applied);
    EXPECT_EQ(Deliver("TOKSR", Bytes().s(path).i(1).f(0.5f)), NetHandled::Applied);
    EXPECT_EQ(Deliver("TOKAR", Bytes().s(path).i(9).s("tokens/shared/beasts/wolf.png").i(3).i(4).i(0)),
              NetHandled::Applied);
    EXPECT_EQ(Deliver("TOKAR", Bytes().s(path).i(12).s("campaign/tokens/dragon.png").i(-3).i(40).i(1)),
              NetHandled::Applied);
    EXPECT_EQ(Deliver("TOKUR", Bytes()
                                   .s(path)
                                   .i(9)
                                   .i(-1)
                                   .i(100)
                                   .i(4)
                                   .i(1)
                                   .i(5)
                                   .i(5)
                                   .i(2)
                                   .i(50)
                                   .i(4)
                                   .i(100)
                                   .i(4)
                                   .i(7)
                                   .f(2.0f)
                                   .s("Wolf")
                                   .i(0x01 | 0x08 | 0x10)
                                   .i(0)
                                   .i(1)
                                   .s("rogue")
                                   .i(1)
                                   .i(1)
                                   .i(2)
                                   .i(0x11223344)
                                   .i(1)),
              NetHandled::Applied);
    EXPECT_EQ(Deliver("TOKDR", Bytes().s(path).i(12)), NetHandled::Applied);

    // Pictures the cache lacks are asked of the host by name: the dragon, placed at once; the
    // library's wolf when its token needs it.
    EXPECT_EQ(asked,
              (std::vector<std::string>{"tokens/shared/beasts/wolf.png", "campaign/tokens/dragon.png"}));
    ASSERT_EQ(picture->Tokens().size(), 1u);
    CTokenInstance* wolf = picture->FindToken(9);
    ASSERT_NE(wolf, nullptr);
    EXPECT_EQ(wolf->GetPosition(), (TokenPoint{100, 4}));
    EXPECT_EQ(wolf->GetPendingMove(), (std::vector<TokenPoint>{{5, 5}}));
    EXPECT_EQ(wolf->GetMovementPath(), (std::vector<TokenPoint>{{50, 4}, {100, 4}}));
    EXPECT_EQ(wolf->GetOrientation(), 7);
    EXPECT_EQ(wolf->GetTokenScale(), 2.0f);
    EXPECT_EQ(wolf->GetName(), "Wolf");
    EXPECT_TRUE(wolf->IsTargetable());
    EXPECT_FALSE(wolf->IsModifiable());
    EXPECT_TRUE(wolf->IsVisible());
    EXPECT_TRUE(wolf->IsVisibilityLocked());
    EXPECT_EQ(wolf->GetTargets(), (std::set<std::string>{"rogue"}));
    EXPECT_EQ(wolf->GetUnderlays(), (std::vector<TokenUnderlay>{{2, 0x11223344u, 1}}));
    EXPECT_TRUE(picture->GetTokenLock());
    EXPECT_TRUE(picture->GetScaleLock());
    EXPECT_EQ(picture->GetLockedScale(), 0.5f);
    EXPECT_EQ(FindTokenPrototype("tokens/shared/beasts/wolf.png")->BagPath(), "beasts");
    // Nothing went back: the host's word is taken without a request.
    EXPECT_TRUE(sender->sent.empty());
    SetTokenPictureRequester(nullptr);
}

// A picture the host did not serve when first asked (its token was hidden meanwhile) is asked
// again when a token shows it; one that arrived is not.
TEST_F(TableTest, APlayersProgramAsksAgainForATokenPictureItCouldNotFetch)
{
    BecomePlayer("alice");
    std::vector<std::string> asked;
    SetTokenPictureRequester([&](const std::string& name) { return asked.push_back(name), true; });
    const std::string path = "maps.cave";
    auto added = [&](int id, const std::string& name)
    { return Deliver("TOKAR", Bytes().s(path).i(id).s(name).i(3).i(4).i(1)); };
    EXPECT_EQ(added(2, "tokens/host/dragon.png"), NetHandled::Applied);
    EXPECT_EQ(Deliver("TOKDR", Bytes().s(path).i(2)), NetHandled::Applied);
    // The fetch failed: the token the host shows next still gets its picture.
    EXPECT_EQ(added(4, "tokens/host/dragon.png"), NetHandled::Applied);
    EXPECT_EQ(asked, (std::vector<std::string>{"tokens/host/dragon.png", "tokens/host/dragon.png"}));
    const std::string png = Png(9, 7);
    ASSERT_EQ(FindTokenPrototype("tokens/host/dragon.png")->LoadBitmapFromMemory(png.data(), png.size()), 0);
    EXPECT_EQ(added(5, "tokens/host/dragon.png"), NetHandled::Applied);
    EXPECT_EQ(asked.size(), 2u);
    ASSERT_NE(picture->FindToken(5), nullptr);
    EXPECT_NE(picture->FindToken(5)->GetPrototype()->Bitmap(), nullptr);
    SetTokenPictureRequester(nullptr);
}

// A late joiner hears of a token's targets before the token's picture has come: the ring shows
// once the picture is there (the arrival rebinds the token).
TEST_F(TableTest, ATokenTargetedBeforeItsPictureCameShowsItsRingOnceItComes)
{
    BecomePlayer("alice");
    SetTokenPictureRequester([](const std::string&) { return true; });
    EXPECT_EQ(Deliver("TOKAR", Bytes().s("maps.cave").i(2).s("tokens/host/dragon.png").i(3).i(4).i(1)),
              NetHandled::Applied);
    CTokenInstance* dragon = picture->FindToken(2);
    ASSERT_NE(dragon, nullptr);
    dragon->SetTarget("rogue", true, true);
    EXPECT_EQ(dragon->GetTargetRing(), nullptr);
    CTokenPrototype* dragonPicture = FindTokenPrototype("tokens/host/dragon.png");
    const std::string png = Png(9, 7);
    ASSERT_EQ(dragonPicture->LoadBitmapFromMemory(png.data(), png.size()), 0);
    dragon->Rebind(dragonPicture);
    EXPECT_NE(dragon->GetTargetRing(), nullptr);
    EXPECT_NE(dragon->GetUnderDisc(), nullptr);
    SetTokenPictureRequester(nullptr);
}

// The first pointer of an owner without a colour: the host takes the colour it carries for
// the owner and its identity and tells every user, so that one who was given another for that
// identity (a late joiner is sent each identity's own) draws it as the others do. Later
// pointers change no colour.
TEST_F(TableTest, TheHostTellsEveryoneTheColourItTakesForANewPointerOwner)
{
    sender->users = {alice, bob};
    node->AddHolder("alice", false, true); // bob is not shown the map
    auto pointer = [](int id, int32_t colour)
    { return Bytes().s("maps.cave").s("hero").i(colour).i(id).i(PointerArrow).s("").i(1).i(2).i(3).i(4).str(); };
    EXPECT_EQ(Deliver("PNTRQ", pointer(1, 0x000000), alice), NetHandled::Applied);
    EXPECT_EQ(Deliver("PNTRQ", pointer(2, 0x00FF00), alice), NetHandled::Applied);
    ExpectMessages(sender->sent, {{"colour", "all", "PNTCR", Bytes().s("hero").i(0)},
                                  {"first", "alice", "PNTRR", pointer(1, 0x000000)},
                                  {"second", "alice", "PNTRR", pointer(2, 0x00FF00)}});
    EXPECT_EQ(PointerOwnerColour("hero"), 0u);
    // What a late joiner is sent of the identity says the same.
    ASSERT_NE(IdentityManager().FindIdentity("hero"), nullptr);
    EXPECT_EQ(IdentityManager().FindIdentity("hero")->colour & 0xFFFFFFu, 0u);

    // On a player's program the host's word is taken as it comes, and nothing goes back.
    BecomePlayer("bob");
    ClearPointerOwnerColours();
    EXPECT_EQ(Deliver("PNTRR", pointer(3, 0x123456)), NetHandled::Applied);
    EXPECT_EQ(PointerOwnerColour("hero"), 0x123456u);
    EXPECT_TRUE(sender->sent.empty());
}
