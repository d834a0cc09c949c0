// The package "User" as ruleset scripts use it: identities, colours, requests and their
// callbacks, remote lists, local characters and the bell; its events; and its wiring into the
// program (the handlers of its messages and the steps of the character files).
#include "AppFixture.h"

#include "app/ProgramSteps.h"
#include "app/ShellSteps.h"
#include "app/UserPackage.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseScriptBinding.h"
#include "net/IdentityManager.h"
#include "net/LocalCharacters.h"
#include "net/NetManager.h"
#include "net/NetMessageTable.h"
#include "script/ScriptState.h"
#include "table/PointerColours.h"
#include "tests/database/DataBaseTestSupport.h"
#include "tests/script/ScriptTestSupport.h"

#include <memory>

using namespace qvtest;

namespace
{
// Each test gets a fresh script state with the User package registered, and every outgoing message
// goes into wire. The destructor closes the state and clears the identities, local characters and
// event handlers, so nothing a test set reaches the next one.
class UserPackageTest : public AppTest
{
protected:
    // The database binding is installed and the package registered before the environment wraps
    // the state, so scripts run through env already see User.
    UserPackageTest()
    {
        CDataBaseScriptBinding::Instance().Install();
        CreateScriptState();
        UserPackage().Connect();
        UserPackage().RegisterPackage();
        env = std::make_unique<ScriptEnv>(ScriptState());
        SetNetSender(&wire);
        IdentityManager().Clear();
        LocalCharacters().Clear();
    }
    ~UserPackageTest() override
    {
        // env wraps the script state, so it is released before the state is closed.
        env.reset();
        CloseScriptState();
        SetNetSender(nullptr);
        IdentityManager().Clear();
        LocalCharacters().Clear();
        // Handlers that scripts set through User.on... end up in these events; resetting them
        // keeps them from outliving the closed state.
        IdentityManager().GetEvents() = CIdentityManager::Events();
    }
    // Runs text in the environment; the error logged, or "" when it ran.
    std::string Run(const std::string& text)
    {
        // Captures the log lines written during the run. On failure, Run returns the last line
        // logged, or "error" when nothing was logged.
        LogCapture lines;
        if (env->Run(text) == 0)
            return "";
        return lines.lines.empty() ? "error" : lines.lines.back();
    }
    // Reads a script global as text; an unset global reads as "nil".
    std::string Get(const char* name) { return env->Get(name); }

    // Each sent message is recorded as one string of target, user, code and payload, such as "host
    // - LGOTQ hero".
    dbtest::CRecordingSender wire;
    std::unique_ptr<ScriptEnv> env;
};
} // namespace

TEST_F(UserPackageTest, IdentitiesColoursAndOwnersAsScriptsReadThem)
{
    ProgramMode = ModeClient;
    wire.host = false;
    SetLocalUserName("bob");
    CIdentityManager& identities = IdentityManager();
    // Gives "hero" to the local user; the script below then reads it as the current identity and
    // the label.
    identities.OnIdentityReply(0, "hero", "hero", 0);
    identities.AddIdentity("hero", "bob", 0);
    identities.AddIdentity("rival", "eve", 0);
    identities.SetIdentityColor(0xC0B0A0, "hero"); // as set from the text #a0b0c0
    ASSERT_EQ(Run(R"(
        all = table.concat(User.getAllActiveIdentities(), ",")
        colour = User.getIdentityColor("hero")
        none = User.getIdentityColor("nobody")
        mine = User.isOwnedIdentity("hero")
        notMine = User.isOwnedIdentity("rival")
        owner = User.getIdentityOwner("rival")
        current = User.getCurrentIdentity()
        countForEve = select("#", User.getCurrentIdentity("eve"))
        switched = User.setCurrentIdentity("rival")
        label = User.getIdentityLabel()
        host, localMode, name = User.isHost(), User.isLocal(), User.getUsername()
    )"),
              "");
    EXPECT_EQ(Get("all"), "hero,rival");
    // The stored value 0xC0B0A0 reads back as alpha ff followed by a0 b0 c0.
    EXPECT_EQ(Get("colour"), "ffa0b0c0");
    // An identity with no colour set reads as ffffffff.
    EXPECT_EQ(Get("none"), "ffffffff");
    EXPECT_EQ(Get("mine"), "true");
    EXPECT_EQ(Get("notMine"), "false");
    EXPECT_EQ(Get("owner"), "eve");
    EXPECT_EQ(Get("current"), "hero");
    EXPECT_EQ(Get("countForEve"), "0"); // no result, not nil
    // "rival" belongs to eve, so bob cannot switch to it.
    EXPECT_EQ(Get("switched"), "false");
    EXPECT_EQ(Get("label"), "hero");
    EXPECT_EQ(Get("host"), "false");
    EXPECT_EQ(Get("localMode"), "false");
    EXPECT_EQ(Get("name"), "bob");

    struct Case
    {
        const char* call;
        const char* error;
    };
    // Each bad call must log a line containing this text. find is used so that any location or
    // prefix in the logged line does not matter.
    const Case errors[] = {
        {"User.getIdentityColor(3 == 3)", "Invalid argument to getIdentityColor"},
        {"User.getCurrentIdentity({})", "Invalid argument to getCurrentIdentity"},
        {"User.getIdentityLabel(true)", "Invalid argument to getIdentityLabel"},
        {"User.setLocalIdentityPortrait('x')", "Invalid argument(s) to getLocalIdentityPortrait"},
        {"User.getLocalIdentityPortrait('x')", "Invalid argument to getLocalIdentityPortrait"},
        {"User.setPortrait('hero')", "Invalid argument(s) to setPortrait"},
        {"User.requestIdentity(nil, 'charsheet', 'name', nil)", "Invalid argument(s) to requestIdentity"},
        {"User.requestIdentity(1, 'charsheet', 'name', nil, print)",
         "Invalid argument(s) to requestIdentity"},
        {"User.requestIdentity(nil, 'charsheet', 'name', 'node', print)",
         "Invalid argument(s) to requestIdentity"},
        {"User.releaseIdentity()", "Invalid argument(s) to releaseIdentity"},
        {"User.releaseIdentity('nobody')", "Identity name passed to releaseIdentity is not valid"},
        {"User.releaseIdentity('rival')", "Identity name passed to releaseIdentity is not owned"},
        {"User.getRemoteIdentities('charsheet', 'name')", "Invalid argument(s) to getRemoteIdentities"},
    };
    for (const Case& c : errors)
        EXPECT_NE(Run(c.call).find(c.error), std::string::npos) << c.call;

    // Clears what was sent earlier so that only the next line's messages are compared.
    wire.sent.clear();
    EXPECT_EQ(Run("User.releaseIdentity('hero') User.ringBell()"), "");
    // The identity goes when the host's answer comes; a client's bell reaches nobody.
    EXPECT_EQ(wire.sent, std::vector<std::string>{"host - LGOTQ hero"});
}

TEST_F(UserPackageTest, ARequestCallsItsCallbackOnceWithTheGrantAndCannotBeRepeatedWhilePending)
{
    ProgramMode = ModeClient;
    wire.host = false;
    SetLocalUserName("bob");
    ASSERT_EQ(Run(R"(
        answers = ""
        User.requestIdentity(nil, "charsheet", "name", nil, function(granted, id)
            answers = answers .. tostring(granted) .. ":" .. tostring(id) .. ";"
        end)
    )"),
              "");
    // A client asks the host for the identity, and nothing is granted yet.
    EXPECT_EQ(wire.sent, std::vector<std::string>{"host - IDENQ "});
    // The same request made again while the first is pending is refused with an error.
    EXPECT_NE(Run("User.requestIdentity(nil, 'charsheet', 'name', nil, print)")
                  .find("Specified identity already requested"),
              std::string::npos);
    IdentityManager().OnIdentityReply(0, "", "id-00001", 0);
    IdentityManager().OnIdentityReply(0, "", "id-00002", 0); // nobody asked any more
    // The grant reaches the callback exactly once, as true with the new id.
    EXPECT_EQ(Get("answers"), "true:id-00001;");
    // The grant also removes the pending request.
    EXPECT_EQ(UserPackage().PendingIdentityRequests(), 0u);
    // Refused: false and no id.
    ASSERT_EQ(Run("User.requestIdentity('taken', 'charsheet', 'name', nil, function(g, id) refused = "
                  "tostring(g) .. tostring(id) end)"),
              "");
    // Refusing with 2 calls the callback with false and no id.
    IdentityManager().OnIdentityReply(2, "taken", "taken", 0);
    EXPECT_EQ(Get("refused"), "falsenil");
}

TEST_F(UserPackageTest, RemoteListsCallBackPerEntryAndNeverOnTheHost)
{
    ProgramMode = ModeHost;
    // On the host the call sends nothing; the callback is never called, and hostCalled stays nil.
    ASSERT_EQ(Run("User.getRemoteIdentities('charsheet', 'name', function() hostCalled = true end)"), "");
    EXPECT_TRUE(wire.sent.empty());

    ProgramMode = ModeClient;
    // The client's request goes out while this manager is set, and the manager is cleared right
    // after.
    CNetManager manager(false);
    NetworkManager = &manager;
    // NextListTag shows the tag the next list request will take. The request below takes it, so
    // afterwards the tag reads one higher.
    const int32_t tag = UserPackage().NextListTag();
    ASSERT_EQ(Run("seen = '' User.getRemoteIdentities('charsheet', 'name', function(n, t) seen = seen .. n "
                  ".. '=' .. t .. ';' end)"),
              "");
    NetworkManager = nullptr;
    // The host's entries, as the dispatcher hands them on: one call each, none for the end.
    EXPECT_EQ(UserPackage().NextListTag(), tag + 1);
    // An entry under a tag nobody asked for is ignored. An empty name is still passed on, an empty
    // id ends the list, and entries after the end are dropped.
    UserPackage().OnListEntry(tag + 1, "id-00009", "not asked");
    UserPackage().OnListEntry(tag, "id-00001", "Ada");
    UserPackage().OnListEntry(tag, "id-00002", "");
    UserPackage().OnListEntry(tag, "", "");
    UserPackage().OnListEntry(tag, "id-00003", "late");
    EXPECT_EQ(Get("hostCalled"), "nil");
    EXPECT_EQ(Get("seen"), "id-00001=Ada;id-00002=;");
}

TEST_F(UserPackageTest, EventsReachTheHandlersWithTheirArguments)
{
    ProgramMode = ModeHost;
    ASSERT_EQ(Run(R"(
        heard = ""
        local function note(...)
            local parts = {}
            for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
            heard = heard .. table.concat(parts, ",") .. ";"
        end
        User.onLogin = note
        User.onUserStateChange = note
        User.onIdentityActivation = note
        User.onIdentityStateChange = note
    )"),
              "");
    // Calls the login event directly. Each event below adds one record to heard, in the order the
    // calls are made.
    IdentityManager().GetEvents().login("bob", true);
    IdentityManager().AddIdentity("hero", "bob", 0);
    IdentityManager().SetCurrentIdentityOfUser("hero", "bob");
    std::string label = "Ada";
    IdentityManager().SetIdentityLabel("hero", &label);
    IdentityManager().SetUserState("bob", UserTyping, true);
    IdentityManager().RemoveIdentity("hero");
    IdentityManager().GetEvents().login("bob", false);
    EXPECT_EQ(Get("heard"), "bob,true;hero,bob,true;hero,bob,current,true;hero,bob,label,Ada;"
                            "bob,typing,true;hero,bob,false;bob,false;");
}

TEST_F(UserPackageTest, LocalCharactersAreMadeListedAndGivenPortraits)
{
    ProgramMode = ModeLocal;
    ASSERT_EQ(Run(R"(
        local node = User.createLocalIdentity()
        node.createChild("name", "string").setValue("Ada")
        before = tostring(User.getLocalIdentityPortrait(node))
        User.setLocalIdentityPortrait(node, "ranger.png")
        after = User.getLocalIdentityPortrait(node)
        local list = User.getLocalIdentities()
        count = #list
        session = list[1].session
        id = tostring(list[1].id)
        name = list[1].databasenode.getChild("name").getValue()
    )"),
              "");
    // Until a portrait is set, the node has none, and the script reads it as nil.
    EXPECT_EQ(Get("before"), "nil");
    EXPECT_EQ(Get("after"), "ranger.png");
    EXPECT_EQ(Get("count"), "1");
    // An entry of the local list has an empty session and no id. Its databasenode is the node that
    // was created.
    EXPECT_EQ(Get("session"), "");
    EXPECT_EQ(Get("id"), "nil");
    EXPECT_EQ(Get("name"), "Ada");
}

TEST_F(UserPackageTest, TheHostsColoursGoToTheDiceSettingAndTheBellToTheNamedUser)
{
    ProgramMode = ModeHost;
    // Two users are connected, so a bell aimed at "nobody" finds no one and sends nothing.
    wire.loggedIn = {dbtest::ConnectedUser("bob"), dbtest::ConnectedUser("eve")};
    ASSERT_EQ(Run(R"(
        User.setCurrentIdentityColors("#a0b0c0", true)
        colour, dark = User.getCurrentIdentityColors()
        User.ringBell("eve")
        User.ringBell("nobody")
        User.ringBell()
    )"),
              "");
    EXPECT_EQ(Get("colour"), "ffa0b0c0");
    EXPECT_EQ(Get("dark"), "true");
    // The colour "#a0b0c0" is stored with its bytes in reverse order, as 0x00C0B0A0.
    EXPECT_EQ(settings.GetDword("Software\\Quorvik\\2.0", "DiceColor").value_or(0), 0x00C0B0A0u);
    // The colour is the host's pointer colour too, and every user hears of it.
    EXPECT_EQ(PointerOwnerColour(""), 0x00C0B0A0u);
    EXPECT_EQ(wire.sent, (std::vector<std::string>{"all - PNTCR ", "one eve BELLR ", "all - BELLR "}));
    // Clears the pointer colours this test set, so later tests start without them.
    ClearPointerOwnerColours();
}

TEST(UserWiring, ThePortraitAndListMessagesAndTheCharacterStepsAreFilledAtStartUp)
{
    // These handlers are reset first, so the checks below show that WireProgramSteps fills each
    // one itself.
    const char* codes[] = {"CHPDQ", "CHPRQ", "CHPRR", "IDLSQ", "IDLSR"};
    for (const char* code : codes)
        CNetMessageTable::Instance().ResetHandler(code);
    // The shell steps are saved and cleared here, then restored at the end, so wiring them for
    // this test changes no other test.
    CShellSteps saved = ShellSteps();
    ShellSteps().Clear();
    WireProgramSteps();
    for (const char* code : codes)
    {
        const NetMessageEntry* entry = CNetMessageTable::Instance().Find(code);
        ASSERT_TRUE(entry) << code;
        EXPECT_FALSE(entry->placeholder) << code;
    }
    // An empty step would do nothing: each one is checked by what it does.
    qvtest::ScopedDataFolder data;
    ProgramMode = ModeLocal;
    LocalCharacters().Clear();
    LocalCharacters().Create();
    SessionManager() = CSessionManager();
    EXPECT_EQ(ShellSteps().Run(ShellStep::SaveLocalCharacters), -1); // no ruleset name: nothing written
    // Wiring also sets the portrait handler and the reply handler of the identity events.
    EXPECT_TRUE(IdentityManager().GetEvents().needsPortrait);
    EXPECT_TRUE(IdentityManager().GetEvents().reply);
    LocalCharacters().Clear();
    ProgramMode = ModeNone;
    ShellSteps() = saved;
}
