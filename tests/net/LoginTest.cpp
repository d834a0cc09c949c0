// The login between a real host and a real player on 127.0.0.1: the password retry, the
// name rule, the package check, and a refusal read before the host's close.
#include "net/LoginPrompts.h"
#include "net/NetManager.h"
#include "net/NetMessageTable.h"
#include "net/NetUser.h"
#include "platform/net/NetListener.h"
#include "tests/net/NetTestHelpers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

using namespace nettest;

namespace
{
// Answers the password requests from a list; an exhausted list cancels.
class CScriptedPrompts : public ILoginPrompts
{
public:
    // The constructor registers this object as the program's login prompts and the destructor
    // removes it. An instance therefore answers only the logins made while it is alive.
    explicit CScriptedPrompts(std::deque<std::string> answers) : m_answers(std::move(answers))
    {
        SetLoginPrompts(this);
    }
    ~CScriptedPrompts() override { SetLoginPrompts(nullptr); }
    // The notice is recorded even when the answers have run out, so a cancel still shows the
    // notice it was given. Returning false is how a cancel reaches the login.
    bool RequestPassword(std::string& password, const std::string& notice) override
    {
        ++asked;
        notices.push_back(notice);
        if (m_answers.empty())
            return false;
        password = m_answers.front();
        m_answers.pop_front();
        return true;
    }
    void ReportDownload(const std::string&, uint64_t, uint64_t, uint64_t) override {}
    // Counts every request, including the one that cancels.
    int asked = 0;
    std::vector<std::string> notices;

private:
    std::deque<std::string> m_answers;
};

class Login : public testing::Test
{
protected:
    void SetUp() override
    {
        SetLocalUserName("GM");
        // Listening on port 0, with the real port read back through ListeningPort, means tests
        // never need a fixed port. A nonzero return fails setup.
        ASSERT_EQ(host.StartListening(0), 0);
        // HostCampaign() is shared static state, so it is reset before being filled. A package or
        // digest set by an earlier test would otherwise carry over.
        CNetLoginHandshake::HostCampaign() = NetCampaignInfo{};
        CNetLoginHandshake::HostCampaign().campaign = "Friday";
        CNetLoginHandshake::HostCampaign().ruleset = "Starter";
    }
    void TearDown() override { CNetLoginHandshake::HostCampaign() = NetCampaignInfo{}; }
    // The result of one login of a new player.
    int LogIn(CNetManager& client, const std::string& name)
    {
        client.Connect(name, "127.0.0.1", host.ListeningPort());
        int result = 0;
        EXPECT_TRUE(Until([&] { return result != 0; },
                          [&]
                          {
                              // Host and client run on the same thread, so without this pump the
                              // client's login would never be answered.
                              host.Pump();
                              result = client.PollLogin(name);
                          }));
        return result;
    }

    LogCapture log;
    CNetManager host{true};
};

TEST_F(Login, PasswordRetryOnTheSameConnection)
{
    host.SetSessionPassword("secret");
    // The first login's empty password only asks for one: a person has three tries, the
    // prompt says when a try was wrong, and the host says "too many" only after the third.
    static_assert(CNetManager::kMaxPasswordAttempts == 3);
    struct Case
    {
        const char* what;
        std::deque<std::string> answers;
        int result;
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        {"right at the first try", {"secret"}, 1, {""}},
        {"wrong, then right", {"secrets", "secret"}, 1, {"", "Wrong password, 2 tries left"}},
        {"wrong twice, then right",
         {"secrets", "Secret", "secret"},
         1,
         {"", "Wrong password, 2 tries left", "Wrong password, 1 try left"}},
        {"cancelled", {}, LoginPromptCancelled, {""}},
        {"wrong until the host gives up",
         {"a", "b", "c"},
         LoginWrongPassword,
         {"", "Wrong password, 2 tries left", "Wrong password, 1 try left"}},
        // An empty answer is no try of the person's: it is asked for again, not sent.
        {"wrong, an empty answer, then right",
         {"secrets", "", "secret"},
         1,
         {"", "Wrong password, 2 tries left", "Wrong password, 2 tries left"}},
        {"three typed wrong among empty answers",
         {"", "a", "", "", "b", "", "c"},
         LoginWrongPassword,
         {"", "", "Wrong password, 2 tries left", "Wrong password, 2 tries left", "Wrong password, 2 tries left",
          "Wrong password, 1 try left", "Wrong password, 1 try left"}},
    };
    for (const Case& c : cases)
    {
        // A fresh prompt object and client per case, so no answers or counts carry from one case
        // to the next.
        CScriptedPrompts prompts(c.answers);
        CNetManager client(false);
        // &c - cases is the case's index, giving names p0, p1 and so on. They never clash with
        // users the host still holds from earlier cases.
        std::string name = "p" + std::to_string(&c - cases);
        // Only the lines logged during this case are searched for the "too many" message.
        const size_t linesBefore = log.lines.size();
        EXPECT_EQ(LogIn(client, name), c.result) << c.what;
        EXPECT_EQ(prompts.notices, c.notices) << c.what;
        // Only a successful login leaves the user on the host and a host connection on the client.
        EXPECT_EQ(host.FindUser(name.c_str()) != nullptr, c.result == 1) << c.what;
        EXPECT_EQ(client.HasHostConnection(), c.result == 1) << c.what;
        const bool tooMany =
            std::any_of(log.lines.begin() + std::ptrdiff_t(linesBefore), log.lines.end(),
                        [](const std::string& line) { return line.find("Too many wrong passwords") != std::string::npos; });
        EXPECT_EQ(tooMany, c.result == LoginWrongPassword) << c.what;
    }
    // Passwords never reach the log.
    for (const std::string& line : log.lines)
        EXPECT_EQ(line.find("secre"), std::string::npos) << line;
}

TEST_F(Login, NamesAreRefusedAlikeOnBothSides)
{
    CNetManager first(false);
    ASSERT_EQ(LogIn(first, "ann"), 1);
    // The password is set only after ann has logged in without one. Any name accepted after this
    // point would be prompted.
    host.SetSessionPassword("secret");
    // With an empty list, any prompt would cancel. `asked` staying 0 shows each name was refused
    // before a password was requested.
    CScriptedPrompts prompts({});
    struct Case
    {
        const char* what;
        std::string name;
    };
    const Case cases[] = {
        {"the host's own, with a wrong password", "GM"},
        {"a logged-in user's, with a wrong password", "ann"},
        {"empty", ""},
        {"a separator", "a/b"},
        {"a backslash", "a\\b"},
        {"a control character", "a\tb"},
        {"longer than 19", std::string(20, 'n')},
    };
    for (const Case& c : cases)
    {
        // The expression is false when the name fails the shared rule. The names GM and ann pass
        // that rule and are refused by the host only because they are taken.
        EXPECT_FALSE(CNetLoginHandshake::IsAcceptableUserName(c.name) && c.name != "GM" && c.name != "ann")
            << c.what;
        CNetManager client(false);
        EXPECT_EQ(LogIn(client, c.name), -1) << c.what;
        EXPECT_EQ(prompts.asked, 0) << c.what;
    }
    // Nineteen characters is the longest name accepted; the twenty-character case above is
    // refused.
    EXPECT_TRUE(CNetLoginHandshake::IsAcceptableUserName(std::string(19, 'n')));
    EXPECT_EQ(host.LoggedInUsers().size(), 1u);
}

TEST_F(Login, TheRulesetPackageMustMatchTheLocalOne)
{
    NetCampaignInfo& info = CNetLoginHandshake::HostCampaign();
    info.package = "Starter.pak";
    // The host advertises a digest of all 7s. Each case's lookup fills the client's 20 bytes with
    // its own value.
    std::memset(info.packageDigest, 7, sizeof info.packageDigest);
    struct Case
    {
        const char* what;
        bool present;
        uint8_t fill;
        int result;
    };
    const Case cases[] = {
        {"same digest", true, 7, 1},
        {"other digest", true, 8, -6},
        {"no such package here", false, 7, -6},
    };
    for (const Case& c : cases)
    {
        CNetManager client(false);
        std::string asked;
        client.SetPackageDigestLookup(
            [&](const std::string& package, uint8_t digest[20])
            {
                asked = package;
                std::memset(digest, c.fill, 20);
                return c.present;
            });
        std::string name = "p" + std::to_string(&c - cases);
        EXPECT_EQ(LogIn(client, name), c.result) << c.what;
        // The lookup is asked about the host's package name even when it then fails the login with
        // -6.
        EXPECT_EQ(asked, "Starter.pak") << c.what;
        EXPECT_EQ(client.HasHostConnection(), c.result == 1) << c.what;
    }
    // Without a package there is nothing to compare.
    info.package.clear();
    CNetManager client(false);
    bool looked = false;
    // `return looked = true` both sets the flag and claims the package is present, so any call
    // would show up in `looked`.
    client.SetPackageDigestLookup([&](const std::string&, uint8_t*) { return looked = true; });
    NetCampaignInfo accepted;
    client.SetLoginAcceptedHandler([&](const NetCampaignInfo& got) { accepted = got; });
    EXPECT_EQ(LogIn(client, "late"), 1);
    EXPECT_FALSE(looked);
    EXPECT_EQ(accepted.campaign, "Friday");
    EXPECT_EQ(accepted.ruleset, "Starter");
}

TEST_F(Login, FilesAreRequestedOnThePortThatWasJoined)
{
    CNetManager client(false);
    ASSERT_EQ(LogIn(client, "ann"), 1);
    // GamePort is restored before the ASSERT below. A failed wait then cannot leave the changed
    // port to later tests.
    int saved = GamePort;
    GamePort = 1; // whatever the program's port says now
    // The gate lets this path through, so the host's answer is "file not found" rather than a
    // refusal, and that answer is logged.
    host.SetFileGate([](const std::string& path, const auto&) { return path == "ruleset/none.xml"; });
    ASSERT_NE(client.RequestFile("ruleset/none.xml", 1, true), nullptr);
    // Both managers are pumped until the download queue empties.
    bool done = PumpUntil([&] { return client.QueuedDownloadCount() == 0; }, {&host, &client});
    GamePort = saved;
    ASSERT_TRUE(done);
    // The host answered (no such file), so the request reached its port.
    EXPECT_TRUE(log.Has("Could not complete file transfer of file ruleset/none.xml (file not found)"));
}

// This program's login value says that its client puts back the copy it kept of a value when
// the host refuses its change and announces the node; the host knows it of each login, and of
// no other program, whatever name the login takes.
TEST_F(Login, TheHostKnowsWhichLoginsPutBackARefusedChange)
{
    // Held in a unique_ptr so ann's client can be destroyed in the middle of the test, which ends
    // its login.
    auto ours = std::make_unique<CNetManager>(false);
    ASSERT_EQ(LogIn(*ours, "ann"), 1);
    ASSERT_TRUE(host.FindUser("ann"));
    EXPECT_TRUE(host.FindUser("ann")->PutsBackRefusedChanges());

    struct Case
    {
        const char* what;
        std::string value;
        bool putsBack;
    };
    // Each value is 20 bytes: 20 x's, an 11-character name plus 9 NULs, or a 19-character
    // name-and-word plus 1 NUL. Only the last marks the login.
    const Case cases[] = {
        {"a program written to the protocol's letter", std::string(20, 'x'), false},
        {"this program's name without the word", std::string("Quorvik 2.2") + std::string(9, '\0'), false},
        {"this program's value", std::string("Quorvik 2.2 putback") + std::string(1, '\0'), true},
    };
    for (const Case& c : cases)
    {
        const std::string name = "p" + std::to_string(&c - cases);
        // RawPeer sends frames directly, so the login value can be set byte by byte instead of
        // coming from CNetManager.
        RawPeer peer(host.ListeningPort());
        peer.SendFrame("CONNQ", c.value + name + std::string(1, '\0') + std::string(1, '\0'));
        ASSERT_TRUE(PumpUntil([&] { return host.FindUser(name.c_str()) != nullptr; }, {&host}, {&peer})) << c.what;
        EXPECT_EQ(host.FindUser(name.c_str())->PutsBackRefusedChanges(), c.putsBack) << c.what;
    }

    // ann leaves, and logs in again with another program.
    ours.reset();
    ASSERT_TRUE(PumpUntil([&] { return host.FindUser("ann") == nullptr; }, {&host}));
    RawPeer again(host.ListeningPort());
    // The same name from another program gets no mark, so the flag belongs to each login, not to
    // the name.
    again.SendFrame("CONNQ", LoginPayload("ann", ""));
    ASSERT_TRUE(PumpUntil([&] { return host.FindUser("ann") != nullptr; }, {&host}, {&again}));
    EXPECT_FALSE(host.FindUser("ann")->PutsBackRefusedChanges());
}

TEST(LoginRefusal, AnAnswerSentJustBeforeTheCloseIsRead)
{
    // A bare listener stands in for the host and answers the one connection by hand.
    CNetListener fake(0, 0x7F000001);
    CNetManager client(false);
    client.Connect("bob", "127.0.0.1", fake.GetPort());
    std::unique_ptr<CNetConnection> accepted;
    int result = 0;
    ASSERT_TRUE(Until([&] { return result != 0; },
                      [&]
                      {
                          // The assignment inside the condition keeps trying Accept until a
                          // connection arrives, then never again, so the reply is sent once.
                          if (!accepted && (accepted = fake.Accept()))
                          {
                              std::string reply = FrameBytes("CONNR", std::string("\x02\x02\xFF", 3));
                              accepted->SendBytes(reply.data(), reply.size());
                              // Flushing before Close puts the reply on the wire ahead of the
                              // close.
                              accepted->FlushSend();
                              accepted->Close(true);
                          }
                          if (accepted)
                              accepted->Run();
                          result = client.PollLogin("bob");
                      }));
    // The refusal in the reply is read and reported as -1, even though the connection closed right
    // after it.
    EXPECT_EQ(result, -1);
}
} // namespace
