// File downloads against a server on 127.0.0.1 that answers with chosen bytes, and the
// request paths the host's file server accepts.
#include "database/DataFile.h"
#include "database/DataFileContext.h"
#include "database/DataFileLookup.h"
#include "database/PackReader.h"
#include "database/PlayerNotice.h"
#include "net/DownloadQueue.h"
#include "net/ImageClient.h"
#include "net/ImageServer.h"
#include "net/ProgramMode.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/net/NetListener.h"
#include "platform/net/SocketWatchList.h"
#include "tests/net/NetTestHelpers.h"
#include "tests/net/ScriptedFileServer.h"
#include "tests/support/TestHttp.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace nettest;

namespace
{
// Runs one download of "ruleset/x.png" against a server that answers with the reply bytes
// and closes; the download's result. Checks the request it received.
int DownloadFrom(const std::string& reply, std::string& body, std::string* request = nullptr)
{
    CNetListener server(0, 0x7F000001);
    CImageClient client(0x7F000001, server.GetPort(), "C:\\ruleset/x.png", true, TransferCampaignFile);
    std::unique_ptr<CNetConnection> accepted;
    std::string received;
    bool answered = false;
    int result = 0;
    Until([&] { return result != 0; },
          [&]
          {
              if (!accepted)
                  accepted = server.Accept();
              if (accepted)
              {
                  accepted->Run();
                  char block[4096];
                  size_t got;
                  while ((got = accepted->RecvBytes(block, sizeof block)) > 0)
                      received.append(block, got);
                  if (!answered && received.find("\r\n\r\n") != std::string::npos)
                  {
                      accepted->SendBytes(reply.data(), reply.size());
                      accepted->FlushSend();
                      accepted->Close(true);
                      answered = true;
                  }
              }
              result = client.Run();
          });
    if (request)
        *request = received;
    body = client.GetFile() ? std::string(client.GetFile()->View()) : "<none>";
    return result;
}
} // namespace

TEST(FileTransfer, RepliesAndWhatTheDownloadMakesOfThem)
{
    struct Case
    {
        const char* what;
        std::string reply;
        int result; // 1 done, -1 failed
        std::string body;
    };
    const Case cases[] = {
        {"a file", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", 1, "hello"},
        {"an empty file", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 1, ""},
        {"a body longer than announced is cut", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nhello", 1, "hel"},
        {"not found", "HTTP/1.1 404 NOT FOUND\r\nServer:Zarnith image server/0.0\r\n\r\n", -1, "<none>"},
        {"no length", "HTTP/1.1 200 OK\r\n\r\nhello", -1, "<none>"},
        {"shorter than announced", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello", -1, "<none>"},
    };
    for (const Case& c : cases)
    {
        std::string body;
        EXPECT_EQ(DownloadFrom(c.reply, body) > 0 ? 1 : -1, c.result) << c.what;
        if (c.result > 0)
            EXPECT_EQ(body, c.body) << c.what;
    }
}

TEST(FileTransfer, TheRequestOpensWithTheFileFrameAndACleanPath)
{
    std::string body;
    std::string request;
    DownloadFrom("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", body, &request);
    std::string head = std::string("\xFF\xFF\xFF\xFF", 4) + "FILEXGET /ruleset/x.png HTTP/1.0\r\n";
    EXPECT_EQ(request.substr(0, head.size()), head);
    EXPECT_NE(request.find("User-Agent:Zarnith (Mozilla)\r\n"), std::string::npos);
    EXPECT_NE(request.find("Accept:*/*\r\n"), std::string::npos);
}

// A drive before the first separator is dropped from a requested path; a colon in a file's
// name stays.
TEST(FileTransfer, ARequestedPathLosesItsDriveButNotAColonOfItsName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\ruleset/x.png", "ruleset/x.png"},
        {"campaign/images/level:1.png", "campaign/images/level:1.png"},
        {"c:/campaign/a:b/c:d.png", "campaign/a:b/c:d.png"},
        {"/tokens/shared/a.png", "tokens/shared/a.png"},
    };
    for (const auto& [path, cleaned] : cases)
        EXPECT_EQ(CImageClient::CleanPath(path), cleaned) << path;
}

TEST(FileTransfer, ServedPathsAreNormalisedOrRefused)
{
    struct Case
    {
        const char* path;
        const char* served; // "" refused
    };
    const Case cases[] = {
        {"/ruleset/base.xml", "ruleset/base.xml"},
        {"\\\\ruleset\\graphics\\a.png", "ruleset/graphics/a.png"},
        {"/a.png@Module", "a.png@Module"},
        {"/ruleset/../campaign/db.xml", ""},
        {"/ruleset/./base.xml", ""},
        {"/ruleset//base.xml", ""},
        {"/C:/etc/passwd", ""},
        {"/c:", ""},
        // A colon inside a name is the file's own.
        {"/campaign/images/level:1.png", "campaign/images/level:1.png"},
        {"/ruleset/base.xml\x01", ""},
        {"/ruleset/a\x7f", ""},
        {"/a.png@..", ""},
        {"/a.png@x/y", ""},
        {"/", ""},
        {"/ruleset/..", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CImageServer::NormalisePath(c.path), c.served) << c.path;
    EXPECT_EQ(CImageServer::NormalisePath("/" + std::string(300, 'a')), "");
}

namespace
{
class CampaignPictureServing : public testing::Test
{
protected:
    void SetUp() override
    {
        qv::SetDataFolderPath(data.Path());
        ASSERT_TRUE(qv::CreateFolders(data / "campaigns/Camp/images"));
        ASSERT_TRUE(qv::CreateFolders(data / "modules"));
        CDataFileContext context;
        context.campaignFolder = "Camp";
        context.moduleArchivePath = [this](const std::string& module)
        { return data / ("modules/" + module + ".mod"); };
        SetDataFileContext(context);
        ProgramMode = ModeHost;
    }
    void TearDown() override
    {
        SetDataFileContext(CDataFileContext());
        qv::SetDataFolderPath("");
    }

    // What a reader of the path gets until the server is done with it: the bytes, and whether
    // the connection ended as an error (a reset) rather than a close.
    std::pair<std::string, bool> Fetch(const std::string& path)
    {
        CNetListener listener(0, 0x7F000001);
        CImageServer server([](uint32_t) { return true; }, [](const std::string&, uint32_t) { return true; });
        CNetConnection client(8192, 1 << 16);
        client.Connect("127.0.0.1", listener.GetPort());
        std::string request = "GET /" + path + " HTTP/1.0\r\n\r\n", received;
        std::vector<std::unique_ptr<CNetConnection>> waiting;
        EXPECT_TRUE(Until([&] { return client.IsLost() && client.RecvBytesAvailable() == 0; },
                          [&] { qvtest::StepClient(client, request, received, listener, server, waiting); }))
            << path;
        return {received, client.GetState() == CNetConnection::StateError};
    }

    static std::string Bytes(size_t size, char seed)
    {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; ++i)
            bytes[i] = char(seed + i * 7 + (i >> 12));
        return bytes;
    }

    qvtest::TempDir data;
};
} // namespace

// A module's picture is sent as it is inflated from the module's archive, a piece at a time;
// one whose archive was damaged on the disk ends in a reset, never as a whole file.
TEST_F(CampaignPictureServing, AModulesPictureIsInflatedAsItIsSent)
{
    constexpr size_t kSize = 8u << 20;
    const std::string picture = Bytes(kSize, 'm');
    CDataFile file;
    file.SetContents(picture.data(), uint32_t(picture.size()));
    for (const char* module : {"Good", "Damaged"})
        ASSERT_EQ(file.WriteIntoPack("maps/big.png", data / ("modules/" + std::string(module) + ".mod")), 1);
    // A byte in the middle of the damaged one's inflated data.
    qvtest::DamageMiddleByte(data / "modules/Damaged.mod");
    struct Case
    {
        const char* module;
        bool whole;
    };
    for (const Case& c : {Case{"Good", true}, Case{"Damaged", false}})
    {
        auto [received, reset] = Fetch(std::string("maps/big.png@") + c.module);
        size_t head = received.find("\r\n\r\n");
        ASSERT_NE(head, std::string::npos) << c.module;
        EXPECT_NE(received.find("Content-Length: " + std::to_string(kSize) + "\r\n"), std::string::npos)
            << c.module;
        const std::string body = received.substr(head + 4);
        EXPECT_EQ(body == picture, c.whole) << c.module << ": " << body.size() << " bytes";
        EXPECT_EQ(reset, !c.whole) << c.module;
    }
}

// The server is woken by its sockets, never left for a timer: while a reader takes a large
// picture as fast as it comes, every wait on the server's and the reader's sockets ends at once.
TEST_F(CampaignPictureServing, APictureGoesOnAsFastAsItsReaderTakesIt)
{
    constexpr size_t kSize = 32u << 20;
    ASSERT_TRUE(qv::WriteFileAtomic(data / "campaigns/Camp/images/big.png", Bytes(kSize, 'f')));
    CNetListener listener(0, 0x7F000001);
    CImageServer server([](uint32_t) { return true; }, [](const std::string&, uint32_t) { return true; });
    // The reader takes all that has come at each turn: only the server's socket taking more
    // can end a wait then.
    CNetConnection client(8192, 64u << 20);
    client.Connect("127.0.0.1", listener.GetPort());
    std::string request = "GET /campaign/images/big.png HTTP/1.0\r\n\r\n";
    std::vector<std::unique_ptr<CNetConnection>> waiting;
    uint64_t received = 0;
    auto read = [&]
    {
        client.Run();
        if (!request.empty() && client.GetState() == CNetConnection::StateConnected)
            request.erase(0, client.SendBytes(request.data(), request.size()));
        received += client.DiscardBytes(client.RecvBytesAvailable());
    };
    ASSERT_TRUE(Until([&] { return received > 0; },
                      [&] { read(), qvtest::ServeWholeRequests(listener, server, waiting); }));
    constexpr int kLongMs = 10000;
    int waits = 0, timedOut = 0;
    while (!client.IsLost() && timedOut == 0)
    {
        CSocketWatchList watches;
        server.Watch(watches);
        client.Watch(watches);
        timedOut += watches.Wait(kLongMs) == 0;
        ++waits;
        server.Run();
        read();
    }
    EXPECT_EQ(timedOut, 0) << "after " << waits << " waits and " << received << " bytes";
    EXPECT_GT(received, kSize);
}

// Only a regular file is served or read: a named pipe, a folder or a device named as a picture
// (or as a module's archive) is refused by the file server and by a whole read, and neither waits
// for a writer that never comes (a pipe's open would hold the host's thread for good).
TEST_F(CampaignPictureServing, OnlyARegularFileIsServedOrRead)
{
    const std::string images = data / "campaigns/Camp/images";
    const std::vector<std::string> pipes = {images + "/pipe.png", data / "modules/Piped.mod"};
    for (const std::string& pipe : pipes)
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_TRUE(qv::CreateFolders(images + "/folder.png"));
    ASSERT_EQ(::symlink("/dev/zero", (images + "/zero.png").c_str()), 0);
    ASSERT_TRUE(qv::WriteFileAtomic(images + "/plain.png", "picture"));
    struct Case
    {
        const char* what;
        std::string served;
        std::function<std::unique_ptr<CDataFile>()> read;
        bool regular;
    };
    const Case cases[] = {
        {"a pipe", "campaign/images/pipe.png", [] { return OpenCampaignFile("images/pipe.png"); }, false},
        {"a folder", "campaign/images/folder.png", [] { return OpenCampaignFile("images/folder.png"); },
         false},
        {"a device", "campaign/images/zero.png", [] { return OpenCampaignFile("images/zero.png"); }, false},
        {"a pipe as a module", "map.png@Piped", [] { return OpenModuleFile("map.png", "Piped"); }, false},
        {"a file", "campaign/images/plain.png", [] { return OpenCampaignFile("images/plain.png"); }, true},
    };
    for (const Case& c : cases)
    {
        auto looked = std::async(std::launch::async,
                                 [&]
                                 {
                                     uint32_t length = 0;
                                     bool served = CImageServer::ServedFile(c.served, length) != nullptr;
                                     return std::make_pair(served, c.read() != nullptr);
                                 });
        // Generous: a lookup that returns does so at once; one held in an open is let go by
        // a writer opening the pipe, and fails the case.
        const bool returned = looked.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        while (looked.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
            for (const std::string& pipe : pipes)
                if (int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0)
                    ::close(writer);
        EXPECT_TRUE(returned) << c.what;
        EXPECT_EQ(looked.get(), std::make_pair(c.regular, c.regular)) << c.what;
    }
}

// A large picture goes from the disk as the player reads it, and is not read whole into the
// host's memory when the request comes (once for each player, in one piece). A picture that the
// game master writes again while it is on its way (in place, cut short, or replaced under its
// name) is never sent as if it were whole: the reader gets the old file's first part and then a
// reset, where a whole file ends with the connection's end.
TEST_F(CampaignPictureServing, APictureChangedWhileItIsSentEndsInAReset)
{
    constexpr size_t kSize = 32u << 20, kTail = 8u << 20;
    const std::string path = data / "campaigns/Camp/images/big.png";
    const std::string before = Bytes(kSize, 'a'), tail = Bytes(kTail, 'z');
    struct Case
    {
        const char* what;
        std::function<void()> change;
        bool whole;
    };
    const Case cases[] = {
        {"left as it is", [] {}, true},
        {"written again in place",
         [&]
         {
             std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(std::streamoff(kSize - kTail));
             file.write(tail.data(), std::streamsize(tail.size()));
             ASSERT_TRUE(file.good());
         },
         false},
        {"cut to half", [&] { ASSERT_EQ(::truncate(path.c_str(), off_t(kSize / 2)), 0); }, false},
        {"replaced under its name", [&] { ASSERT_TRUE(qv::WriteFileAtomic(path, tail)); }, false},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(qv::WriteFileAtomic(path, before));
        // Saved a while ago: any write now is a change of its time.
        const timespec longAgo[2] = {{946684800, 0}, {946684800, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), longAgo, 0), 0);
        CNetListener listener(0, 0x7F000001);
        CImageServer server([](uint32_t) { return true; }, [](const std::string&, uint32_t) { return true; });
        CNetConnection client(8192, 1 << 16);
        client.Connect("127.0.0.1", listener.GetPort());
        std::string request = "GET /campaign/images/big.png HTTP/1.0\r\n\r\n", received;
        std::vector<std::unique_ptr<CNetConnection>> waiting;
        size_t wanted = 1u << 20; // what the client takes before it stops reading
        auto step = [&] { qvtest::StepClient(client, request, received, listener, server, waiting, wanted); };
        ASSERT_TRUE(Until([&] { return received.size() >= wanted; }, step)) << c.what;
        // The server fills what the socket takes while the client waits; then the file changes.
        for (int i = 0; i < 50; ++i)
            step();
        c.change();
        wanted = size_t(-1);
        ASSERT_TRUE(Until([&] { return client.IsLost() && client.RecvBytesAvailable() == 0; }, step))
            << c.what;
        size_t head = received.find("\r\n\r\n");
        ASSERT_NE(head, std::string::npos) << c.what;
        EXPECT_NE(received.find("Content-Length: " + std::to_string(kSize) + "\r\n"), std::string::npos)
            << c.what;
        std::string body = received.substr(head + 4);
        EXPECT_EQ(body.size() == kSize, c.whole) << c.what << ": " << body.size() << " bytes";
        EXPECT_TRUE(body.compare(0, body.size(), before, 0, body.size()) == 0) << c.what;
        // A reset is an error at the reader's end; a whole file ends as a connection ends.
        EXPECT_EQ(client.GetState() == CNetConnection::StateError, !c.whole)
            << c.what << ": " << client.GetErrorText();
    }
}

namespace
{
// A player's downloads against a scripted server, on a clock of the test's that moves only
// while the server has nothing on its way: the pauses between tries and the wait for bytes
// that never come pass at once, and no reply is ever cut short by the clock.
class PlayerDownloads : public testing::Test
{
protected:
    void SetUp() override
    {
        clock.Set(1000);
        qv::SetClock(&clock);
        SetThisPlayerNotice([this](const std::string& line) { told.push_back(line); });
    }
    void TearDown() override
    {
        SetThisPlayerNotice(nullptr);
        qv::SetClock(nullptr);
    }

    static CImageClient::Digest DigestOf(const std::string& bytes)
    {
        return SummaryOfBytes(bytes.data(), bytes.size()).digest;
    }
    // Runs the queue until every download ended; what each ended with, in order.
    std::vector<std::pair<bool, std::string>> RunAll(CDownloadQueue& queue, ScriptedFileServer& server)
    {
        std::vector<std::pair<bool, std::string>> ended;
        EXPECT_TRUE(Until([&] { return queue.Count() == 0; },
                          [&]
                          {
                              queue.Run(
                                  [&](CImageClient& download, bool ok) {
                                      ended.push_back({ok, download.GetFile()
                                                               ? std::string(download.GetFile()->View())
                                                               : ""});
                                  });
                              server.Step();
                              if (server.Idle())
                                  clock.Advance(500);
                          }));
        return ended;
    }

    qv::CFakeClock clock;
    std::vector<std::string> told;
};

std::string Noise(size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 2654435761u + seed) >> 13);
    return bytes;
}
} // namespace

// What the line or the host did to a file on its way: the player's program asks for it again
// after a pause, tells the player once that it does, and keeps only the file announced. The
// host's refusal is not asked again; a file that never comes whole is given up, and said so.
TEST_F(PlayerDownloads, AFileThatDidNotComeAsAnnouncedIsAskedForAgain)
{
    using Answer = ScriptedFileServer::Answer;
    const std::string file = Noise(3u << 20, 1), other = Noise(3u << 20, 2);
    const Answer whole{200, file};
    const Answer cut{200, file, file.size() / 2};         // a stalled line the host let go of
    const Answer reset{200, file, file.size() / 3, true}; // a file that changed while it was sent
    const Answer changed{200, other};                     // a file that changed since it was announced
    const Answer silent{200, file, std::string::npos, false, true}; // a line that passes nothing
    const Answer missing{404};
    struct Case
    {
        const char* what;
        std::vector<Answer> answers; // by ask; the last one repeats
        bool whole;
        int asks;
        std::vector<std::string> told; // a part of each line the player is told, in order
        int kind = TransferPicture;
    };
    const std::string asking = "; asking the host again in 2 seconds.";
    const Case cases[] = {
        {"cut off",
         {cut, whole},
         true,
         2,
         {"file campaign/images/big.png (connection closed before the end"}},
        {"reset", {reset, whole}, true, 2, {asking}},
        {"other bytes",
         {changed, whole},
         true,
         2,
         {"(the file that came is not the one announced)" + asking}},
        {"nothing arrives", {silent, whole}, true, 2, {"(nothing arrived for 30 seconds)" + asking}},
        {"never whole",
         {cut, cut, reset, changed, cut},
         false,
         CDownloadQueue::kTries,
         {asking, "gave up after 6"}},
        {"refused", {missing}, false, 1, {}},
        // A module's files come again with the module: its player hears nothing of them.
        {"a module's file never whole", {cut}, false, CDownloadQueue::kTries, {}, TransferModuleFile},
    };
    for (const Case& c : cases)
    {
        told.clear();
        ScriptedFileServer server([&](const std::string&, int ask)
                                  { return c.answers[std::min<size_t>(size_t(ask), c.answers.size() - 1)]; });
        CDownloadQueue queue;
        auto download = std::make_unique<CImageClient>(0x7F000001, server.Port(), "campaign/images/big.png",
                                                       true, c.kind);
        download->ExpectDigest(DigestOf(file));
        queue.Add(std::move(download));
        std::vector<std::pair<bool, std::string>> ended = RunAll(queue, server);
        ASSERT_EQ(ended.size(), 1u) << c.what;
        EXPECT_EQ(ended[0].first, c.whole) << c.what;
        if (c.whole)
            EXPECT_TRUE(ended[0].second == file) << c.what;
        EXPECT_EQ(server.Asks("campaign/images/big.png"), c.asks) << c.what;
        ASSERT_EQ(told.size(), c.told.size()) << c.what;
        for (size_t i = 0; i < told.size(); ++i)
            EXPECT_NE(told[i].find(c.told[i]), std::string::npos) << c.what << ": " << told[i];
    }
}

// The host announces a map's picture again while it is on its way (the game master shares it
// again, or changed it): the player's program fetches it once, and keeps it when it has the
// digest announced last; other downloads are not held up by one waiting for its next try.
TEST_F(PlayerDownloads, APictureAnnouncedAgainIsFetchedOnceAsAnnouncedLast)
{
    const std::string before = Noise(1u << 20, 3), after = Noise(1u << 20, 4), token = Noise(5000, 5);
    ScriptedFileServer server(
        [&](const std::string& path, int ask) -> ScriptedFileServer::Answer
        {
            if (path == "tokens/a.png")
                return {200, token};
            // The first answer is cut off by the line; the file has changed by the next.
            return ask == 0 ? ScriptedFileServer::Answer{200, before, before.size() / 2}
                            : ScriptedFileServer::Answer{200, after};
        });
    CDownloadQueue queue;
    auto first = std::make_unique<CImageClient>(0x7F000001, server.Port(), "campaign/images/map.png", true,
                                                TransferPicture);
    first->ExpectDigest(DigestOf(before));
    CImageClient* picture = queue.Add(std::move(first));
    std::vector<std::pair<bool, std::string>> ended;
    bool clockMoves = false;
    auto run = [&]
    {
        queue.Run([&](CImageClient& d, bool ok) { ended.push_back({ok, d.GetPath()}); });
        server.Step();
        if (clockMoves && server.Idle())
            clock.Advance(500);
    };
    // The first try is cut off; the picture waits for its next.
    ASSERT_TRUE(Until(
        [&] { return server.Asks("campaign/images/map.png") == 1 && server.Idle() && told.size() == 1; },
        run));
    clockMoves = true;
    auto again = std::make_unique<CImageClient>(0x7F000001, server.Port(), "campaign/images/map.png", true,
                                                TransferPicture);
    again->ExpectDigest(DigestOf(after));
    EXPECT_EQ(queue.Add(std::move(again)), picture);
    queue.Add(std::make_unique<CImageClient>(0x7F000001, server.Port(), "tokens/a.png", true,
                                             TransferTokenPicture));
    ASSERT_TRUE(Until([&] { return queue.Count() == 0; }, run));
    std::sort(ended.begin(), ended.end());
    const std::vector<std::pair<bool, std::string>> whole = {{true, "campaign/images/map.png"},
                                                             {true, "tokens/a.png"}};
    EXPECT_EQ(ended, whole);
    EXPECT_EQ(server.Asks("campaign/images/map.png"), 2);
}

// A download waiting behind another holds no connection at the host: the host would let go of
// one that moves nothing long before a large map before it has come, and the download would fail
// as its turn came.
TEST_F(PlayerDownloads, ADownloadWaitingItsTurnHoldsNoConnection)
{
    const std::string first = Noise(1u << 20, 6), second = Noise(4000, 7);
    bool answering = false;
    ScriptedFileServer server(
        [&](const std::string& path, int) -> ScriptedFileServer::Answer
        {
            if (path == "campaign/images/map.png")
                return {200, first, std::string::npos, false, !answering};
            return {200, second};
        });
    CDownloadQueue queue;
    queue.Add(std::make_unique<CImageClient>(0x7F000001, server.Port(), "campaign/images/map.png", true,
                                             TransferPicture));
    queue.Add(std::make_unique<CImageClient>(0x7F000001, server.Port(), "campaign/temp/drawing_snapshot_a",
                                             true, TransferDrawingSnapshot));
    int ended = 0;
    auto run = [&]
    {
        queue.Run([&](CImageClient&, bool ok) { ended += ok; });
        server.Step();
    };
    ASSERT_TRUE(Until([&] { return server.Asks("campaign/images/map.png") == 1; }, run));
    for (int i = 0; i < 50; ++i)
        run();
    EXPECT_EQ(server.OpenConnections(), 1);
    EXPECT_EQ(server.Asks("campaign/temp/drawing_snapshot_a"), 0);
    // The map's picture is answered on a connection of its own once the silent one is given up.
    answering = true;
    clock.Advance(CImageClient::kIdleLimitMs);
    ASSERT_TRUE(Until([&] { return queue.Count() == 0; },
                      [&]
                      {
                          run();
                          if (server.Idle())
                              clock.Advance(500);
                      }));
    EXPECT_EQ(ended, 2);
    EXPECT_EQ(server.Asks("campaign/temp/drawing_snapshot_a"), 1);
}

// A picture is kept in the player's cache only as it was announced, and as it came: stored, so
// that a large map's picture costs its writing and not its packing.
TEST_F(CampaignPictureServing, APlayerKeepsADownloadOnlyWithTheDigestAnnounced)
{
    ProgramMode = ModeClient;
    CDataFileContext context;
    context.sessionCachePath = "+" + (data / "cache/Camp/campaign.dat");
    SetDataFileContext(context);
    const std::string file = Bytes(1u << 20, 'm'), other = Bytes(1u << 20, 'n');
    struct Case
    {
        const char* what;
        const std::string& sent;
        bool kept;
    };
    const Case cases[] = {{"the file announced", file, true}, {"other bytes", other, false}};
    for (const Case& c : cases)
    {
        qv::RemoveFile(data / "cache/Camp/campaign.dat");
        ScriptedFileServer server(
            [&](const std::string&, int) {
                return ScriptedFileServer::Answer{200, c.sent};
            });
        CImageClient download(0x7F000001, server.Port(), "campaign/images/map.png", false, TransferPicture);
        download.ExpectDigest(SummaryOfBytes(file.data(), file.size()).digest);
        int result = 0;
        ASSERT_TRUE(Until([&] { return result != 0; },
                          [&]
                          {
                              server.Step();
                              result = download.Run();
                          }))
            << c.what;
        EXPECT_EQ(result, c.kept ? 1 : -1) << c.what;
        std::unique_ptr<CDataFile> cached =
            OpenPackEntry("campaign/images/map.png", context.sessionCachePath);
        EXPECT_TRUE(cached ? cached->View() == file : !c.kept) << c.what;
        if (!c.kept)
            continue;
        CPackReader pack(context.sessionCachePath);
        ASSERT_TRUE(pack.Locate("campaign/images/map.png"));
        CPackReader::EntryInfo info;
        ASSERT_TRUE(pack.CurrentInfo(info, false));
        EXPECT_EQ(info.method, 0u) << "the picture is stored as it came";
    }
    ProgramMode = ModeHost;
}
