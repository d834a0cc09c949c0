// What all players together may make the host hold is shared out: a few addresses that fill a
// ceiling shut out no one else. Each pool is filled by the names of a few addresses through the
// messages a player's program sends; then an honest player from another address is taken, and
// the filling addresses stay refused.
#include "database/CampaignDataBase.h"
#include "database/FormattedTextValue.h"
#include "database/PlayerHoldings.h"
#include "database/StringValue.h"
#include "net/IdentityManager.h"
#include "net/NetManager.h"
#include "net/NodeSharingHandlers.h"
#include "platform/Clock.h"
#include "ruleset/AssetManager.h"
#include "table/PointerMessages.h"
#include "table/TokenMessages.h"
#include "tests/table/ImageFixtures.h"

using namespace imagetest;

namespace
{
// The map's record is shared (and saved with its holders); the picture is its image.
const std::string kSharedMap = "maps.market.image";
const std::string kCoin = "tokens/shared/coin.png";

class SharedPools : public ImageTest
{
public:
    void SetUp() override
    {
        ImageTest::SetUp();
        RegisterNodeSharingHandlers();
        RegisterTokenMessageHandlers();
        RegisterPointerMessageHandlers();
        manager = std::make_unique<CNetManager>(true);
        SetNetSender(&recorder);
        const std::string data = campaign.substr(0, campaign.size() - std::string("campaigns/Camp/").size());
        qvtest::WriteFile(data + kCoin, tabletest::Png(9, 7));
        RegisterTokenPrototype(TheAssetManager().TokenPictures(),
                               std::make_unique<CTokenPrototype>(kCoin, 0, std::string(), "tokens/shared", kCoin));
        CampaignRoot().FindOrCreateNode(kSharedMap, false, NodeTypeImage);
        qv::SetClock(&clock);
    }
    void TearDown() override
    {
        qv::SetClock(nullptr);
        SetNetSender(nullptr);
        manager.reset();
        TheAssetManager().TokenPictures().Clear();
        ClearPointerOwnerColours();
        IdentityManager().Clear();
        ImageTest::TearDown();
    }

    // A player logged in from the address: the game master gave it a sheet and shared the map.
    CNetUser* Player(const std::string& name, uint32_t address)
    {
        CNetUser* user = ConnectedUser(name);
        user->SetAddress(address);
        CampaignRoot().FindOrCreateNode("sheets." + name, false, NodeTypePlain)->AddHolder(name, true, true);
        CampaignRoot().FindNode(kSharedMap, false)->GetParent()->AddHolder(name, false, true);
        return user;
    }
    void Deliver(const char* code, const std::string& payload, CNetUser* from)
    {
        CNetMessage message(code);
        message.WriteBytes(payload.data(), static_cast<int>(payload.size()));
        message.SetReadPosition(0);
        manager->Dispatch(message, nullptr, from);
        recorder.sent.clear(); // what went out is not looked at: it would pile up
    }
    static std::string Datar(const std::string& path, unsigned type, const std::string& part)
    {
        return Text(path) + std::string(1, char(type)) + Text("") + part;
    }
    static std::string PathOf(CNetUser* user, const char* kind, int n)
    {
        return "sheets." + user->GetName() + "." + kind + std::to_string(n);
    }
    // A string of that length the player writes at the path; whether the host has it.
    bool Note(CNetUser* user, const std::string& path, size_t length)
    {
        Deliver("DATAR", Datar(path, NodeTypeString, Text(std::string(length, 'n'))), user);
        CDataBaseNode* node = CampaignRoot().FindNode(path, false);
        return node && node->GetValueAs<CStringValue>()->Text().size() == length;
    }
    // A blank image of that size the player makes; whether the host has it at that size.
    bool Board(CNetUser* user, const std::string& path, int side)
    {
        std::string part = Text("") + std::string(20, '\0') + Text("");
        for (int number : {0, 0, 0, 0, 0, 100, side, side})
            part += Int32(number);
        Deliver("DATAR", Datar(path, NodeTypeImage, part), user);
        CDataBaseNode* node = CampaignRoot().FindNode(path, false);
        int width = 0, height = 0;
        if (node)
            node->GetValueAs<CImageValue>()->GetSize(width, height);
        return width == side && height == side;
    }
    // A piece of a formatted text, the last one or not; whether the text is now the piece.
    bool StoryPiece(CNetUser* user, const std::string& path, const std::string& piece, bool last)
    {
        Deliver("DATAR", Datar(path, NodeTypeFormattedText, std::string(1, last ? '\1' : '\0') + Text(piece)),
                user);
        CDataBaseNode* node = CampaignRoot().FindNode(path, false);
        CFormattedTextNode* root = node ? node->GetValueAs<CFormattedTextValue>()->GetRoot() : nullptr;
        return root && root->PlainText() == piece.substr(3, piece.size() - 7) + " ";
    }
    bool Story(CNetUser* user, const std::string& path)
    {
        return StoryPiece(user, path, "<p>The tale of " + user->GetName() + "</p>", true);
    }
    // The pieces of a text that holds half of what a name may have unfinished (two of the longest
    // texts the host takes), without its last piece.
    void UnfinishedText(CNetUser* user, const std::string& path)
    {
        size_t left = CFormattedTextValue::kMaxReceivedPerSender / 2 - CFormattedTextValue::kBufferCost;
        for (; left > 0; left -= std::min(left, CFormattedTextValue::kChunkSize))
            StoryPiece(user, path, std::string(std::min(left, CFormattedTextValue::kChunkSize), 'u'), false);
    }
    bool Token(CNetUser* user, int n)
    {
        const auto& tokens = CampaignRoot().FindNode(kSharedMap, false)->GetValueAs<CImageValue>()->Tokens();
        const size_t before = tokens.size();
        Deliver("TOKAQ", Text(kSharedMap) + Text(kCoin) + Int32(n % 500) + Int32(n / 500), user);
        return tokens.size() > before;
    }
    bool Colour(CNetUser* user, int n)
    {
        const std::string id = user->GetName() + "_c" + std::to_string(n);
        IdentityManager().AddIdentity(id, user->GetName(), 1);
        Deliver("PNTCQ", Text(id) + Int32(0x203040 + n), user);
        return HasPointerOwnerColour(id);
    }

    std::unique_ptr<CNetManager> manager;
    CFrameRecorder recorder;
    qv::CFakeClock clock;
};

// One pool: how many addresses fill it, and the player's n-th addition of a size (a note's
// bytes, a board's side, the records a path makes); whether the host took it. Each filling
// name adds the first size until it is refused, then the next, so that nothing is left over.
struct SharedPool
{
    const char* what;
    int fillingAddresses;
    std::vector<int> sizes;
    int honestSize;
    bool (*add)(SharedPools& table, CNetUser* user, int n, int size);
};

class SharedPoolsTable : public SharedPools, public ::testing::WithParamInterface<SharedPool>
{
};
} // namespace

TEST_P(SharedPoolsTable, AFewAddressesFillAPoolAndAnHonestPlayerFromAnotherIsStillTaken)
{
    const SharedPool& pool = GetParam();
    std::vector<CNetUser*> fillers;
    for (int address = 0; address < pool.fillingAddresses; ++address)
        for (int k = 0; k < kNamesPerAddress; ++k)
        {
            CNetUser* user = Player(std::string(pool.what) + std::to_string(address) + "_" + std::to_string(k),
                                    0x0A000000u + uint32_t(address));
            fillers.push_back(user);
            int n = 0;
            for (int size : pool.sizes)
                while (n < 2000 && pool.add(*this, user, n++, size))
                {
                }
        }
    CNetUser* honest = Player(std::string("honest") + pool.what, 0x0A0000FFu);
    EXPECT_TRUE(pool.add(*this, honest, 0, pool.honestSize));
    for (int address = 0; address < pool.fillingAddresses; ++address)
        EXPECT_FALSE(pool.add(*this, fillers[size_t(address * kNamesPerAddress)], 5000, pool.honestSize))
            << address;
}

INSTANTIATE_TEST_SUITE_P(
    , SharedPoolsTable,
    ::testing::Values(
        SharedPool{"records", 3, {100, 10, 1}, 1,
                   [](SharedPools& t, CNetUser* user, int n, int depth)
                   {
                       std::string path = SharedPools::PathOf(user, "r", n);
                       for (int level = 1; level < depth; ++level)
                           path += ".a";
                       return t.Note(user, path, 1);
                   }},
        SharedPool{"bytes", 2, {8000, 1000, 100, 1}, 8000,
                   [](SharedPools& t, CNetUser* user, int n, int length)
                   { return t.Note(user, SharedPools::PathOf(user, "b", n), size_t(length)); }},
        SharedPool{"images", 2, {1}, 1,
                   [](SharedPools& t, CNetUser* user, int n, int side)
                   { return t.Board(user, SharedPools::PathOf(user, "i", n), side); }},
        SharedPool{"pixels", 2, {2048, 1024, 256, 64, 16, 4, 1}, 1024,
                   [](SharedPools& t, CNetUser* user, int n, int side)
                   { return t.Board(user, SharedPools::PathOf(user, "p", n), side); }},
        // Texts left unfinished, a whole text's worth each, until the name's room is gone; the
        // honest player writes a story in one piece.
        SharedPool{"texts", 4, {1}, 0,
                   [](SharedPools& t, CNetUser* user, int n, int unfinished)
                   {
                       if (!unfinished)
                           return t.Story(user, SharedPools::PathOf(user, "t", n));
                       if (n >= 2)
                           return false;
                       t.UnfinishedText(user, SharedPools::PathOf(user, "t", n));
                       return true;
                   }},
        SharedPool{"tokens", 3, {1}, 1, [](SharedPools& t, CNetUser* user, int n, int) { return t.Token(user, n); }},
        SharedPool{"colours", 3, {1}, 1,
                   [](SharedPools& t, CNetUser* user, int n, int) { return t.Colour(user, n); }}),
    [](const ::testing::TestParamInfo<SharedPool>& info) { return std::string(info.param.what); });

// A text whose pieces stopped coming gives its room back once another needs it; the rest of
// it, should it come after all, makes no text of what is left, nor keeps the record it made.
TEST_F(SharedPools, AnUnfinishedTextHoldsItsRoomOnlyWhileItsPiecesCome)
{
    CLogLines log;
    CNetUser* writer = Player("idler", 0x0A000101u);
    UnfinishedText(writer, PathOf(writer, "t", 0));
    UnfinishedText(writer, PathOf(writer, "t", 1));
    EXPECT_FALSE(Story(writer, PathOf(writer, "t", 2)));
    clock.Advance(CFormattedTextValue::kUnfinishedTextLapseMs - 1000);
    EXPECT_FALSE(Story(writer, PathOf(writer, "t", 3)));
    clock.Advance(2000);
    EXPECT_TRUE(Story(writer, PathOf(writer, "t", 4)));
    EXPECT_TRUE(log.Contains("had no piece for a while and is dropped"));
    EXPECT_FALSE(StoryPiece(writer, PathOf(writer, "t", 0), "<p>the end</p>", true));
    // The record its first piece made goes again: no empty text is left to save.
    EXPECT_EQ(CampaignRoot().FindNode(PathOf(writer, "t", 0), false), nullptr);
}

// Who placed each token is saved with it: after a restart and a data reload the players' tokens
// on a picture count as before, and their names may place no more than before.
TEST_F(SharedPools, APicturesTokensCountTheSameAfterARestart)
{
    std::vector<CNetUser*> players;
    for (int n = 0; n < 10; ++n)
        players.push_back(Player("placer" + std::to_string(n), 0x0A000200u + uint32_t(n / kNamesPerAddress)));
    auto placeAll = [&]
    {
        int placed = 0;
        for (CNetUser* player : players)
            for (int n = 0; n < 200 && Token(player, placed); ++n)
                ++placed;
        return placed;
    };
    auto tokens = [] { return CampaignRoot().FindNode(kSharedMap, false)->GetValueAs<CImageValue>()->Tokens().size(); };
    const int placed = placeAll();
    EXPECT_GE(placed, int(CTokenContainer::kMaxTokens));
    EXPECT_EQ(placeAll(), 0);

    ASSERT_EQ(SaveCampaignDatabase(CampaignDatabasePath(campaign), CampaignRoot()), 0);
    for (const char* when : {"after a restart", "after a data reload"})
    {
        SCOPED_TRACE(when);
        DeleteAllTopLevelNodes();
        ASSERT_EQ(LoadCampaignDatabase(campaign), 0);
        ASSERT_EQ(tokens(), size_t(placed));
        EXPECT_EQ(placeAll(), 0);
        EXPECT_EQ(tokens(), size_t(placed));
    }
}

namespace
{
// A db.xml holding one map with that many of the game master's tokens in the form written
// before who placed a token was kept (no <placedby>), then the named players'.
std::string MarketFile(int old, const std::vector<std::string>& placedBy = {})
{
    std::string file = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<root version=\"2.2\">\r\n<maps>\r\n"
                       "<market>\r\n<image type=\"image\">\r\n<tokens>\r\n";
    for (int id = 1; id <= old + int(placedBy.size()); ++id)
        file += "<token><prototype>" + kCoin + "</prototype><id>" + std::to_string(id) + "</id><x>" +
                std::to_string(id % 400) + "</x><y>5</y>" +
                (id > old ? "<placedby>" + placedBy[size_t(id - old - 1)] + "</placedby>" : std::string()) +
                "</token>\r\n";
    return file + "</tokens>\r\n</image>\r\n</market>\r\n</maps>\r\n</root>\r\n";
}

size_t KeptAside(const std::string& folder, const std::string& prefix)
{
    size_t kept = 0;
    for (const std::string& name : qv::ListFolder(folder, qv::ListKind::Files))
        kept += name.starts_with(prefix) ? 1 : 0;
    return kept;
}
} // namespace

// Every file written before who placed a token was kept names nobody: its tokens are the game
// master's, all of them open, are saved and open again, and the players place theirs beside.
TEST_F(SharedPools, AnOlderFileKeepsEveryTokenAndThePlayersStillPlaceTheirs)
{
    CLogLines log;
    const int old = 2500;
    DeleteAllTopLevelNodes();
    qvtest::WriteFile(CampaignDatabasePath(campaign), MarketFile(old, {"bea"}));
    ASSERT_EQ(LoadCampaignDatabase(campaign), 0);
    auto tokens = [] { return &CampaignRoot().FindNode(kSharedMap, false)->GetValueAs<CImageValue>()->Tokens(); };
    auto players = [&]
    {
        std::map<std::string, size_t> by;
        for (const auto& token : *tokens())
            ++by[token->GetPlacedBy() ? token->GetPlacedBy()->GetName() : std::string()];
        return by;
    };
    EXPECT_EQ(tokens()->size(), size_t(old) + 1);
    EXPECT_EQ(players(), (std::map<std::string, size_t>{{"", old}, {"bea", 1}}));
    CNetUser* latecomer = Player("latecomer", 0x0A000300u);
    EXPECT_TRUE(Token(latecomer, 0));

    for (const char* when : {"after a save and a restart", "after a second save and restart"})
    {
        SCOPED_TRACE(when);
        ASSERT_EQ(SaveCampaignDatabase(CampaignDatabasePath(campaign), CampaignRoot()), 0);
        DeleteAllTopLevelNodes();
        ASSERT_EQ(LoadCampaignDatabase(campaign), 0);
        EXPECT_EQ(tokens()->size(), size_t(old) + 2);
        EXPECT_EQ(players(), (std::map<std::string, size_t>{{"", old}, {"bea", 1}, {"latecomer", 1}}));
        EXPECT_TRUE(Token(Player("another" + std::to_string(tokens()->size()), 0x0A000301u), 0));
        CampaignRoot().FindNode(kSharedMap, false)->GetValueAs<CImageValue>()->DeleteToken(
            tokens()->back()->GetId(), true);
    }
    EXPECT_FALSE(log.Contains("left out"));
    EXPECT_FALSE(log.Contains("could not be loaded"));
    EXPECT_EQ(KeptAside(campaign, "db.kept-"), 0u);
}

// A file grown past anything a table holds opens with the most a picture takes from a file, and
// the file as it was is kept aside, so that the tokens left out are not lost with the next save.
TEST_F(SharedPools, AFileOfMoreTokensThanAnyTableIsCutFarAboveAndKeptAside)
{
    CLogLines log;
    const int over = 7;
    const std::string file = MarketFile(int(CTokenContainer::kMaxFileTokens) + over);
    DeleteAllTopLevelNodes();
    qvtest::WriteFile(CampaignDatabasePath(campaign), file);
    ASSERT_EQ(LoadCampaignDatabase(campaign), 0);
    EXPECT_EQ(CampaignRoot().FindNode(kSharedMap, false)->GetValueAs<CImageValue>()->Tokens().size(),
              CTokenContainer::kMaxFileTokens);
    EXPECT_TRUE(log.Contains(std::to_string(over) + " tokens on \"maps.market.image\" were left out"));
    EXPECT_TRUE(log.Contains("the file as it was is kept as"));
    ASSERT_EQ(KeptAside(campaign, "db.kept-"), 1u);
    for (const std::string& name : qv::ListFolder(campaign, qv::ListKind::Files))
        if (name.starts_with("db.kept-"))
            EXPECT_EQ(qvtest::ReadFile(campaign + name), file);
}
