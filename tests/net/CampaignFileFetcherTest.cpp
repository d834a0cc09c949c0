// The join's file transfers against servers on 127.0.0.1: the host's own server, which
// answers several requests on one kept connection, and a server that closes after each
// answer as older hosts do; what lands in the session cache, and over how many connections.
#include "net/CampaignFileFetcher.h"
#include "app/ProgramState.h"
#include "database/DataFile.h"
#include "database/DataFileContext.h"
#include "database/DataFileLookup.h"
#include "net/NetManager.h"
#include "net/NetMessage.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/net/HttpServerBase.h"
#include "platform/net/NetListener.h"
#include "tests/net/NetTestHelpers.h"
#include "tests/net/ScriptedFileServer.h"
#include "tests/support/TestHttp.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace nettest;

namespace
{
// Every "/ruleset/...fN..." and "/extension/...fN..." is a file of N times 10000 bytes;
// the rest is not found.
std::string Contents(const std::string& path)
{
    int n = std::atoi(path.c_str() + path.rfind('f') + 1);
    return std::string(size_t(n) * 10000, char('a' + n % 26));
}

class FileServer : public CHttpServerBase
{
protected:
    void OnRequest(const CHttpRequest& request, CHttpReply& reply) override
    {
        if (request.path.rfind("/ruleset/f", 0) != 0 && request.path.rfind("/extension/", 0) != 0)
            return;
        std::string text = Contents(request.path);
        reply.code = 200;
        reply.contentLength = int64_t(text.size());
        reply.body = std::make_unique<qvtest::StringPage>(text);
    }
};

class CampaignFileFetcherTest : public testing::Test
{
protected:
    void SetUp() override
    {
        qv::SetDataFolderPath(data.Path());
        ProgramMode = ModeClient;
        CDataFileContext context;
        context.sessionCachePath = Cache();
        SetDataFileContext(context);
    }
    void TearDown() override
    {
        SetDataFileContext({});
        ProgramMode = ModeNone;
        qv::SetDataFolderPath("");
    }
    std::string Cache() const { return "+" + data.Path() + "cache/Night/campaign.dat"; }
    std::string Cached(const std::string& entry) const
    {
        std::unique_ptr<CDataFile> file = OpenPackEntry(entry, Cache());
        return file ? std::string(file->View()) : "<none>";
    }

    qvtest::TempDir data;
    LogCapture log;
};
} // namespace

// Twenty files over at most two connections to the host's server, several asked at once on
// each; a file the host lacks fails alone.
TEST_F(CampaignFileFetcherTest, ManyFilesComeOverAFewKeptConnections)
{
    CNetListener listener(0, 0x7F000001);
    FileServer server;
    CCampaignFileFetcher fetcher(0x7F000001, listener.GetPort());
    for (int n = 1; n <= 20; ++n)
        fetcher.Add("ruleset/f" + std::to_string(n) + ".xml");
    fetcher.Add("ruleset/missing.xml");
    std::vector<std::unique_ptr<CNetConnection>> waiting;
    int connections = 0;
    std::vector<CCampaignFileFetcher::Failure> failures;
    ASSERT_TRUE(Until(
        [&] { return fetcher.Done(); },
        [&]
        {
            fetcher.Run();
            for (auto& failure : fetcher.TakeFailures())
                failures.push_back(failure);
            qvtest::ServeWholeRequests(listener, server, waiting,
                                       [&](CNetConnection& connection)
                                       {
                                           ++connections;
                                           // The file server gets the connection after its frame.
                                           ASSERT_TRUE(CNetManager::ReceiveMessage(&connection));
                                       });
        }));
    for (int n = 1; n <= 20; ++n)
    {
        std::string path = "ruleset/f" + std::to_string(n) + ".xml";
        EXPECT_TRUE(Cached(path) == Contents(path)) << path;
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].path, "ruleset/missing.xml");
    EXPECT_EQ(failures[0].why, "file not found");
    EXPECT_LE(connections, int(CCampaignFileFetcher::kConnections));
    EXPECT_EQ(fetcher.Received(), 210u * 10000u);
}

// Extensions and their files are named by their authors: a blank in a name is sent as it is
// (the host reads the path to the last blank of the request line); a line break never is.
TEST_F(CampaignFileFetcherTest, NamesWithBlanksArriveAndALineBreakIsNeverSent)
{
    CNetListener listener(0, 0x7F000001);
    FileServer server;
    CCampaignFileFetcher fetcher(0x7F000001, listener.GetPort());
    const std::vector<std::string> paths = {"extension/House Rules/extension.f2",
                                            "extension/Lanterns/my f3.xml", "ruleset/f4.xml"};
    for (const std::string& path : paths)
        fetcher.Add(path);
    fetcher.Add("ruleset/f5.xml HTTP/1.0\r\nConnection close");
    std::vector<std::unique_ptr<CNetConnection>> waiting;
    std::vector<CCampaignFileFetcher::Failure> failures;
    ASSERT_TRUE(Until(
        [&] { return fetcher.Done(); },
        [&]
        {
            fetcher.Run();
            for (auto& failure : fetcher.TakeFailures())
                failures.push_back(failure);
            qvtest::ServeWholeRequests(listener, server, waiting, [&](CNetConnection& connection)
                                       { ASSERT_TRUE(CNetManager::ReceiveMessage(&connection)); });
        }));
    for (const std::string& path : paths)
        EXPECT_TRUE(Cached(path) == Contents(path)) << path;
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].why, "bad request");
    EXPECT_EQ(fetcher.Received(), 9u * 10000u);
}

// A host that answers one request per connection and closes: every file still arrives, each
// over a connection of its own.
TEST_F(CampaignFileFetcherTest, AHostThatClosesAfterEachAnswerStillGivesEveryFile)
{
    CNetListener listener(0, 0x7F000001);
    CCampaignFileFetcher fetcher(0x7F000001, listener.GetPort());
    for (int n = 1; n <= 5; ++n)
        fetcher.Add("ruleset/f" + std::to_string(n) + ".xml");
    struct Served
    {
        std::unique_ptr<CNetConnection> connection;
        std::string received;
        std::string pending;
        bool answered = false;
    };
    std::vector<Served> served;
    ASSERT_TRUE(Until(
        [&] { return fetcher.Done(); },
        [&]
        {
            fetcher.Run();
            if (auto connection = listener.Accept())
                served.push_back({std::move(connection)});
            for (Served& s : served)
            {
                s.connection->Run();
                char block[4096];
                size_t got;
                while ((got = s.connection->RecvBytes(block, sizeof block)) > 0)
                    s.received.append(block, got);
                size_t end = s.received.find("\r\n\r\n");
                if (s.answered || end == std::string::npos)
                    continue;
                // The first request only, as an HTTP/1.0 server without kept connections.
                size_t get = s.received.find("GET ") + 4;
                std::string path = s.received.substr(get, s.received.find(' ', get) - get);
                std::string body = Contents(path);
                std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
                s.connection->SendBytes(reply.data(), reply.size());
                s.pending = body;
                s.answered = true;
            }
            for (Served& s : served)
            {
                size_t n = s.connection->SendBytes(s.pending.data(), s.pending.size());
                s.pending.erase(0, n);
                s.connection->FlushSend();
                if (s.answered && s.pending.empty() && s.connection->GetState() == CNetConnection::StateConnected)
                    s.connection->Close(true);
            }
        }));
    for (int n = 1; n <= 5; ++n)
    {
        std::string path = "ruleset/f" + std::to_string(n) + ".xml";
        EXPECT_TRUE(Cached(path) == Contents(path)) << path;
    }
    EXPECT_TRUE(fetcher.TakeFailures().empty());
    EXPECT_EQ(served.size(), 5u);
}

// The step that takes answers asks for the next files at once: the host is never left without a
// request while files remain, so a wait on the sockets is woken by the next answer and not by
// its time running out. Here the step that takes all the answers in flight must send the one
// request left, with no further step; and nothing is written to the cache until the last file
// is in, so that the cache pack is written once.
TEST_F(CampaignFileFetcherTest, TakingAnswersSendsTheNextRequestsInTheSameStep)
{
    CNetListener listener(0, 0x7F000001);
    CCampaignFileFetcher fetcher(0x7F000001, listener.GetPort());
    const size_t files = CCampaignFileFetcher::kRequestsInFlight + 1;
    for (size_t n = 1; n <= files; ++n)
        fetcher.Add("ruleset/f" + std::to_string(n) + ".xml");
    std::unique_ptr<CNetConnection> host;
    std::string received;
    auto heads = [&] {
        size_t count = 0;
        for (size_t at = received.find("\r\n\r\n"); at != std::string::npos; at = received.find("\r\n\r\n", at + 4))
            ++count;
        return count;
    };
    auto read = [&] {
        host->Run();
        char block[4096];
        size_t got;
        while ((got = host->RecvBytes(block, sizeof block)) > 0)
            received.append(block, got);
    };
    ASSERT_TRUE(Until([&] { return host && heads() == CCampaignFileFetcher::kRequestsInFlight; },
                      [&] {
                          fetcher.Run();
                          if (!host)
                              host = listener.Accept();
                          if (host)
                              read();
                      }));
    // Every request in flight answered at once.
    const std::string body = "0123456789";
    std::string answers;
    for (size_t n = 0; n < CCampaignFileFetcher::kRequestsInFlight; ++n)
        answers += "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                   "\r\nConnection: keep-alive\r\n\r\n" + body;
    host->SendBytes(answers.data(), answers.size());
    ASSERT_TRUE(Until([&] { return host->SendBytesInQueue() == 0; }, [&] { host->FlushSend(); }));
    CNetConnection::WaitForAny(fetcher.Connections(), kGenerousWaitMs);
    fetcher.Run();
    ASSERT_EQ(fetcher.Received(), CCampaignFileFetcher::kRequestsInFlight * body.size())
        << "the answers did not arrive together";
    // The cache is written once, when the last file is in.
    EXPECT_EQ(Cached("ruleset/f1.xml"), "<none>");
    EXPECT_TRUE(Until([&] { return heads() == files; }, [&] { read(); }, 10000))
        << "the last request waited for another step";
    const std::string last = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: keep-alive\r\n\r\n" + body;
    host->SendBytes(last.data(), last.size());
    ASSERT_TRUE(Until([&] { return fetcher.Done(); }, [&] {
        host->Run();
        fetcher.Run();
    }));
    for (size_t n = 1; n <= files; ++n)
        EXPECT_EQ(Cached("ruleset/f" + std::to_string(n) + ".xml"), body);
    EXPECT_TRUE(fetcher.TakeFailures().empty());
}

// A file is kept only with the length and digest the host announced for it: other bytes (the
// file changed since it was listed, or while it was sent) and a file cut off on its way are
// asked for again, and a file that never comes as announced is not kept at all.
TEST_F(CampaignFileFetcherTest, AFileIsKeptOnlyAsAnnouncedAndAskedForAgainOtherwise)
{
    using Answer = ScriptedFileServer::Answer;
    const std::string file = Contents("/ruleset/f7.xml"), other = std::string(file.size(), 'z');
    const Answer whole{200, file}, changed{200, other}, cut{200, file, file.size() / 2},
        reset{200, file, file.size() / 3, true};
    struct Case
    {
        const char* what;
        std::vector<Answer> answers; // by ask; the last one repeats
        bool kept;
        int asks;
    };
    const Case cases[] = {
        {"other bytes once", {changed, whole}, true, 2},
        {"cut off once", {cut, whole}, true, 2},
        {"reset once", {reset, whole}, true, 2},
        {"other bytes every time", {changed}, false, CCampaignFileFetcher::kRetries + 1},
    };
    for (const Case& c : cases)
    {
        qv::RemoveFile(data.Path() + "cache/Night/campaign.dat");
        ScriptedFileServer server([&](const std::string&, int ask)
                                  { return c.answers[std::min<size_t>(size_t(ask), c.answers.size() - 1)]; });
        CCampaignFileFetcher fetcher(0x7F000001, server.Port());
        fetcher.Add("ruleset/f7.xml", SummaryOfBytes(file.data(), file.size()));
        std::vector<CCampaignFileFetcher::Failure> failures;
        ASSERT_TRUE(Until([&] { return fetcher.Done(); },
                          [&]
                          {
                              fetcher.Run();
                              for (auto& failure : fetcher.TakeFailures())
                                  failures.push_back(failure);
                              server.Step();
                          }))
            << c.what;
        EXPECT_TRUE(Cached("ruleset/f7.xml") == (c.kept ? file : "<none>")) << c.what;
        EXPECT_EQ(failures.size(), c.kept ? 0u : 1u) << c.what;
        if (!c.kept && !failures.empty())
            EXPECT_EQ(failures[0].why, "the file that came is not the one announced") << c.what;
        EXPECT_EQ(server.Asks("ruleset/f7.xml"), c.asks) << c.what;
        EXPECT_EQ(fetcher.Received(), c.kept ? file.size() : 0u) << c.what;
    }
}
