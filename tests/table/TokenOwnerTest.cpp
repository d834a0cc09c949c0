// A token the game master gives to an identity: the state word each user is told (its
// modifiable bit says whether that user may move the token) on every road a word travels,
// the script methods that give and take it, the refusals of the other player's forged
// requests, and the owner going with its deleted character.
#include "tests/table/TableFixture.h"

#include "database/PlayerNodeAccess.h"
#include "table/TokenOwners.h"

#include <lua.hpp>
#include <map>

using namespace tabletest;

class TokenOwner : public TableTest
{
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        node->AddHolder("alice", false, true);
        node->AddHolder("bob", false, true);
        sender->users = {alice, bob};
        IdentityManager().GetEvents().ownership = &FollowTokenOwner;
        // The characters the identities stand for.
        for (const char* id : {"hero", "rogue"})
        {
            CampaignRoot().FindOrCreateNode(std::string("charsheet.") + id, false, NodeTypePlain);
            IdentityManager().BindIdentityNode(id, "charsheet", "");
        }
        orc = AddOrc(10, 10);
        sender->sent.clear();
    }
    void TearDown() override
    {
        IdentityManager().GetEvents().ownership = nullptr;
        CPlayerNodeAccess::ClearIdentityParents();
        TableTest::TearDown();
    }
    // Whether each addressee ("all" or a user's name) was told it may move the token, from the
    // state words of the messages sent since the last call.
    std::map<std::string, bool> Told()
    {
        std::map<std::string, bool> told;
        for (const auto& s : sender->sent)
        {
            if (s.Code() != "TOKUR")
                continue;
            const std::string bytes = s.Bytes();
            CNetMessage message("TOKUR");
            message.WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
            message.SetReadPosition(0);
            message.ReadString();
            message.ReadInt();
            TokenUpdate update;
            EXPECT_TRUE(CTokenInstance::ReadUpdate(message, true, update)) << Hex(bytes);
            if (update.Has(TokenUpdateState))
                told[s.to] = (update.state & TokenStateModifiable) != 0;
        }
        sender->sent.clear();
        return told;
    }
    CTokenInstance* orc = nullptr;
};

// Each road a state word travels, in the order of an evening: every user hears whether it may
// move the token, and only when that may have changed.
TEST_F(TokenOwner, EachUserIsToldWhetherItMayMoveTheToken)
{
    using Words = std::map<std::string, bool>;
    struct Step
    {
        const char* what;
        std::function<void()> act;
        Words told;
    } steps[] = {
        {"the game master gives the free orc to the hero: it stays everyone's",
         [&] { orc->SetOwner("hero", false); },
         {}},
        {"the game master pins it",
         [&] { orc->SetModifiable(false, false); },
         {{"alice", true}, {"bob", false}}},
        {"the game master gives it to the rogue",
         [&] { orc->SetOwner("rogue", false); },
         {{"alice", false}, {"bob", true}}},
        {"bob leaves: his rogue goes",
         [&] { IdentityManager().RemoveIdentity("rogue"); },
         {{"alice", false}, {"bob", false}}},
        {"an identity that owns nothing comes",
         [&] { IdentityManager().AddIdentity("wizard", "alice", 1); },
         {}},
        {"bob comes back as the rogue",
         [&] { IdentityManager().AddIdentity("rogue", "bob", 1); },
         {{"alice", false}, {"bob", true}}},
        {"bob joins late", [&] { picture->SendAllTokens(bob); }, {{"bob", true}}},
        {"alice joins late", [&] { picture->SendAllTokens(alice); }, {{"alice", false}}},
        {"the mask hides the orc and shows it again",
         [&]
         {
             orc->SetVisibility(false, true, false);
             orc->SetVisibility(true, true, false);
         },
         {{"alice", false}, {"bob", true}}},
        {"alice's refused move puts her copy back",
         [&] { Deliver("TOKUQ", Move(orc->GetId(), 1, 1), alice); },
         {{"alice", false}}},
        {"the game master frees it", [&] { orc->SetModifiable(true, false); }, {{"all", true}}},
        {"and pins it again", [&] { orc->SetModifiable(false, false); }, {{"alice", false}, {"bob", true}}},
        {"a script of the host changes the flags",
         [&] { orc->SetTargetable(true, false); },
         {{"alice", false}, {"bob", true}}},
    };
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(Told(), step.told);
    }
    // The host's own copy keeps the token's flag, whoever owns it.
    EXPECT_FALSE(orc->IsModifiable());
    EXPECT_EQ(orc->GetPosition(), (TokenPoint{10, 10}));

    // A hidden token tells nobody anything; it is told whole when it shows.
    orc->SetVisibility(false, true, false);
    sender->sent.clear();
    orc->SetOwner("hero", false);
    EXPECT_EQ(sender->Codes(), std::vector<std::string>{});
}

// The rogue's character is deleted while bob plays it: the game master has the token back, and
// bob's program is told it may no longer move it.
TEST_F(TokenOwner, ADeletedCharactersTokenGoesBackToTheGameMaster)
{
    orc->SetOwner("rogue", true);
    orc->SetModifiable(false, true);
    CTokenInstance* other = AddOrc(20, 20);
    other->SetOwner("hero", true);
    sender->sent.clear();
    CampaignRoot().FindNode("charsheet.rogue", false)->Delete();
    EXPECT_EQ(IdentityManager().FindIdentity("rogue"), nullptr);
    EXPECT_EQ(orc->GetOwnerIdentity(), "");
    EXPECT_EQ(other->GetOwnerIdentity(), "hero");
    // Told once as the identity goes, once more as the token goes back.
    EXPECT_EQ(Told(), (std::map<std::string, bool>{{"alice", false}, {"all", false}, {"bob", false}}));
    EXPECT_EQ(Deliver("TOKUQ", Move(orc->GetId(), 40, 40), bob), NetHandled::Dropped);
    EXPECT_EQ(orc->GetPosition(), (TokenPoint{10, 10}));

    // Saved and read again, the token keeps whom it still belongs to.
    std::string xml;
    picture->WriteXml(xml, 0);
    EXPECT_EQ(xml.find("<owner>rogue</owner>"), std::string::npos);
    EXPECT_NE(xml.find("<owner>hero</owner>"), std::string::npos);
}

// A character deleted while its player was away leaves its id on the token; a player who
// makes a new character under that id does not get the token.
TEST_F(TokenOwner, ANewCharacterUnderADeletedOnesIdGetsNoneOfItsTokens)
{
    ASSERT_TRUE(CPlayerNodeAccess::AddIdentityParent("charsheet"));
    orc->SetOwner("ghost", true);
    orc->SetModifiable(false, true);
    ASSERT_EQ(IdentityManager().GrantIdentity(bob, "ghost", "charsheet", "", 0), IdentityGranted);
    EXPECT_EQ(orc->GetOwnerIdentity(), "");
    EXPECT_EQ(Deliver("TOKUQ", Move(orc->GetId(), 40, 40), bob), NetHandled::Dropped);
    EXPECT_EQ(orc->GetPosition(), (TokenPoint{10, 10}));
    // Taking an existing character of its own keeps what it owns.
    CTokenInstance* other = AddOrc(20, 20);
    other->SetOwner("ghost", true);
    other->SetModifiable(false, true);
    IdentityManager().RemoveIdentity("ghost");
    ASSERT_EQ(IdentityManager().GrantIdentity(bob, "ghost", "charsheet", "", 0), IdentityGranted);
    EXPECT_EQ(other->GetOwnerIdentity(), "ghost");
}

// The other player's forged requests for a token the game master gave away are refused
// whatever the lock; the owner moves it, or proposes while the tokens are locked.
TEST_F(TokenOwner, TheOtherPlayersForgedRequestsAreRefused)
{
    orc->SetOwner("hero", false);
    orc->SetModifiable(false, false);
    struct Case
    {
        const char* what;
        bool locked;
        CNetUser** from;
        const char* code;
        std::function<std::string()> payload;
        NetHandled result;
    } cases[] = {
        {"bob moves it", false, &bob, "TOKUQ", [&] { return Move(orc->GetId(), 90, 90); },
         NetHandled::Dropped},
        {"bob turns it", false, &bob, "TOKUQ",
         [&] { return Bytes().s(kPath).i(orc->GetId()).i(TokenUpdateOrientation).i(2).str(); },
         NetHandled::Dropped},
        {"bob renames it", false, &bob, "TOKUQ",
         [&] { return Bytes().s(kPath).i(orc->GetId()).i(TokenUpdateName).s("mine").str(); },
         NetHandled::Dropped},
        {"bob deletes it", false, &bob, "TOKDQ", [&] { return Bytes().s(kPath).i(orc->GetId()).str(); },
         NetHandled::Dropped},
        {"bob makes it his by its flags", false, &bob, "TOKUQ",
         [&] { return Bytes().s(kPath).i(orc->GetId()).i(TokenUpdateState).i(0x0A).str(); },
         NetHandled::Dropped},
        {"bob proposes a path for it", true, &bob, "TOKUQ",
         [&] {
             return Move(orc->GetId(), 10, 10, {{30, 0}});
         },
         NetHandled::Dropped},
        {"bob deletes it while locked", true, &bob, "TOKDQ",
         [&] { return Bytes().s(kPath).i(orc->GetId()).str(); }, NetHandled::Dropped},
        {"alice moves it while locked", true, &alice, "TOKUQ", [&] { return Move(orc->GetId(), 90, 90); },
         NetHandled::Dropped},
        {"alice proposes a path", true, &alice, "TOKUQ",
         [&] {
             return Move(orc->GetId(), 10, 10, {{30, 0}});
         },
         NetHandled::Applied},
        {"alice moves it", false, &alice, "TOKUQ", [&] { return Move(orc->GetId(), 40, 10); },
         NetHandled::Applied},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        picture->SetTokenLock(c.locked);
        const TokenPoint before = orc->GetPosition();
        sender->sent.clear();
        EXPECT_EQ(Deliver(c.code, c.payload(), *c.from), c.result);
        ASSERT_EQ(picture->FindToken(1), orc);
        if (c.result == NetHandled::Dropped)
        {
            EXPECT_EQ(orc->GetPosition(), before);
            EXPECT_TRUE(orc->GetPendingMove().empty());
            // Nobody else hears of a refused request.
            for (const auto& s : sender->sent)
                EXPECT_EQ(s.to, (*c.from)->GetName());
        }
    }
    EXPECT_EQ(orc->GetPosition(), (TokenPoint{40, 10}));
    EXPECT_EQ(orc->GetOrientation(), 0);
    EXPECT_EQ(orc->GetName(), "");
    EXPECT_EQ(orc->GetOwnerIdentity(), "hero");
    EXPECT_FALSE(orc->IsModifiable());
}

// A player's new token is its own, unless the ruleset gave it to an identity while it was added.
TEST_F(TokenOwner, APlacedTokenIsThePlacersUnlessTheRulesetGaveItAway)
{
    CTokenAddedLayer layer;
    layer.SetContainer(picture.get());
    const Bytes place = Bytes().s(kPath).s("tokens/shared/orc.png").i(30).i(30);
    ASSERT_EQ(Deliver("TOKAQ", place, bob), NetHandled::Applied);
    EXPECT_EQ(picture->Tokens().back()->GetOwnerIdentity(), "rogue");
    layer.onToken = [](CTokenInstance& token)
    {
        token.SetOwner("hero", false);
        token.SetModifiable(false, false);
    };
    sender->sent.clear();
    ASSERT_EQ(Deliver("TOKAQ", place, bob), NetHandled::Applied);
    EXPECT_EQ(picture->Tokens().back()->GetOwnerIdentity(), "hero");
    // Bob placed it; alice's hero moves it.
    EXPECT_EQ(Told(), (std::map<std::string, bool>{{"alice", true}, {"bob", false}}));
    layer.SetContainer(nullptr);
}

TEST_F(TokenOwner, TheHostsScriptsGiveAndTakeATokenAndAPlayersMayNot)
{
    orc->SetModifiable(false, true);
    qvtest::ScriptEnv env(state.L());
    env.Bind("token", *orc);
    ASSERT_EQ(env.Run("picture = token.getPrototype()\n"
                      "none = tostring(token.getOwner())\n"
                      "token.setOwner('hero')\n"
                      "given = token.getOwner()\n"),
              0);
    EXPECT_EQ(env.Get("picture"), "tokens/shared/orc.png");
    EXPECT_EQ(env.Get("none"), "nil");
    EXPECT_EQ(env.Get("given"), "hero");
    EXPECT_EQ(Told(), (std::map<std::string, bool>{{"alice", true}, {"bob", false}}));

    // Ids that cannot be an identity are refused and change nothing.
    for (const char* call : {"token.setOwner(5)", "token.setOwner({})", "token.setOwner(true)",
                             "token.setOwner('charsheet.hero')", "token.setOwner('a/b')",
                             "token.setOwner('x\\1')", "token.setOwner(string.rep('h', 120))"})
    {
        SCOPED_TRACE(call);
        ASSERT_EQ(env.Run(std::string("ok, e = pcall(function() ") + call + " end)"), 0);
        EXPECT_EQ(env.Get("ok"), "false");
        EXPECT_NE(env.Get("e").find("Invalid argument to setOwner"), std::string::npos) << env.Get("e");
        EXPECT_EQ(orc->GetOwnerIdentity(), "hero");
    }
    EXPECT_EQ(env.Run(std::string("token.setOwner('") + std::string(119, 'h') + "')"), 0);
    EXPECT_EQ(orc->GetOwnerIdentity(), std::string(119, 'h'));
    // Nil or an empty id takes the token back.
    ASSERT_EQ(env.Run("token.setOwner('hero'); token.setOwner(nil); a = tostring(token.getOwner())\n"
                      "token.setOwner('hero'); token.setOwner(''); b = tostring(token.getOwner())\n"
                      "token.setOwner('hero'); token.setOwner(); c = tostring(token.getOwner())\n"),
              0);
    EXPECT_EQ(env.Get("a") + env.Get("b") + env.Get("c"), "nilnilnil");
    EXPECT_EQ(orc->GetOwnerIdentity(), "");

    // A player's program knows no owners and gives nothing away.
    orc->SetOwner("hero", true);
    BecomePlayer("alice");
    ASSERT_EQ(env.Run("_, s = pcall(token.setOwner, 'hero')\n"
                      "_, g = pcall(token.getOwner)\n"
                      "p = token.getPrototype()\n"),
              0);
    EXPECT_NE(env.Get("s").find("Could not set token owner"), std::string::npos) << env.Get("s");
    EXPECT_NE(env.Get("g").find("Could not get token owner"), std::string::npos) << env.Get("g");
    EXPECT_EQ(env.Get("p"), "tokens/shared/orc.png");
    EXPECT_TRUE(sender->sent.empty());

    // A deleted token answers nothing.
    BecomeHost();
    picture->DeleteToken(orc->GetId(), true);
    ASSERT_EQ(env.Run("gone = select('#', token.getOwner()) + select('#', token.getPrototype())\n"
                      "token.setOwner('hero')\n"),
              0);
    EXPECT_EQ(env.Get("gone"), "0");
}
