// File downloads against a server on 127.0.0.1 that answers with chosen bytes, and the
// request paths the host's file server accepts.
#include "database/DataFile.h"
#include "database/DataFileContext.h"
#include "net/ImageClient.h"
#include "net/ImageServer.h"
#include "net/ProgramMode.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/net/NetListener.h"
#include "tests/net/NetTestHelpers.h"
#include "tests/support/TestHttp.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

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
        CDataFileContext context;
        context.campaignFolder = "Camp";
        SetDataFileContext(context);
        ProgramMode = ModeHost;
    }
    void TearDown() override
    {
        SetDataFileContext(CDataFileContext());
        qv::SetDataFolderPath("");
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

// A large picture goes from the disk as the player reads it, and is not read whole into the
// host's memory when the request comes (once for each player, in one piece): the part of the
// file written again while the first part is on its way is sent as it is then.
TEST_F(CampaignPictureServing, APictureIsReadFromTheDiskAsItIsSent)
{
    constexpr size_t kSize = 32u << 20, kTail = 8u << 20;
    const std::string path = data / "campaigns/Camp/images/big.png";
    const std::string before = Bytes(kSize, 'a'), tail = Bytes(kTail, 'z');
    ASSERT_TRUE(qv::WriteFileAtomic(path, before));
    CNetListener listener(0, 0x7F000001);
    CImageServer server([](uint32_t) { return true; }, [](const std::string&, uint32_t) { return true; });
    CNetConnection client(8192, 1 << 16);
    client.Connect("127.0.0.1", listener.GetPort());
    std::string request = "GET /campaign/images/big.png HTTP/1.0\r\n\r\n", received;
    std::vector<std::unique_ptr<CNetConnection>> waiting;
    size_t wanted = 1u << 20; // what the client takes before it stops reading
    auto step = [&] {
        client.Run();
        if (!request.empty() && client.GetState() == CNetConnection::StateConnected)
            request.erase(0, client.SendBytes(request.data(), request.size()));
        char block[65536];
        size_t got;
        while (received.size() < wanted &&
               (got = client.RecvBytes(block, std::min(sizeof block, wanted - received.size()))) > 0)
            received.append(block, got);
        qvtest::ServeWholeRequests(listener, server, waiting);
    };
    ASSERT_TRUE(Until([&] { return received.size() >= wanted; }, step));
    // The server fills what the socket takes while the client waits; then the end of the
    // file is written again, in place.
    for (int i = 0; i < 50; ++i)
        step();
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(std::streamoff(kSize - kTail));
        file.write(tail.data(), std::streamsize(tail.size()));
        ASSERT_TRUE(file.good());
    }
    wanted = size_t(-1);
    ASSERT_TRUE(Until([&] { return client.IsLost() && client.RecvBytesAvailable() == 0; }, step));
    size_t head = received.find("\r\n\r\n");
    ASSERT_NE(head, std::string::npos);
    EXPECT_NE(received.find("Content-Length: " + std::to_string(kSize) + "\r\n"), std::string::npos);
    std::string body = received.substr(head + 4);
    ASSERT_EQ(body.size(), kSize);
    EXPECT_TRUE(body.compare(0, kSize - kTail, before, 0, kSize - kTail) == 0);
    EXPECT_TRUE(body.compare(kSize - kTail, kTail, tail) == 0);
}
