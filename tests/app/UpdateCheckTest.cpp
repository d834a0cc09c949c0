// The launcher's update check against a scripted HTTP getter.
#include "AppFixture.h"

#include "app/HttpGetter.h"
#include "app/LauncherSettings.h"
#include "app/UpdateCheck.h"

#include <openssl/sha.h>

using namespace qvtest;

namespace
{
// Answers the update check from its public fields and records what it was given. Run counts every
// call in steps and returns 0 until the call numbered stepsToFinish, then finish. With the
// defaults (3 and 1), the calls return 0, 0 and then 1.
class ScriptedGetter : public IHttpGetter
{
public:
    void AddHeader(const std::string& header) override { headers.push_back(header); }
    // Keeps the address so a test can look for the request path in it; a false return means the
    // check never reaches Run.
    bool Connect(const std::string& address) override
    {
        url = address;
        return connects;
    }
    int Run() override
    {
        ++steps;
        return steps < stepsToFinish ? 0 : finish;
    }
    int GetReplyCode() const override { return code; }
    std::string GetBody() const override { return body; }

    bool connects = true;
    int stepsToFinish = 3;
    int finish = 1;
    int code = 200;
    std::string body;
    // Lets a test show that a finished check no longer calls Run.
    int steps = 0;
    std::string url;
    std::vector<std::string> headers;
};

// SHA-1 of the text's bytes, in the digest type the launcher keeps as updateDigest, so a test can
// set an answer as already remembered.
Sha1Digest Sha1Of(const std::string& text)
{
    Sha1Digest digest{};
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest.data());
    return digest;
}

class UpdateCheckTest : public AppTest
{
};

TEST_F(UpdateCheckTest, RequestCarriesHeadersAndIdentity)
{
    ScriptedGetter getter;
    // Only the first and last of the 20 bytes are set. The path writes each byte as two lowercase
    // hex digits, so this gives "ab", then 36 zeros, then "01".
    Sha1Digest identity{};
    identity[0] = 0xAB;
    identity[19] = 0x01;
    CUpdateCheck check;
    check.Start(getter, identity);
    EXPECT_EQ(getter.headers, (std::vector<std::string>{"User-Agent:Zarnith (Mozilla)", "Accept:*/*"}));
    EXPECT_EQ(CUpdateCheck::RequestPath(identity),
              "/myqv?check&idhash=ab00000000000000000000000000000000000001");
    // Only a prefix is checked because the getter gets the whole address, with the path somewhere
    // inside it.
    EXPECT_NE(getter.url.find("/myqv?check&idhash=ab000000"), std::string::npos);
    // The identity is computed the same way on each call within a run.
    EXPECT_EQ(CUpdateCheck::InstallationIdentity(), CUpdateCheck::InstallationIdentity());
}

TEST_F(UpdateCheckTest, OutcomesByAnswer)
{
    const std::string known = "release 2.2.0";
    struct Case
    {
        const char* name;
        bool connects;
        int finish;
        int code;
        std::string body;
        bool remembered; // an answer is already remembered
        CUpdateCheck::State state;
    } cases[] = {
        {"same answer", true, 1, 200, known, true, CUpdateCheck::NoUpdate},
        {"new answer", true, 1, 200, "release 2.3.0", true, CUpdateCheck::UpdateAvailable},
        {"other code", true, 1, 404, "release 2.3.0", true, CUpdateCheck::NoUpdate},
        {"empty body", true, 1, 200, "", true, CUpdateCheck::NoUpdate},
        {"failed request", true, -1, 200, "release 2.3.0", true, CUpdateCheck::Failed},
        {"no connection", false, 1, 200, "release 2.3.0", true, CUpdateCheck::Failed},
        {"first answer ever", true, 1, 200, "release 2.3.0", false, CUpdateCheck::NoUpdate},
    };
    // Each case clears the stored settings and the in-memory state first, so the digest one case
    // remembers never reaches the next case.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        settings.DeleteKey("Software");
        LauncherState() = CLauncherState();
        // With "known" remembered, the same body gives NoUpdate and a different body gives
        // UpdateAvailable. With nothing remembered, the first answer gives NoUpdate.
        if (c.remembered)
            LauncherState().updateDigest = Sha1Of(known);
        ScriptedGetter getter;
        getter.connects = c.connects;
        getter.finish = c.finish;
        getter.code = c.code;
        getter.body = c.body;
        CUpdateCheck check;
        check.Start(getter, Sha1Digest{});
        // After a successful Connect, stepsToFinish 3 makes Run return 0 on the first two Steps,
        // which stay Pending. The third Step sees finish. When Connect fails, the first Step
        // already reports Failed.
        if (c.connects)
        {
            EXPECT_EQ(check.Step(), CUpdateCheck::Pending);
            EXPECT_EQ(check.Step(), CUpdateCheck::Pending);
        }
        EXPECT_EQ(check.Step(), c.state);
        // Records Run's call count so the next Step can be shown not to call it again.
        int steps = getter.steps;
        EXPECT_EQ(check.Step(), c.state); // a finished check asks nothing more
        EXPECT_EQ(getter.steps, steps);
    }
}

TEST_F(UpdateCheckTest, AnAnnouncedUpdateIsReportedUntilItIsStarted)
{
    auto run = [&](const std::string& body)
    {
        // The in-memory state is reset and then reloaded from the settings, so each run sees only
        // what earlier runs saved.
        LauncherState() = CLauncherState();
        LoadLauncherSettings();
        ScriptedGetter getter;
        // One call to Run finishes the request, so a single Step settles the state.
        getter.stepsToFinish = 1;
        getter.body = body;
        CUpdateCheck check;
        check.Start(getter, Sha1Digest{});
        CUpdateCheck::State state = check.Step();
        // The answer's digest is returned so the test can remember it later, as when the update is
        // started.
        return std::make_pair(state, check.AnswerDigest());
    };
    // A fresh installation takes the first answer as its own release.
    EXPECT_EQ(run("2.2").first, CUpdateCheck::NoUpdate);
    // The first "2.2" was taken as the installed release, so asking again still finds no update.
    EXPECT_EQ(run("2.2").first, CUpdateCheck::NoUpdate);
    // A new release is announced on every run until the user starts it.
    EXPECT_EQ(run("2.3").first, CUpdateCheck::UpdateAvailable);
    // Seeing "2.3" once does not remember it: the second run announces it again.
    auto [state, answer] = run("2.3");
    EXPECT_EQ(state, CUpdateCheck::UpdateAvailable);
    // Once the answer's digest is remembered, the same answer counts as the current release.
    RememberUpdateDigest(answer);
    EXPECT_EQ(run("2.3").first, CUpdateCheck::NoUpdate);
}
} // namespace

#include "app/UpdateHttpGetter.h"
#include "platform/net/NetListener.h"

#include <chrono>
#include <thread>

namespace
{
// A one-answer HTTP server on the loopback, stepped on the test's thread.
class OneAnswerServer
{
public:
    // Port 0 lets the system choose a free port. The listener is bound to the loopback address
    // 127.0.0.1.
    explicit OneAnswerServer(std::string answer) : m_answer(std::move(answer)), m_listener(0, 0x7F000001) {}
    // Builds the address from the port the listener actually got.
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(m_listener.GetPort()); }
    // Accepts a single connection and adds whatever arrived to request. Once the header's closing
    // blank line has come, it sends the answer a single time. The connection is dropped once
    // nothing is left in the send queue.
    void Step()
    {
        if (!m_connection)
            m_connection = m_listener.Accept();
        if (!m_connection)
            return;
        // Run is called before reading and again after sending, so the connection gets a turn on
        // both sides of each step.
        m_connection->Run();
        char buffer[1024];
        size_t n = m_connection->RecvBytes(buffer, sizeof buffer);
        request.append(buffer, n);
        if (!m_sent && request.find("\r\n\r\n") != std::string::npos)
        {
            m_connection->SendBytes(m_answer.data(), m_answer.size());
            m_sent = true;
        }
        m_connection->Run();
        if (m_sent && m_connection->SendBytesInQueue() == 0)
            m_connection.reset();
    }
    // Everything received so far; the test checks its request line and headers.
    std::string request;

private:
    std::string m_answer;
    CNetListener m_listener;
    std::unique_ptr<CNetConnection> m_connection;
    bool m_sent = false;
};

// Uses the real HTTP getter with every identity byte set to 0x11, so the path carries forty '1's.
// Each round steps the server and then the check, up to 400 rounds, sleeping a tenth of the step
// interval. The result is Pending if the loop runs out.
CUpdateCheck::State RunAgainst(OneAnswerServer& server)
{
    CUpdateHttpGetter getter;
    CUpdateCheck check;
    Sha1Digest identity{};
    identity.fill(0x11);
    check.Start(getter, identity, server.Address());
    for (int i = 0; i < 400 && check.GetState() == CUpdateCheck::Pending; ++i)
    {
        server.Step();
        check.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(CUpdateCheck::kStepIntervalMs / 10));
    }
    return check.GetState();
}

TEST_F(UpdateCheckTest, AsksTheServerOverHttp)
{
    // "2.2" is remembered, so the body "2.3" counts as new.
    LauncherState().updateDigest = Sha1Of("2.2");
    OneAnswerServer server("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n2.3");
    EXPECT_EQ(RunAgainst(server), CUpdateCheck::UpdateAvailable);
    // rfind starting at position 0 matches only at the start, so this checks that the request
    // begins with this line.
    EXPECT_EQ(server.request.rfind(
                  "GET /myqv?check&idhash=1111111111111111111111111111111111111111 HTTP/1.0\r\n", 0),
              0u)
        << server.request;
    EXPECT_NE(server.request.find("\r\nUser-Agent:Zarnith (Mozilla)\r\n"), std::string::npos);
    EXPECT_NE(server.request.find("\r\nAccept:*/*\r\n"), std::string::npos);

    // A 404 gives NoUpdate even though its body is new, just like the "other code" case against
    // the scripted getter.
    OneAnswerServer missing("HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\n2.3");
    EXPECT_EQ(RunAgainst(missing), CUpdateCheck::NoUpdate);
}
} // namespace
