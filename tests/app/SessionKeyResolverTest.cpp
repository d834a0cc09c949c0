// The address server's client against an address server of our own on the loopback.
#include "AppFixture.h"

#include "app/AddressWaitDialog.h"
#include "app/LauncherDialog.h"
#include "app/LauncherHost.h"
#include "app/SessionKeyResolver.h"
#include "app/SessionNetwork.h"
#include "platform/net/HttpServerBase.h"
#include "platform/net/NetListener.h"
#include "tests/support/TestHttp.h"

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

using namespace qvtest;

namespace
{
// Hands out keys, translates them and records refreshes, as the operator's service would.
class TestAddressServer : public CHttpServerBase
{
public:
    TestAddressServer() : m_listener(0, 0x7F000001) {}
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(m_listener.GetPort()) + "/"; }
    // Accepts and serves; called between the client's steps.
    void Step() { ServeWholeRequests(m_listener, *this, m_waiting); }
    // Keys are stored in the form they arrive in the query string. A space reaches the server as
    // '+', so "brave owl" must be entered as "brave+owl" to be found.
    std::map<std::string, std::string> keys; // key as sent -> address
    // The reply has two lines so the tests can check that the resolver keeps only the first line,
    // "brave owl", as the key.
    std::string newKeyReply = "brave owl\r\nsecond line";
    // Every request path is recorded in arrival order, including refused ones, so a test can check
    // exactly which URLs the client built.
    std::vector<std::string> paths;
    bool refuse = false;

protected:
    // Requests are routed by path prefix. For a refused request or an unknown path the function
    // returns before the reply is filled, and the client sees that as a failed exchange: Poll goes
    // negative.
    void OnRequest(const CHttpRequest& request, CHttpReply& reply) override
    {
        paths.push_back(request.path);
        if (refuse)
            return;
        std::string text;
        if (request.path == "/sessionkeyrequest.php")
            text = newKeyReply;
        else if (request.path.rfind("/sessionkeytranslate.php?key=", 0) == 0)
        {
            // The lookup uses the raw text after the prefix. An unknown key still gets a 200
            // reply, "unknown key", which the resolver cannot read as an address.
            auto it = keys.find(request.path.substr(std::strlen("/sessionkeytranslate.php?key=")));
            text = it == keys.end() ? "unknown key" : it->second;
        }
        else if (request.path.rfind("/sessionkeyrefresh.php?key=", 0) == 0)
            text = "refreshed, and this body is not read";
        else
            return;
        reply.code = 200;
        reply.contentType = "text/plain";
        reply.contentLength = static_cast<int64_t>(text.size());
        reply.body = std::make_unique<StringPage>(text);
    }

private:
    CNetListener m_listener;
    std::vector<std::unique_ptr<CNetConnection>> m_waiting;
};

// Alternates serving and polling for up to 2000 rounds of 5 ms, about ten seconds. It returns
// Poll's first nonzero result, positive when done and negative on failure, or 0 if no result came
// in that time.
int Exchange(CSessionKeyResolver& resolver, TestAddressServer& server)
{
    for (int i = 0; i < 2000; ++i)
    {
        server.Step();
        if (int result = resolver.Poll(); result != 0)
            return result;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

class SessionKeyResolverTest : public AppTest
{
protected:
    TestAddressServer server;
};

TEST_F(SessionKeyResolverTest, RequestTranslateAndRefresh)
{
    CSessionKeyResolver resolver(server.Base());
    ASSERT_TRUE(resolver.StartRequestKey());
    EXPECT_GT(Exchange(resolver, server), 0);
    EXPECT_EQ(resolver.Text(), "brave owl") << "only the first line is the key";

    // The key is stored as "brave+owl" because that is how the resolver encodes "brave owl" in the
    // request, as the recorded paths below show.
    server.keys["brave+owl"] = "127.0.0.1";
    ASSERT_TRUE(resolver.StartTranslateKey("brave owl"));
    EXPECT_GT(Exchange(resolver, server), 0);
    EXPECT_EQ(resolver.Text(), "127.0.0.1");
    EXPECT_EQ(resolver.Address(), 0x7F000001u);

    ASSERT_TRUE(resolver.StartTranslateKey("lost-key"));
    EXPECT_GT(Exchange(resolver, server), 0);
    EXPECT_EQ(resolver.Text(), "255.255.255.255") << "a reply that is no address";
    EXPECT_EQ(resolver.Address(), 0xFFFFFFFFu);

    ASSERT_TRUE(resolver.StartRefreshKey("brave owl"));
    EXPECT_GT(Exchange(resolver, server), 0);
    EXPECT_EQ(resolver.Text(), "255.255.255.255") << "a refresh reads no body";
    EXPECT_EQ(server.paths, (std::vector<std::string>{"/sessionkeyrequest.php", "/sessionkeytranslate.php?key=brave+owl",
                                                      "/sessionkeytranslate.php?key=lost-key",
                                                      "/sessionkeyrefresh.php?key=brave+owl"}));
}

TEST_F(SessionKeyResolverTest, AFailedExchangeKeepsTheEarlierText)
{
    CSessionKeyResolver resolver(server.Base());
    ASSERT_TRUE(resolver.StartRequestKey());
    // The first exchange sets Text to "brave owl". The refused second exchange must fail without
    // overwriting it.
    ASSERT_GT(Exchange(resolver, server), 0);
    server.refuse = true;
    ASSERT_TRUE(resolver.StartRequestKey());
    EXPECT_LT(Exchange(resolver, server), 0);
    EXPECT_EQ(resolver.Text(), "brave owl");
    EXPECT_EQ(resolver.Poll(), 0) << "no exchange runs after a failure";
}

TEST(SessionKeyResolverText, WhichAddressesAreKeys)
{
    struct Case
    {
        const char* address;
        bool key;
    };
    // Word-like names count as keys, whether joined by a dash or a space. "localhost" in any case,
    // dotted numbers, dotted host names and the empty string are not keys.
    const Case cases[] = {{"brave-owl", true}, {"brave owl", true}, {"localhost", false}, {"LocalHost", false},
                          {"127.0.0.1", false}, {"host.example", false}, {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(CSessionKeyResolver::IsSessionKey(c.address), c.key) << c.address;
}

// Runs the wait dialog with the server stepped in between.
class ServingHost : public ILauncherHost
{
public:
    explicit ServingHost(TestAddressServer& server) : m_server(server) {}
    // Each idle pass steps the server, then runs the dialog's own idle work. After cancelAfter
    // passes it fires control 2, the control whose firing ends the dialog as kCancelled below. It
    // gives up after 4000 passes.
    int RunModal(qv::ui::CUiDialog& dialog, int cancelResult, const std::function<void()>& idle,
                 const SocketWatch&) override
    {
        int passes = 0;
        return dialog.RunModal(
            [&] {
                m_server.Step();
                if (idle)
                    idle();
                // A cancelAfter of 0 never cancels. The Ended() check stops a cancel from being
                // fired into a dialog that the finished exchange has already closed.
                if (cancelAfter && ++passes >= cancelAfter && !dialog.Ended())
                    dialog.Find(2)->Fire();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return passes < 4000;
            },
            cancelResult);
    }
    bool Pump(qv::ui::CUiDialog&) override { return true; }
    void Redraw() override {}
    int cancelAfter = 0;

private:
    TestAddressServer& m_server;
};

TEST_F(SessionKeyResolverTest, TheWaitDialogEndsWithTheExchangeAndItsCancelKeepsTheText)
{
    CSessionKeyResolver resolver(server.Base());
    ServingHost host(server);
    ASSERT_TRUE(resolver.StartRequestKey());
    EXPECT_EQ(CAddressWaitDialog(resolver).Run(host), CAddressWaitDialog::kDone);
    EXPECT_EQ(resolver.Text(), "brave owl");

    // The key reply is changed so that, if the cancelled exchange's reply were taken anyway, Text
    // would show "other key" instead of "brave owl".
    server.newKeyReply = "other key";
    host.cancelAfter = 1;
    ASSERT_TRUE(resolver.StartRequestKey());
    EXPECT_EQ(CAddressWaitDialog(resolver).Run(host), CAddressWaitDialog::kCancelled);
    EXPECT_EQ(resolver.Text(), "brave owl");

    host.cancelAfter = 0;
    // A refused exchange ends the dialog as kFailed and must raise exactly one message box,
    // captioned "Network error".
    server.refuse = true;
    ASSERT_TRUE(resolver.StartRequestKey());
    EXPECT_EQ(CAddressWaitDialog(resolver).Run(host), CAddressWaitDialog::kFailed);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Network error");
}
} // namespace
