// The socket layer against real peers on 127.0.0.1: the resolver, the HTTP GET client
// against Python's HTTP server, and the HTTP server base answering curl.
#include "net/NetManager.h"
#include "platform/net/HttpGet.h"
#include "platform/net/HttpServerBase.h"
#include "platform/net/NameResolver.h"
#include "platform/net/NetListener.h"
#include "platform/net/PlaceToGiveUp.h"
#include "tests/support/TestHttp.h"
#include "tests/net/ChildProcess.h"
#include "tests/net/NetTestHelpers.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace nettest;
using qvtest::StringPage;

namespace
{
std::string Pattern(size_t size)
{
    std::string data(size, '\0');
    uint32_t x = 12345;
    for (char& c : data)
    {
        x = x * 1103515245u + 12345u;
        c = char(x >> 16);
    }
    return data;
}

// Runs a GET to its end; the body, or nothing when it failed.
bool Download(CHttpGet& get, std::string& body, int timeoutMs = kGenerousWaitMs)
{
    CHttpGet::Status status = CHttpGet::Running;
    bool finished = Until(
        [&] {
            return status == CHttpGet::Failed ||
                   (status == CHttpGet::Finished && get.BodyBytesAvailable() == 0);
        },
        [&]
        {
            status = get.Run();
            char block[3000];
            size_t n;
            while ((n = get.GetBytes(block, sizeof block)) > 0)
                body.append(block, n);
        },
        timeoutMs);
    return finished && status == CHttpGet::Finished;
}
} // namespace

TEST(NameResolver, LocalhostResolvesWithoutBlockingTheCaller)
{
    CNameResolver resolver;
    uint32_t address = 0;
    // A name not seen before is handed to the worker: the caller gets its answer later.
    CNameResolver::Result result = resolver.Resolve("localhost", &address);
    EXPECT_EQ(result, CNameResolver::Pending);
    ASSERT_TRUE(Until([&] { return result != CNameResolver::Pending; },
                      [&] { result = resolver.Resolve("localhost", &address); }));
    EXPECT_EQ(result, CNameResolver::Resolved);
    EXPECT_EQ(address, 0x7F000001u);
    // Cached now, and dotted addresses never wait.
    EXPECT_EQ(resolver.Resolve("localhost", &address), CNameResolver::Resolved);
    EXPECT_EQ(resolver.Resolve("10.1.2.3", &address), CNameResolver::Resolved);
    EXPECT_EQ(address, 0x0A010203u);
    for (const std::string& bad : {std::string(), std::string(300, 'a'), std::string("a\0b", 3)})
        EXPECT_EQ(resolver.Resolve(bad, &address), CNameResolver::Failed);
}

TEST(NetConnection, RefusedConnectAndUnknownPortEndInError)
{
    const int port = qvtest::FreeListeningPort();
    CNetConnection c;
    c.Connect("127.0.0.1", port);
    ASSERT_TRUE(Until([&] { return c.IsLost(); }, [&] { c.Run(); }));
    EXPECT_EQ(c.GetState(), CNetConnection::StateError);
    c.Connect("127.0.0.1", 70000);
    EXPECT_EQ(c.GetState(), CNetConnection::StateError);
}

// The round trip of a connection is what the system measured on it: said once bytes went both
// ways over 127.0.0.1, never while not connected.
TEST(NetConnection, SaysTheRoundTripTheSystemMeasured)
{
    const int port = qvtest::FreeListeningPort();
    CNetListener listener(port);
    ASSERT_TRUE(listener.IsListening());
    CNetConnection client;
    EXPECT_FALSE(client.RoundTripMs());
    client.Connect("127.0.0.1", port);
    std::unique_ptr<CNetConnection> served;
    ASSERT_TRUE(Until([&] { return served && client.GetState() == CNetConnection::StateConnected; },
                      [&]
                      {
                          client.Run();
                          if (!served)
                              served = listener.Accept();
                      }));
    char got[4];
    size_t read = 0;
    ASSERT_EQ(client.SendBytes("ping", 4), 4u);
    ASSERT_TRUE(Until([&] { return read == 4; },
                      [&]
                      {
                          client.Run();
                          served->Run();
                          read += served->RecvBytes(got + read, 4 - read);
                      }));
    ASSERT_EQ(served->SendBytes("pong", 4), 4u);
    read = 0;
    ASSERT_TRUE(Until([&] { return read == 4; },
                      [&]
                      {
                          served->Run();
                          client.Run();
                          read += client.RecvBytes(got + read, 4 - read);
                      }));
    EXPECT_TRUE(client.RoundTripMs());
    EXPECT_TRUE(served->RoundTripMs());
    client.Close(false);
    EXPECT_FALSE(client.RoundTripMs());
}

class HttpGetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        qvtest::WriteFile(dir / "file.bin", Pattern(100000));
        server = std::make_unique<ChildProcess>(std::vector<std::string>{
            "python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", dir.Path()});
        ASSERT_TRUE(server->Started());
        // Python starts slowly on a busy machine: the bound only ends a run that hangs.
        std::string line = server->ReadLine(kGenerousWaitMs);
        size_t at = line.find(" port ");
        ASSERT_NE(at, std::string::npos) << line;
        port = std::atoi(line.c_str() + at + 6);
        ASSERT_GT(port, 0);
    }
    qvtest::TempDir dir;
    std::unique_ptr<ChildProcess> server;
    int port = 0;
};

TEST_F(HttpGetTest, DownloadsAFileLargerThanItsBuffer)
{
    CHttpGet get;
    ASSERT_TRUE(get.Connect("http://127.0.0.1:" + std::to_string(port) + "/file.bin"));
    std::string body;
    ASSERT_TRUE(Download(get, body)) << get.GetErrorText();
    EXPECT_EQ(get.GetReplyCode(), 200);
    EXPECT_EQ(get.GetContentLength(), 100000);
    EXPECT_TRUE(body == Pattern(100000));
}

TEST_F(HttpGetTest, MissingFilesAndBadUrls)
{
    CHttpGet missing;
    ASSERT_TRUE(missing.Connect("http://localhost:" + std::to_string(port) + "/nothing-here"));
    std::string body;
    ASSERT_TRUE(Download(missing, body));
    EXPECT_EQ(missing.GetReplyCode(), 404);

    for (const char* url :
         {"ftp://127.0.0.1/x", "http://127.0.0.1:99999/x", "http://127.0.0.1:1/a b", "http:///x"})
    {
        CHttpGet bad;
        EXPECT_FALSE(bad.Connect(url)) << url;
        EXPECT_EQ(bad.Run(), CHttpGet::Failed) << url;
    }
}

namespace
{
class TestServer : public CHttpServerBase
{
protected:
    void OnRequest(const CHttpRequest& request, CHttpReply& reply) override
    {
        std::string text;
        if (request.path == "/hello")
            text = "Hello from Quorvik\n";
        else if (request.path == "/big")
            text = Pattern(300000);
        else
            return;
        reply.contentLength = int64_t(text.size());
        reply.body = std::make_unique<StringPage>(text);
        reply.code = 200;
        reply.contentType = "text/plain";
    }
};

// Accepts connections, waits until each one's request is fully buffered, then hands it
// to the server; steps everything until done().
void Serve(CNetListener& listener, TestServer& server, const std::function<bool()>& done,
           const std::function<void(CNetConnection&)>& beforeHandover = nullptr)
{
    std::vector<std::unique_ptr<CNetConnection>> waiting;
    Until(done, [&] { qvtest::ServeWholeRequests(listener, server, waiting, beforeHandover); }, kGenerousWaitMs);
}
} // namespace

TEST(HttpServerBase, AnswersCurl)
{
    qvtest::TempDir dir;
    CNetListener listener(0, 0x7F000001);
    TestServer server;
    std::string base = "http://127.0.0.1:" + std::to_string(listener.GetPort());
    struct Case
    {
        std::string path;
        std::string code;
    };
    for (const Case& c : {Case{"/hello", "200"}, Case{"/big", "200"}, Case{"/missing", "404"}})
    {
        std::string out = dir / "out";
        ChildProcess curl({"curl", "-s", "-m", "10", "-o", out, "-w", "%{http_code}\n", base + c.path});
        ASSERT_TRUE(curl.Started());
        Serve(listener, server, [&] { return curl.Poll() >= 0; });
        EXPECT_EQ(curl.Poll(), 0) << c.path;
        EXPECT_EQ(curl.ReadLine(1000), c.code) << c.path;
        if (c.path == "/hello")
        {
            EXPECT_EQ(qvtest::ReadFile(out), "Hello from Quorvik\n");
        }
        if (c.path == "/big")
        {
            EXPECT_TRUE(qvtest::ReadFile(out) == Pattern(300000));
        }
    }
    EXPECT_TRUE(Until([&] { return server.ConnectionCount() == 0; }, [&] { server.Run(); }));
}

TEST(HttpServerBase, TakesOverAFileRequestAfterItsFrame)
{
    // The file client's way in: the frame FF FF FF FF "FILEX", then a raw HTTP request.
    CNetListener listener(0, 0x7F000001);
    TestServer server;
    CHttpGet get;
    ASSERT_TRUE(get.ConnectRaw("127.0.0.1", listener.GetPort(),
                               std::string("\xFF\xFF\xFF\xFF", 4) + "FILEXGET /big HTTP/1.0\r\n\r\n"));
    std::string body;
    CHttpGet::Status status = CHttpGet::Running;
    Serve(
        listener, server,
        [&]
        {
            status = get.Run();
            char block[4096];
            size_t n;
            while ((n = get.GetBytes(block, sizeof block)) > 0)
                body.append(block, n);
            return status == CHttpGet::Failed ||
                   (status == CHttpGet::Finished && get.BodyBytesAvailable() == 0);
        },
        [](CNetConnection& connection)
        {
            std::unique_ptr<CNetMessage> m = CNetManager::ReceiveMessage(&connection);
            ASSERT_TRUE(m);
            EXPECT_EQ(m->CodeString(), "FILEX");
        });
    EXPECT_EQ(status, CHttpGet::Finished);
    EXPECT_EQ(get.GetReplyCode(), 200);
    EXPECT_TRUE(body == Pattern(300000));
}

// A client that keeps its connection sends its requests at once and gets the answers in
// turn, a refusal among them with its (empty) length; without asking, one answer and the end.
TEST(HttpServerBase, AnswersRequestsSentAheadOnAKeptConnection)
{
    CNetListener listener(0, 0x7F000001);
    TestServer server;
    struct Case
    {
        const char* what;
        std::string requests;
        std::vector<std::string> heads; // the status lines, in order
        bool keeps;
    };
    const std::string keep = " HTTP/1.0\r\nConnection: keep-alive\r\n\r\n";
    const Case cases[] = {
        {"three kept", "GET /hello" + keep + "GET /missing" + keep + "GET /big" + keep,
         {"HTTP/1.0 200 OK", "HTTP/1.0 404 Not Found", "HTTP/1.0 200 OK"}, true},
        {"HTTP/1.1 keeps unless it says close", "GET /hello HTTP/1.1\r\n\r\nGET /hello HTTP/1.1\r\nConnection: close\r\n\r\n",
         {"HTTP/1.0 200 OK", "HTTP/1.0 200 OK"}, false},
        {"HTTP/1.0 alone ends after one", "GET /hello HTTP/1.0\r\n\r\nGET /hello HTTP/1.0\r\n\r\n",
         {"HTTP/1.0 200 OK"}, false},
    };
    for (const Case& c : cases)
    {
        CNetConnection client(8192, 1 << 20);
        client.Connect("127.0.0.1", listener.GetPort());
        std::string sent = c.requests, received;
        std::vector<std::unique_ptr<CNetConnection>> waiting;
        // Waits until every answer is in, and for a connection that ends, its end.
        auto answered = [&] {
            size_t at = 0, count = 0;
            while (at < received.size())
            {
                size_t end = received.find("\r\n\r\n", at);
                if (end == std::string::npos)
                    return false;
                std::optional<SHttpReplyHead> head = ParseHttpReplyHead(received.substr(at, end + 4 - at));
                if (!head || received.size() < end + 4 + size_t(head->contentLength))
                    return false;
                at = end + 4 + size_t(head->contentLength);
                ++count;
            }
            return count == c.heads.size() && (c.keeps || client.IsLost());
        };
        ASSERT_TRUE(
            Until(answered, [&] { qvtest::StepClient(client, sent, received, listener, server, waiting); }))
            << c.what;
        std::vector<std::string> heads;
        for (size_t at = 0; at < received.size();)
        {
            size_t end = received.find("\r\n\r\n", at);
            std::optional<SHttpReplyHead> head = ParseHttpReplyHead(received.substr(at, end + 4 - at));
            heads.push_back(received.substr(at, received.find("\r\n", at) - at));
            EXPECT_EQ(head->Header("connection") == "keep-alive", c.keeps || heads.size() < c.heads.size()) << c.what;
            at = end + 4 + size_t(head->contentLength);
        }
        EXPECT_EQ(heads, c.heads) << c.what;
        if (c.keeps)
            EXPECT_NE(received.find(Pattern(300000)), std::string::npos) << c.what;
    }
}

namespace
{
// A body made as it is read, too large for every buffer on the way, and its bytes.
unsigned char PatternByte(uint64_t at) { return static_cast<unsigned char>((at * 2654435761u) >> 13); }

class PatternPage : public IPageGenerator
{
public:
    explicit PatternPage(uint64_t size) : m_size(size) {}
    size_t GetData(void* out, size_t size) override
    {
        size_t n = size_t(std::min<uint64_t>(size, m_size - m_at));
        for (size_t i = 0; i < n; ++i)
            static_cast<unsigned char*>(out)[i] = PatternByte(m_at + i);
        m_at += n;
        return n;
    }

private:
    uint64_t m_size;
    uint64_t m_at = 0;
};

class PatternServer : public CHttpServerBase
{
public:
    static constexpr uint64_t kSize = 24u << 20;

protected:
    void OnRequest(const CHttpRequest&, CHttpReply& reply) override
    {
        reply.code = 200;
        reply.contentLength = int64_t(kSize);
        reply.body = std::make_unique<PatternPage>(kSize);
    }
};

class HttpServerIdle : public testing::Test
{
protected:
    void SetUp() override { qv::SetClock(&clock); }
    void TearDown() override { qv::SetClock(nullptr); }
    qv::CFakeClock clock;
};
} // namespace

// The idle timeout is for connections that move nothing: a reader that takes a little at a
// time, long past the timeout, while its buffers and the server's stay full, gets the whole
// body; one that stops reading is let go once the timeout has passed, and so is one whose
// request trickles in and never ends.
TEST_F(HttpServerIdle, CutsOnlyAConnectionThatMovesNothing)
{
    constexpr uint64_t kTimeoutMs = 2000, kStepMs = 100;
    constexpr int kMostSteps = 2000;
    struct Case
    {
        const char* what;
        std::string request;
        size_t readPerStep; // 0: reads nothing once the body has begun
        bool whole;
    };
    const Case cases[] = {
        {"slow reader", "GET /file HTTP/1.0\r\n\r\n", 64 << 10, true},
        {"stalled reader", "GET /file HTTP/1.0\r\n\r\n", 0, false},
        {"request trickling in", "GET /file HTTP/1.0\r\nX-Slow: " + std::string(7000, 'a'), 64 << 10, false},
    };
    for (const Case& c : cases)
    {
        clock.Set(1000);
        CNetListener listener(0, 0x7F000001);
        PatternServer server;
        server.SetIdleTimeout(kTimeoutMs);
        CNetConnection client(8192, 64 << 10);
        client.Connect("127.0.0.1", listener.GetPort());
        // The request goes whole, or a byte a step once its line is there.
        const bool trickles = c.request.find("\r\n\r\n") == std::string::npos;
        std::string request = c.request;
        std::string head;
        uint64_t body = 0, mismatches = 0;
        bool letGo = false; // the server has let the connection go
        int steps = 0;
        std::vector<std::unique_ptr<CNetConnection>> waiting;
        auto step = [&] {
            ++steps;
            clock.Advance(kStepMs);
            client.Run();
            if (!request.empty() && client.GetState() == CNetConnection::StateConnected)
            {
                size_t line = request.find("\r\n") + 2;
                size_t count = trickles && request.size() < c.request.size() ? 1 : trickles ? line : request.size();
                request.erase(0, client.SendBytes(request.data(), count));
            }
            // Once let go, the client takes what is still on its way, up to the end.
            bool headDone = head.find("\r\n\r\n") != std::string::npos;
            size_t budget = headDone && !letGo ? c.readPerStep : size_t(-1);
            char block[4096];
            size_t got;
            while (budget > 0 && (got = client.RecvBytes(block, std::min(sizeof block, budget))) > 0)
            {
                budget -= got;
                size_t at = 0;
                if (!headDone)
                {
                    size_t before = head.size();
                    head.append(block, got);
                    size_t end = head.find("\r\n\r\n");
                    if (end == std::string::npos)
                        continue;
                    headDone = true;
                    at = end + 4 - before;
                    head.resize(end + 4);
                }
                for (; at < got; ++at, ++body)
                    mismatches += static_cast<unsigned char>(block[at]) != PatternByte(body);
            }
            // A request that trickles is handed over with its line, as the game port hands over a
            // file request once its frame is there.
            if (auto connection = trickles ? listener.Accept() : nullptr)
                server.AttachConnection(std::move(connection));
            bool served = server.ConnectionCount() > 0;
            qvtest::ServeWholeRequests(listener, server, waiting);
            letGo = letGo || (served && server.ConnectionCount() == 0);
        };
        ASSERT_TRUE(Until(
            [&] {
                return body == PatternServer::kSize || (client.IsLost() && client.RecvBytesAvailable() == 0) ||
                       steps >= kMostSteps;
            },
            step))
            << c.what;
        EXPECT_EQ(body == PatternServer::kSize, c.whole) << c.what << " after " << body << " bytes";
        if (!c.whole)
            EXPECT_TRUE(letGo) << c.what;
        EXPECT_EQ(mismatches, 0u) << c.what;
    }
}

namespace
{
// A body that takes its time to make (as a file inflated from a pack does): the server, not its
// readers, sets the pace.
class SlowPatternPage : public PatternPage
{
public:
    using PatternPage::PatternPage;
    size_t GetData(void* out, size_t size) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return PatternPage::GetData(out, std::min<size_t>(size, 64u << 10));
    }
};

class SlowPatternServer : public CHttpServerBase
{
protected:
    void OnRequest(const CHttpRequest&, CHttpReply& reply) override
    {
        reply.code = 200;
        reply.contentLength = int64_t(PatternServer::kSize);
        reply.body = std::make_unique<SlowPatternPage>(PatternServer::kSize);
    }
};

// A reader of one reply on a connection from a chosen loopback address (each 127.0.0.x is
// another machine to the server); counts what arrives.
class CountingReader
{
public:
    CountingReader(const std::string& source, int port, const std::string& request)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        ::inet_pton(AF_INET, source.c_str(), &at.sin_addr);
        EXPECT_EQ(::bind(m_socket, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        at.sin_port = htons(uint16_t(port));
        ::inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
        EXPECT_EQ(::connect(m_socket, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        EXPECT_EQ(::send(m_socket, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    }
    ~CountingReader() { ::close(m_socket); }
    CountingReader(const CountingReader&) = delete;
    CountingReader& operator=(const CountingReader&) = delete;

    // Takes what has arrived.
    void Read()
    {
        char block[65536];
        ssize_t got;
        while ((got = ::recv(m_socket, block, sizeof block, MSG_DONTWAIT)) > 0)
            bytes += uint64_t(got);
    }

    uint64_t bytes = 0;

private:
    int m_socket = -1;
};
} // namespace

// The server's bytes are a person's, not a connection's: while it sends as fast as it can make
// them, one address's sixteen connections together get as much as another address's one.
TEST(HttpServerBase, SharesWhatItSendsAmongAddressesFirst)
{
    CNetListener listener(0, 0);
    SlowPatternServer server;
    const std::string request = "GET /file HTTP/1.0\r\n\r\n";
    std::vector<std::unique_ptr<CountingReader>> crowd;
    for (int n = 0; n < 16; ++n)
        crowd.push_back(std::make_unique<CountingReader>("127.0.0.2", listener.GetPort(), request));
    CountingReader lone("127.0.0.3", listener.GetPort(), request);
    std::vector<std::unique_ptr<CNetConnection>> waiting;
    auto crowdBytes = [&]
    {
        uint64_t total = 0;
        for (const auto& reader : crowd)
            total += reader->bytes;
        return total;
    };
    auto step = [&]
    {
        qvtest::ServeWholeRequests(listener, server, waiting);
        for (auto& reader : crowd)
            reader->Read();
        lone.Read();
    };
    // Counted from the lone reader's first bytes: the crowd's connections came first.
    ASSERT_TRUE(Until([&] { return lone.bytes > 0; }, step));
    const uint64_t crowdBefore = crowdBytes(), loneBefore = lone.bytes;
    ASSERT_TRUE(
        Until([&] { return crowdBytes() - crowdBefore + lone.bytes - loneBefore >= (8u << 20); }, step));
    const uint64_t crowdGot = crowdBytes() - crowdBefore, loneGot = lone.bytes - loneBefore;
    EXPECT_GE(loneGot * 3, crowdGot + loneGot)
        << "the lone connection got " << loneGot << " bytes, the crowd's sixteen " << crowdGot;
}

// A full table gives up a place of the address holding the most, and only for an address that
// holds fewer: spare before busy, oldest first.
TEST(PlaceToGiveUp, TheAddressHoldingTheMostMakesWayForOneHoldingFewer)
{
    const uint32_t a = 1, b = 2, c = 3;
    struct Case
    {
        const char* what;
        std::vector<HeldPlace> places;
        uint32_t newcomer;
        std::optional<size_t> given;
    };
    const Case cases[] = {
        {"the most held, the oldest spare one", {{b, true, 5}, {a, true, 9}, {a, false, 1}, {a, true, 3}}, c, 3},
        {"a spare one before an older busy one", {{a, false, 1}, {a, true, 8}}, c, 1},
        {"busy ones when none is spare", {{a, false, 7}, {a, false, 2}}, c, 1},
        {"ties of the oldest: the first", {{a, true, 4}, {b, true, 4}}, c, 0},
        {"not for an address holding as many", {{a, true, 1}, {b, true, 1}, {c, true, 1}}, c, std::nullopt},
        {"not from an address holding fewer", {{a, true, 1}, {b, true, 2}, {b, true, 3}}, b, std::nullopt},
        {"from another for one holding fewer", {{a, true, 1}, {a, true, 2}, {b, true, 3}}, b, 0},
        {"one each: for a new address", {{a, false, 1}, {b, true, 2}}, c, 1},
        {"an empty table", {}, c, std::nullopt},
    };
    for (const Case& test : cases)
        EXPECT_EQ(PlaceToGiveUp(test.places, test.newcomer), test.given) << test.what;
}
