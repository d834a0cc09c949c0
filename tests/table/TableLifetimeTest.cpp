// What still points at a token, a picture or a token picture after it goes: scripts that
// delete a token from its own events, a layer that deletes the picture while a token is
// added, and a reload of the ruleset while a token value is shown and a token is dragged.
// These run under the sanitizers.
#include "tests/table/TableFixture.h"

#include "database/TokenValue.h"
#include "desktop/DragDropToken.h"
#include "desktop/MouseCursor.h"
#include "render/Bitmap.h"
#include "table/TokenOwners.h"

#include <lua.hpp>

using namespace tabletest;

TEST_F(TableTest, AScriptDeletesATokenFromItsOwnEvents)
{
    struct Case
    {
        const char* what;
        const char* handler;
        std::function<void(CTokenInstance&)> fire;
    } cases[] = {
        {"onMove", "function token.onMove(t) t.delete() end",
         [](CTokenInstance& t) { t.SetPosition(9, 9, false); }},
        {"onTargetUpdate", "function token.onTargetUpdate(t) t.delete() end",
         [](CTokenInstance& t) { t.SetTarget("hero", true, false); }},
        {"onActivation", "function token.onActivation(t) t.delete() end",
         [](CTokenInstance& t) { t.SetTarget("", true, false); }},
        {"onDelete", "function token.onDelete(t) t.delete(); other.delete() end",
         [this](CTokenInstance& t) { picture->DeleteToken(t.GetId(), false); }},
        {"onMove from a player's update", "function token.onMove(t) t.delete() end",
         [this](CTokenInstance& t)
         {
             Deliver("TOKUQ",
                     Bytes()
                         .s("maps.cave")
                         .i(t.GetId())
                         .i(TokenUpdatePosition | TokenUpdateName)
                         .i(1)
                         .i(2)
                         .i(0)
                         .i(0)
                         .s("after"),
                     alice);
         }},
    };
    node->AddHolder("alice", false, true);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CTokenInstance* token = AddOrc(1, 1);
        CTokenInstance* other = AddOrc(2, 2);
        qvtest::ScriptEnv env(state.L());
        env.Bind("token", *token).Bind("other", *other);
        ASSERT_EQ(env.Run(c.handler), 0);
        const int id = token->GetId();
        sender->sent.clear();
        MouseCursor().SetDragData(std::make_unique<CDragDropToken>());
        MouseCursor().GetDragData()->SetTokenInstance(token);
        c.fire(*token);
        EXPECT_EQ(picture->FindToken(id), nullptr);
        EXPECT_EQ(MouseCursor().GetDragData(), nullptr); // the drag let go of it
        // The deletion went out; nothing of the deleted token followed it.
        std::vector<std::string> codes = sender->Codes();
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(codes.back(), "all TOKDR");
        picture->DeleteAllTokens(true);
    }
}

TEST_F(TableTest, APictureDeletedWhileItsTokenIsAddedLeavesNothingBehind)
{
    CTokenAddedLayer layer;
    layer.SetContainer(picture.get());
    layer.onAdded = [this] { picture.reset(); };
    EXPECT_EQ(picture->AddToken(Orc(), 1, 1, -1, false), nullptr);
    EXPECT_EQ(picture, nullptr);
    EXPECT_EQ(layer.GetContainer(), nullptr);
    EXPECT_TRUE(sender->sent.empty());
    EXPECT_TRUE(TokenContainers().empty());
}

// A reload empties the prototype map while a token value is shown (a token control binds it)
// and a token picture is dragged: both still hold their picture, and the tokens on the maps
// are rebound to the new map's prototypes or deleted when their name is gone.
TEST_F(TableTest, AReloadLeavesEveryHolderOfATokenPictureWithALivePicture)
{
    InstallTokenValueBinding();
    CDataBaseNode* record = CampaignRoot().FindOrCreateNode("npc.orc.token", false, NodeTypeToken);
    auto* value = record->GetValueAs<CTokenValue>();
    value->SetPrototypeName("tokens/shared/orc.png");
    value->BeginUse();
    ASSERT_NE(value->GetPrototype(), nullptr);
    CDragDropToken drag;
    drag.SetType("token");
    drag.SetTokenPrototype(std::string("tokens/shared/orc.png"));
    CTokenInstance* orc = AddOrc(1, 1);
    CTokenInstance* boss = picture->AddToken(Boss(), 2, 2, -1, true);
    qvtest::ScriptEnv env(state.L());
    env.Bind("boss", *boss);
    ASSERT_EQ(env.Run("deleted = 'no'\nfunction boss.onDelete(t) deleted = t.getName() .. 'gone' end"), 0);
    const CTokenPrototype* old = Orc();

    // The reload: the map is emptied and filled again without the host's picture.
    TheAssetManager().TokenPictures().Clear();
    EXPECT_EQ(value->GetPrototype()->GetBitmap()->GetWidth(), 9);
    EXPECT_EQ(drag.GetTokenPrototype()->GetBitmap()->GetHeight(), 7);
    EXPECT_EQ(orc->GetPrototype()->Name(), "tokens/shared/orc.png");
    qvtest::WriteFile(state.data.Path() + "tokens/shared/orc.png", Png(11, 3));
    RegisterTokenPrototype(TheAssetManager().TokenPictures(),
                           std::make_unique<CTokenPrototype>("tokens/shared/orc.png", 0, std::string(),
                                                             "tokens/shared", "tokens/shared/orc.png"));
    RebindAllTokens();
    EXPECT_EQ(env.Get("deleted"), "gone");
    ASSERT_EQ(picture->Tokens().size(), 1u);
    EXPECT_NE(orc->GetPrototype(), old);
    EXPECT_EQ(orc->GetPrototype()->GetBitmap()->GetWidth(), 11);

    // The old picture goes with its last holder.
    value->EndUse();
    EXPECT_EQ(value->GetPrototype(), nullptr);
    drag.Reset();
    EXPECT_EQ(drag.GetTokenPrototype(), nullptr);
    SetTokenPrototypeBinding({});
}

namespace
{
// deleteRogue() in a test's script: the rogue's character goes, and with it the identity.
int DeleteRogue(lua_State*)
{
    if (CDataBaseNode* character = CampaignRoot().FindNode("charsheet.rogue", false))
        character->Delete();
    return 0;
}
} // namespace

// A token given away while its onTokenAdded runs, then deleted, or its owner's character
// deleted, from that event or the token's own onMove: nothing of a gone token is sent, and
// what the players are told of a live one is what the host holds, after the token itself.
TEST_F(TableTest, ATokenOrItsOwnersCharacterGoesWhileItIsGivenAway)
{
    IdentityManager().GetEvents().ownership = &FollowTokenOwner;
    node->AddHolder("alice", false, true);
    node->AddHolder("bob", false, true);
    sender->users = {alice, bob};
    const std::string give = "t.setOwner('rogue'); t.setModifiable(false); ";
    struct Case
    {
        const char* what;
        std::string added;  // run on the new token "t" while onTokenAdded runs
        const char* onMove; // the token's onMove, fired after it was added, or nullptr
        std::vector<std::string> codes;
        const char* owner; // of the token left, nullptr when it is gone
        bool bobMayMove;
    } cases[] = {
        {"the token is deleted", give + "t.delete()", nullptr, {"all TOKDR"}, nullptr, false},
        {"the owner's character is deleted",
         give + "deleteRogue()",
         nullptr,
         {"all TOKAR", "all TOKUR"},
         "",
         false},
        {"nothing goes", give, nullptr, {"all TOKAR", "alice TOKUR", "bob TOKUR"}, "rogue", true},
        {"onMove deletes the character, then the token",
         give,
         "deleteRogue(); t.delete()",
         {"all TOKAR", "alice TOKUR", "bob TOKUR", "alice TOKUR", "bob TOKUR", "all TOKUR", "all TOKDR"},
         nullptr,
         false},
        {"onMove deletes the token, then the character",
         give,
         "t.delete(); deleteRogue()",
         {"all TOKAR", "alice TOKUR", "bob TOKUR", "all TOKDR"},
         nullptr,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CampaignRoot().FindOrCreateNode("charsheet.rogue", false, NodeTypePlain);
        IdentityManager().AddIdentity("rogue", "bob", 1);
        IdentityManager().BindIdentityNode("rogue", "charsheet", "");
        qvtest::ScriptEnv env(state.L());
        env.Push();
        lua_pushcfunction(state.L(), &DeleteRogue);
        lua_setfield(state.L(), -2, "deleteRogue");
        lua_pop(state.L(), 1);
        CTokenAddedLayer layer;
        layer.SetContainer(picture.get());
        layer.onToken = [&](CTokenInstance& token)
        {
            env.Bind("t", token);
            EXPECT_EQ(env.Run(c.added), 0);
        };
        sender->sent.clear();
        const int before = picture->GetNextId();
        CTokenInstance* token = picture->AddToken(Orc(), 5, 5, -1, false);
        layer.onToken = nullptr;
        if (c.onMove && token)
        {
            ASSERT_EQ(env.Run(std::string("function t.onMove(t) ") + c.onMove + " end"), 0);
            token->SetPosition(9, 9, false);
        }
        // The token messages only: the character's deletion has messages of its own.
        std::vector<std::string> codes = sender->Codes();
        std::erase_if(codes, [](const std::string& code) { return code.find(" TOK") == std::string::npos; });
        EXPECT_EQ(codes, c.codes);
        std::erase_if(sender->sent, [](const auto& s) { return s.Code().rfind("TOK", 0) != 0; });
        CTokenInstance* left = picture->FindToken(before + 1);
        ASSERT_EQ(left != nullptr, c.owner != nullptr);
        if (left)
        {
            EXPECT_EQ(left->GetOwnerIdentity(), c.owner);
            // Bob's program is told whether it may move the token, after the token came.
            const std::string word = sender->sent.back().Bytes();
            EXPECT_EQ((word[word.size() - 4] & TokenStateModifiable) != 0, c.bobMayMove);
        }
        layer.SetContainer(nullptr);
        picture->DeleteAllTokens(true);
        DeleteRogue(state.L());
    }
    IdentityManager().GetEvents().ownership = nullptr;
}

namespace
{
CTestPicture** g_deletedMap = nullptr;

// deleteMap() in a test's script: the picture and every token on it go.
int DeleteMap(lua_State*)
{
    if (g_deletedMap && *g_deletedMap)
    {
        CTestPicture* gone = *g_deletedMap;
        *g_deletedMap = nullptr;
        delete gone;
    }
    return 0;
}
} // namespace

// A handler deletes its token, or the map under it, while a script method of the token runs;
// the script then goes on calling the token's methods. Nothing reads the freed token: the
// methods answer nothing, and the script ends without an error.
TEST_F(TableTest, AScriptGoesOnCallingATokenWhoseHandlerDeletedItOrItsMap)
{
    struct Event
    {
        const char* handler; // the event the handler hears
        const char* call;    // the method whose event it is
    } events[] = {
        {"onMove", "t.setPosition(3, 4)"},
        {"onTargetUpdate", "t.setTargetable(true); t.setTarget(true, 'hero')"},
        {"onActivation", "t.setActivable(true); t.setActive(true)"},
        {"onDelete", "t.delete()"},
    };
    const char* deletions[] = {"t.delete()", "deleteMap()"};
    const std::string after =
        "; t.setPosition(5, 6); t.setScale(2); t.setName('after'); t.setVisible(false); "
        "t.setTarget(false); t.addUnderlay(1, 'ff0000'); t.removeAllUnderlays(); "
        "t.setOwner('hero'); t.delete(); done = t.getName() == nil";
    for (const Event& e : events)
        for (const char* deletion : deletions)
        {
            SCOPED_TRACE(std::string(e.handler) + " " + deletion);
            // The test owns the picture by a raw pointer here: the script deletes it.
            CTestPicture* map = picture.release();
            g_deletedMap = &map;
            CTokenInstance* token = map->AddToken(Orc(), 1, 1, -1, false);
            qvtest::ScriptEnv env(state.L());
            env.Bind("t", *token);
            env.Push();
            lua_pushcfunction(state.L(), &DeleteMap);
            lua_setfield(state.L(), -2, "deleteMap");
            lua_pop(state.L(), 1);
            ASSERT_EQ(env.Run(std::string("function t.") + e.handler + "(t) " + deletion + " end"), 0);
            EXPECT_EQ(env.Run(std::string(e.call) + after), 0);
            EXPECT_EQ(env.Get("done"), "true");
            g_deletedMap = nullptr;
            if (!map)
                map = new CTestPicture(node);
            EXPECT_TRUE(map->Tokens().empty());
            picture.reset(map);
        }
}
