// A player at its share of a picture is an honest player: the host refuses its token or
// pointer, tells it why in a chat line, puts back what its program showed already, and does not
// count the refusal as an offence. Its share stays its own when its character leaves.
#include "database/PlayerNodeAccess.h"
#include "net/IdentityManager.h"
#include "net/RefusalAnswers.h"
#include "table/TableRights.h"
#include "tests/table/TableFixture.h"

#include <algorithm>
#include <functional>

using namespace tabletest;

class TableKeptChanges : public TableTest
{
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        CRefusalAnswers::Instance().Clear();
        node->AddHolder("alice", false, true);
        sender->users = {alice};
    }
    void TearDown() override
    {
        CRefusalAnswers::Instance().Clear();
        TableTest::TearDown();
    }
    // The chat lines alice was sent.
    std::vector<std::string> Told() const
    {
        std::vector<std::string> lines;
        for (const auto& sent : sender->sent)
            if (sent.to == "alice" && sent.Code() == "CHATR")
            {
                CNetMessage line = sent.message;
                line.SetReadPosition(0);
                EXPECT_EQ(std::string(line.ReadString()), "");
                EXPECT_EQ(std::string(line.ReadString()), "systemfont");
                lines.push_back(line.ReadString());
            }
        return lines;
    }
};

TEST_F(TableKeptChanges, APlayerAtItsShareOfAPictureIsToldAndGetsTheHostsTableBack)
{
    const std::string orc = Bytes().s(kPath).s("tokens/shared/orc.png").i(5).i(5).str();
    for (size_t n = 0; n < kPlayerTokensPerPicture; ++n)
        ASSERT_EQ(Deliver("TOKAQ", orc, alice), NetHandled::Applied) << n;
    auto pointer = [](int32_t id)
    { return Bytes().s(kPath).s("hero").i(0x00FF00).i(id).i(PointerArrow).s("").i(1).i(2).i(3).i(4).str(); };
    for (int32_t id = 0; id < int32_t(kPlayerPointersPerPicture); ++id)
        ASSERT_EQ(Deliver("PNTRQ", pointer(id), alice), NetHandled::Applied) << id;
    state.log.lines.clear();
    sender->sent.clear();

    EXPECT_EQ(Deliver("TOKAQ", orc, alice), NetHandled::Dropped);
    EXPECT_EQ(Deliver("PNTRQ", pointer(999), alice), NetHandled::Dropped);
    EXPECT_EQ(picture->Tokens().size(), kPlayerTokensPerPicture);
    EXPECT_EQ(picture->FindPointer("hero", 999), nullptr);
    // Notices, not offences, of the player in the third person; what the player reads in the second.
    ASSERT_EQ(state.log.lines.size(), 2u);
    for (const std::string& line : state.log.lines)
        EXPECT_EQ(line.rfind("Network Notice: Refused a", 0), 0u) << line;
    EXPECT_NE(state.log.lines[0].find("'alice': the player has as many tokens on the picture as it may"),
              std::string::npos);
    EXPECT_EQ(Told(), (std::vector<std::string>{
                          "The host did not take your new token on \"maps.cave\": you have as many tokens on "
                          "the picture as you may.",
                          "The host did not take your pointer on \"maps.cave\": you have as many pointers on "
                          "the picture as you may."}));
    // alice's program drew the pointer already: the host's table takes it away again.
    EXPECT_EQ(sender->Codes(), (std::vector<std::string>{"alice CHATR", "alice PNTDR", "alice CHATR"}));
}

// What a player placed stays its own after it left: its pointers still fill its share when it
// comes back as another character.
TEST_F(TableKeptChanges, APlayersPointersCountForItAfterItsCharacterLeft)
{
    CPlayerNodeAccess::AddIdentityParent("charsheet");
    CampaignRoot().FindOrCreateNode("charsheet.hero", false, NodeTypePlain)->SetOwner(alice, true);
    auto pointer = [](const char* owner, int32_t id)
    { return Bytes().s(kPath).s(owner).i(0x00FF00).i(id).i(PointerArrow).s("").i(1).i(2).i(3).i(4).str(); };
    for (int32_t id = 0; id < int32_t(kPlayerPointersPerPicture); ++id)
        ASSERT_EQ(Deliver("PNTRQ", pointer("hero", id), alice), NetHandled::Applied) << id;
    IdentityManager().RemoveUserIdentities("alice");
    IdentityManager().AddIdentity("heroine", "alice", 1);
    alice->SetCurrentIdentity("heroine");
    EXPECT_EQ(Deliver("PNTRQ", pointer("heroine", 0), alice), NetHandled::Dropped);
    EXPECT_EQ(picture->FindPointer("heroine", 0), nullptr);
    CPlayerNodeAccess::ClearIdentityParents();
}

// The mask hides a player's token while the player moves it: its moves crossed the host's word
// that the token went (or its program still showed it). Each is a notice, not an offence, the
// player reads why, and its program is told once that the token is gone; the token stays where
// the host has it and comes back to the player when the mask shows it again.
TEST_F(TableKeptChanges, APlayerMovingATokenTheMaskHidIsToldAndLosesItsCopy)
{
    const std::string orc = Bytes().s(kPath).s("tokens/shared/orc.png").i(20).i(5).str();
    ASSERT_EQ(Deliver("TOKAQ", orc, alice), NetHandled::Applied);
    ASSERT_EQ(picture->Tokens().size(), 1u);
    CTokenInstance* hers = picture->Tokens().front().get();
    const int32_t id = hers->GetId();
    picture->mask = [](int x, int) { return x < 10 ? 1 : 0; };
    picture->UpdateVisibility();
    ASSERT_FALSE(hers->IsVisible());
    state.log.lines.clear();
    sender->sent.clear();

    for (int n = 0; n < 20; ++n)
        ASSERT_EQ(Deliver("TOKUQ", Move(id, 40 + n, 5), alice), NetHandled::Dropped) << n;
    ASSERT_EQ(Deliver("TOKUQ", Bytes().s(kPath).i(id).i(TokenUpdateOrientation).i(3), alice),
              NetHandled::Dropped);
    EXPECT_EQ(hers->GetPosition(), (TokenPoint{20, 5}));
    EXPECT_EQ(hers->GetOrientation(), 0);
    ASSERT_EQ(state.log.lines.size(), 21u);
    for (const std::string& line : state.log.lines)
        EXPECT_EQ(
            line,
            "Network Notice: Refused a token change on \"maps.cave\" from 'alice': the token is not there");
    CRefusalAnswers::Instance().Flush();
    // A few lines at once, and the token goes from alice's program once, however often she moved it.
    const std::vector<std::string> told = Told();
    ASSERT_EQ(told.size(), size_t(CRefusalAnswers::kLinesAtOnce));
    EXPECT_EQ(told.front(),
              "The host did not take your change of a token on \"maps.cave\": the token is not there.");
    std::vector<std::string> gone;
    for (const auto& sent : sender->sent)
        if (sent.Code() != "CHATR")
            gone.push_back(sent.to + " " + sent.Code() + " " + Hex(sent.Bytes()));
    EXPECT_EQ(gone, (std::vector<std::string>{"alice TOKDR " + Hex(Bytes().s(kPath).i(id))}));

    // Shown again, it comes back where the host has it; a move of it is taken.
    sender->sent.clear();
    picture->mask = nullptr;
    picture->UpdateVisibility();
    ASSERT_GE(sender->sent.size(), 2u);
    EXPECT_EQ(sender->sent[0].Bytes(),
              Bytes().s(kPath).i(id).s("tokens/shared/orc.png").i(20).i(5).i(0).str());
    EXPECT_EQ(Deliver("TOKUQ", Move(id, 60, 5), alice), NetHandled::Applied);
    EXPECT_EQ(hers->GetPosition(), (TokenPoint{60, 5}));
}

// A script that sends a change for each token id in turn learns nothing of the tokens it may not
// see: a token the game master hid, one under the mask, one deleted and an id never given are
// answered alike, on the wire, in the player's chat and in the host's log.
TEST_F(TableKeptChanges, AHiddenTokenAndAnIdWithNoTokenAreAnsweredAlike)
{
    struct Case
    {
        const char* what;
        std::function<void()> place; // what lies on the picture under id 7
    } cases[] = {
        {"hidden by the game master",
         [&] { picture->AddToken(Orc(), 50, 5, 7, true)->SetVisibility(false, true, true); }},
        {"under the mask",
         [&]
         {
             picture->mask = [](int x, int) { return x < 10 ? 1 : 0; };
             picture->AddToken(Orc(), 50, 5, 7, true);
         }},
        {"deleted", [&] { picture->AddToken(Orc(), 50, 5, 7, true), picture->DeleteToken(7, true); }},
        {"never given", [] {}},
    };
    std::vector<std::string> first;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        picture = std::make_unique<CTestPicture>(node);
        AddOrc(1, 1); // a token alice sees
        c.place();
        CRefusalAnswers::Instance().Clear();
        state.log.lines.clear();
        sender->sent.clear();

        std::vector<std::string> answered;
        for (const auto& [code, payload] :
             {std::pair<const char*, std::string>{"TOKUQ", Move(7, 20, 5)},
              {"TOKUQ", Bytes().s(kPath).i(7).i(TokenUpdateOrientation).i(3)},
              {"TOKDQ", Bytes().s(kPath).i(7)}})
            answered.push_back(std::string(code) + " " + (Deliver(code, payload, alice) == NetHandled::Applied
                                                              ? "applied"
                                                              : "dropped"));
        CRefusalAnswers::Instance().Flush();
        for (const std::string& line : state.log.lines)
            answered.push_back("log " + line);
        for (const auto& sent : sender->sent)
            answered.push_back(sent.to + " " + sent.Code() + " " + Hex(sent.Bytes()));
        if (first.empty())
        {
            // The player reads why, and its program is told once that no token 7 is there.
            first = answered;
            EXPECT_EQ(Told().front(),
                      "The host did not take your change of a token on \"maps.cave\": the token is not there.");
            EXPECT_NE(std::find(first.begin(), first.end(), "alice TOKDR " + Hex(Bytes().s(kPath).i(7))),
                      first.end());
        }
        EXPECT_EQ(answered, first);
        // A hidden token stays as the host has it.
        if (const CTokenInstance* token = picture->FindToken(7))
        {
            EXPECT_EQ(token->GetPosition(), (TokenPoint{50, 5}));
            EXPECT_EQ(token->GetOrientation(), 0);
        }
    }
}
