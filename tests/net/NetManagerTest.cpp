// The network manager with real connections on 127.0.0.1: login, the sender and size rules
// of the message table, relays, queues and their limits, losses, and the client role.
#include "net/IdentityManager.h"
#include "net/NetManager.h"
#include "net/NetMessageTable.h"
#include "net/NetUser.h"
#include "net/RefusalAnswers.h"
#include "net/SharedAllowance.h"
#include "platform/Clock.h"
#include "platform/net/HttpServerBase.h"
#include "platform/net/NetListener.h"
#include "platform/net/SocketWatchList.h"
#include "tests/net/NetTestHelpers.h"
#include "tests/net/SourcePeer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

using namespace nettest;

namespace
{
class NetHost : public testing::Test
{
protected:
    void SetUp() override
    {
        SetLocalUserName("GM");
        ASSERT_EQ(host.StartListening(0), 0);
        port = host.ListeningPort();
        ASSERT_GT(port, 0);
    }
    void TearDown() override
    {
        for (const char* code : {"CHAT", "DIET", "LGOTQ", "DATAQ", "POLLQ"})
            CNetMessageTable::Instance().ResetHandler(code);
    }
    bool Pump(const std::function<bool()>& done, std::vector<RawPeer*> peers, int timeoutMs = kGenerousWaitMs)
    {
        return PumpUntil(done, {&host}, std::move(peers), timeoutMs);
    }
    // A raw peer logged in under the name.
    std::unique_ptr<RawPeer> Join(const std::string& name)
    {
        auto peer = std::make_unique<RawPeer>(port);
        peer->SendFrame("CONNQ", LoginPayload(name, ""));
        EXPECT_TRUE(
            Pump([&] { return peer->Count("CONNR") == 1 && host.FindUser(name.c_str()); }, {peer.get()}));
        return peer;
    }
    std::vector<std::string> UserNames() const
    {
        std::vector<std::string> names;
        for (CNetUser* user : host.LoggedInUsers())
            names.push_back(user->GetName());
        return names;
    }

    LogCapture log;
    CNetManager host{true};
    int port = 0;
};

NetHandled Accept(NetIncoming&)
{
    return NetHandled::Applied;
}

std::string Seq(int n)
{
    return std::to_string(n) + std::string(1, '\0');
}

// Logs the client in at a host spoken by a raw listener, which answers with the CONNR head
// (major, minor, result) and empty campaign fields; the login's result.
int LogInAtRawHost(CNetManager& client, CNetListener& fake, const std::string& head,
                   std::unique_ptr<CNetConnection>& accepted)
{
    client.Connect("bob", "127.0.0.1", fake.GetPort());
    int result = 0;
    Until([&] { return result != 0; },
          [&]
          {
              if (!accepted && (accepted = fake.Accept()))
              {
                  std::string reply =
                      FrameBytes("CONNR", head + std::string(4, '\0') + std::string(20, '\0'));
                  accepted->SendBytes(reply.data(), reply.size());
              }
              if (accepted)
                  accepted->Run();
              result = client.PollLogin("bob");
          });
    return result;
}
} // namespace

TEST(NetMessageTable, EveryCodeIsDeclaredOnceWithSenderAndBound)
{
    std::set<std::string> codes;
    std::set<std::string> beforeLogin;
    for (const NetMessageEntry& entry : CNetMessageTable::Instance().Entries())
    {
        std::string code = entry.code;
        ASSERT_EQ(code.size(), 5u);
        for (char c : code)
            EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << code;
        EXPECT_TRUE(codes.insert(code).second) << "declared twice: " << code;
        EXPECT_NE(entry.senders, 0u) << code;
        EXPECT_GE(entry.maxPayload, 0) << code;
        EXPECT_LE(entry.maxPayload, CNetMessage::kMaxFramePayload) << code;
        EXPECT_TRUE(entry.handler || entry.placeholder) << code;
        if (entry.senders & SentBeforeLogin)
            beforeLogin.insert(code);
        if (entry.relay != NetRelay::None)
        {
            EXPECT_TRUE(entry.senders & SentByPlayer) << "relay of a code players cannot send: " << code;
        }
    }
    EXPECT_EQ(beforeLogin, (std::set<std::string>{"CONNQ", "FILEX"}));
    // The four-letter codes take both forms; the "R" form only ever comes from the host.
    for (const char* both : {"IDEA", "CHAT", "TOKU", "IMST", "PNTR", "PNTD", "PNTC", "CHIN", "DIET"})
    {
        const NetMessageEntry* q = CNetMessageTable::Instance().Find((std::string(both) + "Q").c_str());
        const NetMessageEntry* r = CNetMessageTable::Instance().Find((std::string(both) + "R").c_str());
        ASSERT_TRUE(q && r) << both;
        EXPECT_EQ(r->senders, unsigned(SentByHost)) << both;
        EXPECT_TRUE(q->senders & SentByPlayer) << both;
    }
    // Codes only the host sends, though they end in "Q".
    for (const char* hostOnly : {"WINDQ", "WINSQ"})
        EXPECT_EQ(CNetMessageTable::Instance().Find(hostOnly)->senders, unsigned(SentByHost)) << hostOnly;
    EXPECT_FALSE(RegisterNetMessageHandler("NOPEQ", Accept));
}

TEST_F(NetHost, BeforeLoginAnythingButLoginClosesTheConnection)
{
    struct Case
    {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"chat before login", FrameBytes("CHATQ", std::string("hi\0", 3))},
        {"host-only code", FrameBytes("CHCLR", "")},
        {"unknown code", FrameBytes("ZZZZZ", "")},
        {"lowercase junk", FrameBytes("chatq", "")},
        {"frame longer than the buffer", std::string("\x00\x40\x00\x00", 4) + "CHATQ"},
        {"length from 0x80000000", std::string("\x00\x00\x00\x80", 4) + "CONNQ"},
        {"login without the name's zero", FrameBytes("CONNQ", std::string(20, 'x') + "bob")},
        {"login longer than its fields", FrameBytes("CONNQ", std::string(300, 'x'))},
        {"file request (no file server)", std::string("\xFF\xFF\xFF\xFF", 4) + "FILEXGET / HTTP/1.0\r\n\r\n"},
        {"second user of the host's name", FrameBytes("CONNQ", LoginPayload("GM", ""))},
        {"name longer than 19", FrameBytes("CONNQ", LoginPayload(std::string(20, 'n'), ""))},
        {"ready before login", FrameBytes("CON2Q", "")},
        {"control bytes", FrameBytes(std::string("A\n\x01\\Z", 5), "")},
    };
    for (const Case& c : cases)
    {
        RawPeer peer(port);
        peer.Send(c.bytes);
        EXPECT_TRUE(Pump([&] { return peer.Closed(); }, {&peer})) << c.what;
        EXPECT_TRUE(Pump([&] { return host.PendingConnectionCount() == 0; }, {&peer})) << c.what;
        EXPECT_TRUE(host.LoggedInUsers().empty()) << c.what;
    }
    EXPECT_TRUE(log.Has("before logging in; connection closed"));
    EXPECT_TRUE(log.Has("longer than 8192 bytes; connection closed"));
    // Codes are logged as their five bytes; those that cannot be printed as \xNN.
    EXPECT_TRUE(log.Has("127.0.0.1 sent CON2Q before logging in"));
    EXPECT_TRUE(log.Has("127.0.0.1 sent chatq before logging in"));
    EXPECT_TRUE(log.Has("127.0.0.1 sent A\\x0A\\x01\\x5CZ before logging in"));
}

TEST_F(NetHost, RefusedLoginStillGetsItsAnswer)
{
    auto first = Join("ann");
    RawPeer twin(port);
    twin.SendFrame("CONNQ", LoginPayload("ann", ""));
    ASSERT_TRUE(Pump([&] { return twin.Count("CONNR") == 1 && twin.Closed(); }, {&twin}));
    EXPECT_EQ(int8_t(twin.frames[0].payload[2]), -1);
    EXPECT_EQ(twin.frames[0].payload.size(), 3u);
    EXPECT_EQ(UserNames(), std::vector<std::string>{"ann"});
}

TEST_F(NetHost, PasswordTriesOnOneConnectionAreLimited)
{
    host.SetSessionPassword("secret");
    RawPeer peer(port);
    peer.SendFrame("CONNQ", LoginPayload("bob", ""));
    ASSERT_TRUE(Pump([&] { return peer.Count("CONNR") == 1; }, {&peer}));
    EXPECT_EQ(int8_t(peer.frames[0].payload[2]), -2);
    peer.SendFrame("CONNQ", LoginPayload("bob", "secret"));
    ASSERT_TRUE(Pump([&] { return peer.Count("CONNR") == 2; }, {&peer}));
    EXPECT_EQ(int8_t(peer.frames[1].payload[2]), 0);
    EXPECT_TRUE(host.FindUser("bob"));

    RawPeer guesser(port);
    for (int i = 0; i < CNetManager::kMaxPasswordAttempts; ++i)
        guesser.SendFrame("CONNQ", LoginPayload("eve", "guess" + std::to_string(i)));
    ASSERT_TRUE(Pump([&] { return guesser.Closed(); }, {&guesser}));
    EXPECT_EQ(guesser.Count("CONNR"), CNetManager::kMaxPasswordAttempts);
    EXPECT_FALSE(host.FindUser("eve"));
    EXPECT_TRUE(log.Has("Too many wrong passwords"));
}

TEST_F(NetHost, LoggedInPlayersCannotSendHostCodesOrLogInAgain)
{
    int chats = 0;
    RegisterNetMessageHandler("CHAT",
                              [&](NetIncoming&)
                              {
                                  ++chats;
                                  return NetHandled::Applied;
                              });
    auto ann = Join("ann");
    struct Case
    {
        const char* what;
        std::string code, payload;
    };
    const Case cases[] = {
        {"host's chat form", "CHATR", std::string("x\0", 2)},
        {"clear the chat", "CHCLR", ""},
        {"close a window for all", "WINDQ", std::string("a\0b\0", 4)},
        {"delete a node on clients", "DATDR", std::string("n\0", 2)},
        {"log in over itself", "CONNQ", LoginPayload("mallory", "")},
        {"node request longer than a path", "DATAQ", std::string(300, 'p')},
        {"unknown code", "QQQQQ", ""},
    };
    for (const Case& c : cases)
        ann->SendFrame(c.code, c.payload);
    ann->SendFrame("CHATQ", Seq(1));
    ASSERT_TRUE(Pump([&] { return ann->Count("CHATR") == 1; }, {ann.get()})) << "the connection still works";
    EXPECT_EQ(chats, 1);
    EXPECT_EQ(UserNames(), std::vector<std::string>{"ann"});
    EXPECT_FALSE(host.FindUser("mallory"));
    EXPECT_TRUE(log.Has("'ann' sent CHCLR, which a player may not send; dropped"));
    EXPECT_TRUE(log.Has("'ann' sent CONNQ, which a player may not send; dropped"));
    EXPECT_TRUE(log.Has("DATAQ from 'ann' is too long (300 bytes); dropped"));

    // Past the limit of refused messages the peer is let go.
    for (int i = 0; i < CNetManager::kMaxOffences; ++i)
        ann->SendFrame("CHCLR", "");
    ASSERT_TRUE(Pump([&] { return ann->Closed(); }, {ann.get()}));
    EXPECT_TRUE(host.LoggedInUsers().empty());
}

// A player whose messages each cost the host long (as strokes do on a slow machine) has its
// share of a tick; the others' messages are taken in the same tick, not after all of its own.
TEST_F(NetHost, APlayerWhoseMessagesCostLongLeavesTheOthersTheirTurn)
{
    int annsTaken = 0, annsBeforeBob = -1;
    RegisterNetMessageHandler("CHAT",
                              [&](NetIncoming& in)
                              {
                                  if (in.user->GetName() == "ann")
                                  {
                                      ++annsTaken;
                                      std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                  }
                                  else if (annsBeforeBob < 0)
                                      annsBeforeBob = annsTaken;
                                  return NetHandled::Applied;
                              });
    auto ann = Join("ann");
    auto bob = Join("bob");
    constexpr int kAnns = 100;
    for (int n = 0; n < kAnns; ++n)
        ann->SendFrame("CHATQ", Seq(n));
    bob->SendFrame("CHATQ", Seq(0));
    ASSERT_TRUE(Pump([&] { return annsTaken == kAnns && annsBeforeBob >= 0; }, {ann.get(), bob.get()}));
    EXPECT_LT(annsBeforeBob, kAnns / 2) << "bob waited for most of ann's messages";
}

TEST_F(NetHost, RelaysFollowTheTableInLoginOrder)
{
    RegisterNetMessageHandler("CHAT", Accept);
    RegisterNetMessageHandler("DIET", Accept);
    RegisterNetMessageHandler("LGOTQ", Accept);
    RegisterNetMessageHandler("POLLQ",
                              [](NetIncoming& in)
                              {
                                  in.message.ReadInt(); // reads past a short payload: the message is bad
                                  return NetHandled::Applied;
                              });
    auto a = Join("ann");
    auto b = Join("bob");
    auto c = Join("cat");
    EXPECT_EQ(UserNames(), (std::vector<std::string>{"ann", "bob", "cat"}));
    std::vector<RawPeer*> all = {a.get(), b.get(), c.get()};

    a->SendFrame("CHATQ", std::string("hello\0", 6));
    b->SendFrame("DIETQ", std::string("throw!", 6));
    c->SendFrame("LGOTQ", std::string("id-00001\0trailing", 17));
    c->SendFrame("POLLQ", "ab");
    c->SendFrame("DATAQ", std::string("n\0", 2)); // no handler yet: logged and dropped
    auto arrived = [&]
    {
        for (RawPeer* p : all)
            if (p->Count("CHATR") != 1 || p->Count("LGOTR") != 1)
                return false;
        return a->Count("DIETR") == 1 && c->Count("DIETR") == 1;
    };
    ASSERT_TRUE(Pump(arrived, all));
    Pump([] { return false; }, all, 100); // anything else would arrive now
    for (RawPeer* p : all)
    {
        EXPECT_EQ(p->frames.size(), 3u + (p == b.get() ? 0 : 1))
            << "CONNR, CHATR, LGOTR and DIETR to the others";
        for (const Frame& f : p->frames)
        {
            if (f.code == "CHATR")
            {
                EXPECT_EQ(f.payload, std::string("hello\0", 6));
            }
            if (f.code == "LGOTR")
            {
                EXPECT_EQ(f.payload, std::string("id-00001\0", 9));
            }
            EXPECT_NE(f.code, "POLLR");
            EXPECT_NE(f.code, "DATAR");
        }
    }
    EXPECT_EQ(b->Count("DIETR"), 0);
    EXPECT_TRUE(log.Has("Malformed POLLQ from 'cat'; dropped"));
    EXPECT_TRUE(log.Has("DATAQ is not handled yet; dropped"));
}

// The host lets a character's identity go when it deletes the character; the player's program
// releases it too when the deletion reaches it. That late release is nobody's offence, while a
// release of another user's identity stays refused.
TEST_F(NetHost, ReleasingAnIdentityTheHostLetGoIsNoOffence)
{
    RegisterIdentityHandlers();
    RegisterNetMessageHandler("CHAT", Accept);
    auto ann = Join("ann");
    IdentityManager().Clear();
    IdentityManager().AddIdentity("id-00002", "bob", 0);
    for (int i = 0; i < 2 * CNetManager::kMaxOffences; ++i)
        ann->SendFrame("LGOTQ", std::string("id-00001\0", 9));
    ann->SendFrame("CHATQ", Seq(1));
    ASSERT_TRUE(Pump([&] { return ann->Count("CHATR") == 1; }, {ann.get()})) << "ann is still there";
    EXPECT_EQ(ann->Count("LGOTR"), 0);
    EXPECT_FALSE(log.Has("asked to release"));

    ann->SendFrame("LGOTQ", std::string("id-00002\0", 9));
    ann->SendFrame("CHATQ", Seq(2));
    ASSERT_TRUE(Pump([&] { return ann->Count("CHATR") == 2; }, {ann.get()}));
    EXPECT_TRUE(log.Has("'ann' asked to release \"id-00002\", which is not theirs; dropped"));
    EXPECT_NE(IdentityManager().FindIdentity("id-00002"), nullptr);
    IdentityManager().Clear();
    for (const char* code : {"IDENQ", "IDENR", "IDEA", "CHIN", "LGOTR", "IDELR", "LGINR", "CHSLR", "IDLSQ", "IDLSR",
                             "BELLR"})
        CNetMessageTable::Instance().ResetHandler(code);
}

TEST_F(NetHost, ReturningUserGetsTheSameRecordAtTheEndOfTheOrder)
{
    auto a = Join("ann");
    auto b = Join("bob");
    CNetUser* annRecord = host.FindUser("ann");
    a.reset();
    ASSERT_TRUE(Pump([&] { return host.FindUser("ann") == nullptr; }, {}));
    EXPECT_EQ(annRecord->GetConnection(), nullptr);
    EXPECT_EQ(FindKnownUser("ann"), annRecord);
    auto again = Join("ann");
    EXPECT_EQ(host.FindUser("ann"), annRecord);
    EXPECT_EQ(UserNames(), (std::vector<std::string>{"bob", "ann"}));
}

TEST_F(NetHost, FramesReceivedBeforeALossAreHandledFirst)
{
    struct Order : INetSessionObserver
    {
        std::vector<std::string>* events;
        void OnUserDisconnected(CNetUser& user) override { events->push_back("gone " + user.GetName()); }
    } observer;
    std::vector<std::string> events;
    observer.events = &events;
    host.AddObserver(&observer);
    RegisterNetMessageHandler("CHAT",
                              [&](NetIncoming& in)
                              {
                                  events.push_back(in.message.ReadString());
                                  return NetHandled::Dropped;
                              });
    auto a = Join("ann");
    for (int i = 1; i <= 3; ++i)
        a->SendFrame("CHATQ", Seq(i));
    a->connection.Close(false);
    ASSERT_TRUE(Pump([&] { return host.LoggedInUsers().empty(); }, {}));
    EXPECT_EQ(events, (std::vector<std::string>{"1", "2", "3", "gone ann"}));
    host.RemoveObserver(&observer);
}

// Each silent reader stays within its own queue limit, but together they pass what all queues may
// hold: the longest queue goes first, until the rest fit; a reader that reads keeps everything.
TEST_F(NetHost, SilentReadersTogetherStayWithinWhatAllQueuesMayHold)
{
    // Past what the sockets' buffers take, bob's queue alone passes what all may hold.
    host.SetSendQueueLimit(64 << 20);
    host.SetAllQueuesLimit(6 << 20);
    auto reader = Join("ann");
    auto first = Join("bob"), second = Join("cid"), third = Join("dan");
    const std::string filler(7000, 'z');
    auto send = [&](CNetUser* to, int count)
    {
        for (int n = 0; n < count; ++n)
        {
            CNetMessage m("CHATR");
            m.WriteBytes(filler.data(), filler.size());
            host.Send(m, to);
        }
    };
    // cid's and dan's queues fill a little, bob's furthest; ann reads all the while.
    send(host.FindUser("cid"), 300);
    send(host.FindUser("dan"), 300);
    send(host.FindUser("bob"), 1800);
    send(host.FindUser("ann"), 60);
    ASSERT_TRUE(Pump([&] { return !host.FindUser("bob") && reader->Count("CHATR") == 60; }, {reader.get()}));
    EXPECT_TRUE(log.Has("'bob' is not reading its messages"));
    EXPECT_TRUE(host.FindUser("cid"));
    EXPECT_TRUE(host.FindUser("dan"));
    EXPECT_TRUE(host.FindUser("ann"));
    (void)first;
    (void)second;
    (void)third;
}

TEST_F(NetHost, AReaderThatStopsIsDroppedAtItsQueueLimitWhileOthersGetEverythingInOrder)
{
    host.SetSendQueueLimit(256 * 1024);
    auto reader = Join("ann");
    auto stopper = Join("bob");
    // Mixed sizes: small messages must not overtake big ones waiting in the queue.
    const int total = 2000;
    int sent = 0;
    auto step = [&]
    {
        for (int burst = 0; burst < 40 && sent < total; ++burst, ++sent)
        {
            CNetMessage m("CHATR");
            m.WriteStdString(std::to_string(sent));
            if (sent % 3 == 0)
                m.WriteBytes(std::string(7000, 'z').data(), 7000);
            host.SendToAll(m);
        }
        host.Pump();
        reader->Step(); // bob never reads
    };
    ASSERT_TRUE(Until([&] { return sent == total && reader->Count("CHATR") == total; }, step, 30000));
    EXPECT_EQ(host.FindUser("bob"), nullptr);
    EXPECT_TRUE(log.Has("'bob' is not reading its messages"));
    EXPECT_EQ(UserNames(), std::vector<std::string>{"ann"});
    int expect = 0;
    for (const Frame& f : reader->frames)
        if (f.code == "CHATR")
        {
            EXPECT_EQ(std::string(f.payload.c_str()), std::to_string(expect++));
        }
}

// What a feed holds goes at the pace its reader reads: far more than the queue may hold reaches a
// reader that reads only now and then at first, whole and in order, and the reader stays.
TEST_F(NetHost, AFeedGoesAtThePaceItsReaderReadsHoweverMuchItHolds)
{
    host.SetSendQueueLimit(256 * 1024);
    auto ann = Join("ann");
    CNetUser* user = host.FindUser("ann");
    const std::string filler(7000, 'z');
    const int parts = 4000; // 28 MB: past the queue's limit and what the sockets take many times
    int fed = 0;
    ASSERT_TRUE(host.StartFeed(user->GetConnection(),
                               [&]
                               {
                                   CNetMessage m("CHATR");
                                   m.WriteStdString(std::to_string(fed++));
                                   m.WriteBytes(filler.data(), int(filler.size()));
                                   host.Send(m, user);
                                   return fed < parts;
                               }));
    for (int pump = 0; pump < 400; ++pump)
    {
        host.Pump();
        if (pump % 40 == 39)
            ann->Step();
    }
    ASSERT_TRUE(Pump([&] { return ann->Count("CHATR") == parts || !host.FindUser("ann"); }, {ann.get()}));
    EXPECT_EQ(ann->Count("CHATR"), parts);
    EXPECT_FALSE(host.IsFeeding(user));
    EXPECT_FALSE(log.Has("not reading"));
    EXPECT_EQ(UserNames(), std::vector<std::string>{"ann"});
    int expect = 0;
    for (const Frame& f : ann->frames)
        if (f.code == "CHATR")
        {
            ASSERT_EQ(std::string(f.payload.c_str()), std::to_string(expect++));
        }
}

// A feed ends with its connection: a player who leaves half-way leaves nothing behind, and its
// next login under the same name gets nothing of the last one's.
TEST_F(NetHost, AFeedEndsWithItsConnection)
{
    auto bob = Join("bob");
    CNetUser* user = host.FindUser("bob");
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> feedLives = held;
    int calls = 0;
    auto endless = [held, &calls, user, this]
    {
        ++calls;
        CNetMessage m("CHATR");
        m.WriteBytes(std::string(7000, 'z').data(), 7000);
        host.Send(m, user);
        return true;
    };
    ASSERT_TRUE(host.StartFeed(user->GetConnection(), std::move(endless)));
    // A second feed waits for the first: never, here.
    bool secondRan = false;
    ASSERT_TRUE(
        host.StartFeed(user->GetConnection(), [held, &secondRan] { return secondRan = true, false; }));
    held.reset();
    ASSERT_TRUE(Pump([&] { return calls > 100; }, {}));
    // Bob never read, and leaves.
    bob->connection.Close(false);
    ASSERT_TRUE(Pump([&] { return !host.FindUser("bob") && feedLives.expired(); }, {}));
    const int callsWhenGone = calls;

    auto again = Join("bob");
    EXPECT_FALSE(host.IsFeeding(host.FindUser("bob")));
    for (int pump = 0; pump < 50; ++pump)
    {
        host.Pump();
        again->Step();
    }
    EXPECT_EQ(calls, callsWhenGone);
    EXPECT_FALSE(secondRan);
    EXPECT_EQ(again->Count("CHATR"), 0);
}

// A connection's feeds go one after the other, in the order they were started. One started now
// first sends at once what it can, ahead of those (a small one whole: its reader has it without
// another pump), and waits its turn behind them for the rest.
TEST_F(NetHost, FeedsOfAConnectionGoInTurnAndOneStartedNowSendsItsFirstPartsAtOnce)
{
    host.SetSendQueueLimit(256 * 1024);
    auto ann = Join("ann");
    CNetUser* user = host.FindUser("ann");
    const std::string filler(7000, 'z');
    auto parts = [&](char mark, int count)
    {
        return [this, user, mark, count, &filler, sent = 0]() mutable
        {
            CNetMessage m("CHATR");
            m.WriteStdString(std::string(1, mark) + std::to_string(sent));
            m.WriteBytes(filler.data(), int(filler.size()));
            host.Send(m, user);
            return ++sent < count;
        };
    };
    // Far more than a pump sends at once, then a second one behind it.
    ASSERT_TRUE(host.StartFeed(user->GetConnection(), parts('a', 400)));
    ASSERT_TRUE(host.StartFeed(user->GetConnection(), parts('b', 3)));
    // Then, with both waiting, a small one now and a bigger one now: the small one whole at once,
    // the bigger one's first kFeedAtOnceBytes, before the host pumps again.
    ASSERT_TRUE(host.StartFeed(user->GetConnection(), parts('s', 2), true));
    const int atOnce = int(CNetManager::kFeedAtOnceBytes / filler.size()) + 1;
    ASSERT_TRUE(host.StartFeed(user->GetConnection(), parts('n', atOnce + 20), true));
    std::string early;
    EXPECT_TRUE(Until([&] { return ann->Count("CHATR") == 2 + atOnce; }, [&] { ann->Step(); }));
    for (const Frame& f : ann->frames)
        if (f.code == "CHATR")
            early += f.payload.substr(0, 1);
    EXPECT_EQ(early, "ss" + std::string(size_t(atOnce), 'n'));

    ASSERT_TRUE(Pump([&] { return !host.IsFeeding(user); }, {ann.get()}));
    ASSERT_TRUE(Pump([&] { return ann->Count("CHATR") == 2 + 400 + 3 + atOnce + 20; }, {ann.get()}));
    std::string order;
    for (const Frame& f : ann->frames)
        if (f.code == "CHATR")
            order += f.payload.c_str();
    std::string want = "s0s1";
    for (int n = 0; n < atOnce; ++n)
        want += "n" + std::to_string(n);
    for (int n = 0; n < 400; ++n)
        want += "a" + std::to_string(n);
    for (int n = 0; n < 3; ++n)
        want += "b" + std::to_string(n);
    for (int n = atOnce; n < atOnce + 20; ++n)
        want += "n" + std::to_string(n);
    EXPECT_EQ(order, want);
    EXPECT_FALSE(log.Has("not reading"));
}

// A peer that stops reading while it is fed holds no more than the feed's share of its queue, and
// is still let go once what else it is sent passes the queue's limit.
TEST_F(NetHost, AReaderThatStopsWhileFedHoldsLittleAndIsStillLetGoAtItsLimit)
{
    auto cid = Join("cid");
    CNetUser* user = host.FindUser("cid");
    int calls = 0;
    const std::string filler(7000, 'z');
    ASSERT_TRUE(host.StartFeed(user->GetConnection(),
                               [&]
                               {
                                   ++calls;
                                   CNetMessage m("CHATR");
                                   m.WriteBytes(filler.data(), int(filler.size()));
                                   host.Send(m, user);
                                   return true;
                               }));
    // The sockets fill, then the queue to the feed's share.
    ASSERT_TRUE(Pump([&] { return host.QueuedBytes(user) > 0; }, {}));
    for (int pump = 0; pump < 100; ++pump)
        host.Pump();
    const size_t share = CNetManager::kDefaultSendQueueLimit / CNetManager::kFeedRoomDivisor;
    EXPECT_LE(host.QueuedBytes(user), share + filler.size() + 64);
    EXPECT_EQ(host.FindUser("cid"), user);

    for (int line = 0; line < 2000 && host.FindUser("cid"); ++line)
    {
        CNetMessage m("CHATR");
        m.WriteBytes(filler.data(), int(filler.size()));
        host.Send(m, user);
        host.Pump();
    }
    EXPECT_EQ(host.FindUser("cid"), nullptr);
    EXPECT_TRUE(log.Has("'cid' is not reading its messages"));
    (void)cid;
}

// Feeds take turns within what one pump sends: a player joining with much does not keep the
// host's thread from another joining at the same time.
TEST_F(NetHost, FeedsTakeTurns)
{
    auto ann = Join("ann");
    auto bob = Join("bob");
    std::string order;
    auto feed = [&](const char* name, char mark)
    {
        CNetUser* user = host.FindUser(name);
        return [&order, user, mark, sent = 0, this]() mutable
        {
            order += mark;
            CNetMessage m("CHATR");
            m.WriteBytes(std::string(8000, mark).data(), 8000);
            host.Send(m, user);
            return ++sent < 1000;
        };
    };
    ASSERT_TRUE(host.StartFeed(host.FindUser("ann")->GetConnection(), feed("ann", 'a')));
    ASSERT_TRUE(host.StartFeed(host.FindUser("bob")->GetConnection(), feed("bob", 'b')));
    ASSERT_TRUE(Pump([&] { return ann->Count("CHATR") == 1000 && bob->Count("CHATR") == 1000; },
                     {ann.get(), bob.get()}));
    const std::string first = order.substr(0, 20);
    EXPECT_EQ(std::count(first.begin(), first.end(), 'a'), 10) << first;
    EXPECT_EQ(std::count(first.begin(), first.end(), 'b'), 10) << first;
}

// A frame goes out when it is sent, not at the sender's next pump: a chat line then waits only for
// the pumps of those who read it. Frames behind one the socket could not take keep their order
// (the test above).
TEST_F(NetHost, AFrameGoesOutWhenSentNotAtTheHostsNextPump)
{
    auto ann = Join("ann");
    CNetMessage line("CHATR");
    line.WriteStdString("hello");
    host.SendToAll(line);
    // Only the reader moves: the host does not pump again.
    EXPECT_TRUE(Until([&] { return ann->Count("CHATR") == 1; }, [&] { ann->Step(); }));
}

// The main loop waits on the sockets the host's pump serves: a wait ends when a player
// connects or writes, and once the pump has taken that in the next wait is quiet.
TEST_F(NetHost, AWaitOnTheHostsSocketsEndsWhenAPlayerConnectsOrWritesAndThePumpQuietsIt)
{
    auto quiet = [&]
    {
        CSocketWatchList watches;
        host.Watch(watches);
        return watches.Wait(0) == 0;
    };
    auto woken = [&]
    {
        CSocketWatchList watches;
        host.Watch(watches);
        return watches.Wait(kGenerousWaitMs) > 0;
    };
    auto ann = Join("ann");
    EXPECT_TRUE(quiet()) << "nothing was sent since the login";
    ann->SendFrame("CHATQ", std::string("\0\0\0\0", 4));
    EXPECT_TRUE(woken()) << "a player's frame did not end the wait";
    host.Pump();
    EXPECT_TRUE(quiet());
    RawPeer bob(port);
    EXPECT_TRUE(Until([&] { return bob.connection.GetState() == CNetConnection::StateConnected; }, [&] { bob.Step(); }));
    EXPECT_TRUE(woken()) << "a new connection did not end the wait";
    host.Pump();
    EXPECT_EQ(host.PendingConnectionCount(), 1u);
    EXPECT_TRUE(quiet());
    bob.SendFrame("CONNQ", LoginPayload("bob", ""));
    EXPECT_TRUE(woken()) << "a login did not end the wait";
}

TEST_F(NetHost, OneAddressCannotFillThePendingTableAndIdlePeersTimeOut)
{
    qv::CFakeClock clock;
    clock.Set(1000000);
    qv::SetClock(&clock);
    std::vector<std::unique_ptr<RawPeer>> idle;
    std::vector<RawPeer*> peers;
    for (size_t i = 0; i < CNetManager::kMaxPendingPerAddress + 4; ++i)
    {
        idle.push_back(std::make_unique<RawPeer>(port));
        peers.push_back(idle.back().get());
    }
    auto closed = [&]
    {
        int n = 0;
        for (RawPeer* p : peers)
            n += p->Closed();
        return n;
    };
    EXPECT_TRUE(Pump([&] { return closed() == 4; }, peers));
    EXPECT_EQ(host.PendingConnectionCount(), CNetManager::kMaxPendingPerAddress);
    EXPECT_TRUE(log.Has("Too many connections waiting to log in"));
    // Once the idle ones are gone the same address can log in again.
    clock.Advance(CNetManager::kPendingTimeoutMs);
    EXPECT_TRUE(Pump([&] { return closed() == int(peers.size()); }, peers));
    EXPECT_EQ(host.PendingConnectionCount(), 0u);
    EXPECT_TRUE(log.Has("did not log in in time"));
    auto ann = Join("ann");
    qv::SetClock(nullptr);
}

TEST_F(NetHost, APasswordTypedLongAfterConnectingIsStillAccepted)
{
    qv::CFakeClock clock;
    clock.Set(1000000);
    qv::SetClock(&clock);
    host.SetSessionPassword("secret");
    RawPeer player(port);
    ASSERT_TRUE(Pump([&] { return host.PendingConnectionCount() == 1; }, {&player}));
    clock.Advance(20000);
    player.SendFrame("CONNQ", LoginPayload("bob", ""));
    ASSERT_TRUE(Pump([&] { return player.Count("CONNR") == 1; }, {&player}));
    EXPECT_EQ(int8_t(player.frames[0].payload[2]), -2);
    // The person behind it takes 45 s to type the password.
    clock.Advance(45000);
    Pump([] { return false; }, {&player}, 50);
    ASSERT_FALSE(player.Closed());
    player.SendFrame("CONNQ", LoginPayload("bob", "secret"));
    ASSERT_TRUE(Pump([&] { return player.Count("CONNR") == 2; }, {&player}));
    EXPECT_EQ(int8_t(player.frames[1].payload[2]), 0);
    EXPECT_TRUE(host.FindUser("bob"));

    // One who never answers the question is let go in the end.
    RawPeer silent(port);
    silent.SendFrame("CONNQ", LoginPayload("eve", ""));
    ASSERT_TRUE(Pump([&] { return silent.Count("CONNR") == 1; }, {&silent}));
    clock.Advance(CNetManager::kPasswordWaitMs);
    EXPECT_TRUE(Pump([&] { return silent.Closed(); }, {&silent}));
    qv::SetClock(nullptr);
}

TEST(NetManager, APortInUseIsReportedAsANetworkError)
{
    LogCapture log;
    CNetListener holder(0, 0x7F000001);
    ASSERT_TRUE(holder.IsListening());
    CNetManager host(true);
    EXPECT_EQ(host.StartListening(holder.GetPort()), -1);
    EXPECT_EQ(host.ListeningPort(), 0);
    EXPECT_TRUE(log.Has("Network Error: Could not listen on port " + std::to_string(holder.GetPort())));
    host.Pump(); // runs without a listener
}

TEST(NetManager, SendsWithoutAConnectionOrUsers)
{
    CNetManager client(false);
    CNetMessage m("CHATQ");
    EXPECT_EQ(client.SendToHost(m), -1);
    EXPECT_EQ(client.Send(m, static_cast<CNetConnection*>(nullptr)), -1);
    EXPECT_EQ(client.Send(m, static_cast<CNetUser*>(nullptr)), -1);
    CNetManager host(true);
    EXPECT_EQ(host.SendToAll(m), 0);
    CNetUser stranger("x");
    EXPECT_EQ(host.Send(m, &stranger), -1);
}

TEST(NetManager, ClientLogsInExchangesAndHearsOfTheLossOnce)
{
    LogCapture log;
    SetLocalUserName("GM");
    auto host = std::make_unique<CNetManager>(true);
    ASSERT_EQ(host->StartListening(0), 0);
    CNetManager client(false);
    int lost = 0;
    client.SetHostLostHandler([&] { ++lost; });
    std::vector<std::string> atClient, atHost;
    RegisterNetMessageHandler("CHAT",
                              [&](NetIncoming& in)
                              {
                                  (in.manager.IsHost() ? atHost : atClient)
                                      .push_back(std::string(in.message.GetCode(), 5) + ":" +
                                                 in.message.ReadString());
                                  return NetHandled::Applied;
                              });

    client.Connect("bob", "localhost", host->ListeningPort());
    int result = 0;
    ASSERT_TRUE(Until([&] { return result != 0; },
                      [&]
                      {
                          host->Pump();
                          result = client.PollLogin("bob");
                      }));
    EXPECT_EQ(result, 1);

    CNetMessage chat("CHATQ");
    chat.WriteString("from bob");
    EXPECT_EQ(client.SendToHost(chat), 0);
    CNetMessage wrongWay("DATDQ");
    wrongWay.WriteString("n");
    host->SendToAll(wrongWay);
    ASSERT_TRUE(PumpUntil([&] { return atClient.size() == 1; }, {host.get(), &client}));
    EXPECT_EQ(atHost, std::vector<std::string>{"CHATQ:from bob"});
    EXPECT_EQ(atClient, std::vector<std::string>{"CHATR:from bob"});
    EXPECT_TRUE(PumpUntil([&] { return log.Has("The host sent DATDQ"); }, {host.get(), &client}));

    host.reset();
    ASSERT_TRUE(PumpUntil([&] { return lost == 1; }, {&client}));
    PumpUntil([] { return false; }, {&client}, {}, 50);
    EXPECT_EQ(lost, 1);
    EXPECT_FALSE(client.HasHostConnection());
    CNetMessageTable::Instance().ResetHandler("CHAT");
}

TEST(NetManager, ClientLoginRefusalsAndVersionMismatch)
{
    SetLocalUserName("GM");
    qvtest::ScopedMessageBoxes boxes;
    // A host of another version, spoken by a raw listener.
    CNetListener fake(0, 0x7F000001);
    CNetManager client(false);
    std::unique_ptr<CNetConnection> accepted;
    EXPECT_EQ(LogInAtRawHost(client, fake, std::string("\x03\x01\x00", 3), accepted), -2);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Application version error");
    EXPECT_EQ(boxes.Boxes()[0].text,
              "The host is running version 3.01 of the software.\nThe local version is "
              "2.02.\nPlease update to the latest version.");

    // Nobody listening: the login ends with -2.
    accepted.reset();
    const int freePort = qvtest::FreeListeningPort();
    client.Connect("bob", "127.0.0.1", freePort);
    int result = 0;
    ASSERT_TRUE(Until([&] { return result != 0; }, [&] { result = client.PollLogin("bob"); }));
    EXPECT_EQ(result, -2);
}

TEST(NetManager, AClientsFrameGoesOutWhenSentNotAtItsNextPump)
{
    CNetListener fake(0, 0x7F000001);
    CNetManager client(false);
    std::unique_ptr<CNetConnection> host;
    ASSERT_EQ(LogInAtRawHost(client, fake, std::string("\x02\x02\x00", 3), host), 1);
    CNetMessage line("CHATQ");
    line.WriteStdString("hello");
    client.SendToHost(line);
    // Only the host's end reads: the client does not pump again.
    std::string received;
    EXPECT_TRUE(Until([&] { return received.find("CHATQhello") != std::string::npos; },
                      [&]
                      {
                          host->Run();
                          char buffer[4096];
                          size_t got;
                          while ((got = host->RecvBytes(buffer, sizeof buffer)) > 0)
                              received.append(buffer, got);
                      }));
}

TEST(NetManager, AFrameFromTheHostLongerThanTheBufferIsTheLossOfTheHost)
{
    LogCapture log;
    CNetListener fake(0, 0x7F000001);
    CNetManager client(false);
    int lost = 0;
    client.SetHostLostHandler([&] { ++lost; });
    std::unique_ptr<CNetConnection> host;
    ASSERT_EQ(LogInAtRawHost(client, fake, std::string("\x02\x02\x00", 3), host), 1);
    // A header announcing more than a connection can ever buffer.
    std::string tooLong = std::string("\x00\x40\x00\x00", 4) + "CHATR";
    host->SendBytes(tooLong.data(), tooLong.size());
    ASSERT_TRUE(Until([&] { return lost == 1; },
                      [&]
                      {
                          host->Run();
                          client.Pump();
                      }));
    EXPECT_FALSE(client.HasHostConnection());
    EXPECT_TRUE(log.Has("The host sent a frame longer than 8192 bytes"));
    client.Pump();
    EXPECT_EQ(lost, 1);
}

TEST_F(NetHost, AFloodOfRefusedConnectionsLogsAFewLinesAndACount)
{
    qv::CFakeClock clock;
    clock.Set(5000000);
    qv::SetClock(&clock);
    auto refuseOne = [&]
    {
        RawPeer peer(port);
        peer.SendFrame("CHATQ", std::string("x\0", 2));
        EXPECT_TRUE(Pump([&] { return peer.Closed(); }, {&peer}));
    };
    for (int i = 0; i < 30; ++i)
        refuseOne();
    auto count = [&]
    {
        int n = 0;
        for (const std::string& line : log.lines)
            n += line.find("before logging in") != std::string::npos;
        return n;
    };
    EXPECT_EQ(count(), 20);
    clock.Advance(10000);
    refuseOne();
    EXPECT_EQ(count(), 21);
    EXPECT_TRUE(log.Has("(and 10 more refusals not shown)"));
    qv::SetClock(nullptr);
}

// A player told of more refusals than its lines allow leaves and comes back: the new connection
// hears nothing of the old one's, and the next line it reads is its own, with no count of others.
TEST_F(NetHost, ANewConnectionIsNotToldWhatTheOldOneWasNot)
{
    qv::CFakeClock clock;
    clock.Set(7000000);
    qv::SetClock(&clock);
    CRefusalAnswers& answers = CRefusalAnswers::Instance();
    answers.Clear();
    auto lines = [](const RawPeer& peer)
    {
        std::vector<std::string> texts;
        for (const Frame& frame : peer.frames)
            if (frame.code == "CHATR")
            {
                std::vector<std::string> fields;
                std::stringstream payload(frame.payload);
                for (std::string field; std::getline(payload, field, '\0');)
                    fields.push_back(field);
                texts.push_back(fields.size() > 2 ? fields[2] : std::string());
            }
        return texts;
    };
    auto ann = Join("ann");
    CNetUser* record = host.FindUser("ann");
    auto refuse = [&](const std::string& told)
    { answers.Report(record, LogNetwork, {"refused a change from ann", told, "", {}}); };
    for (int n = 1; n <= CRefusalAnswers::kLinesAtOnce + 2; ++n)
        refuse("Not taken " + std::to_string(n));
    ASSERT_TRUE(Pump([&] { return int(lines(*ann).size()) == CRefusalAnswers::kLinesAtOnce; }, {ann.get()}));
    ann.reset();
    ASSERT_TRUE(Pump([&] { return host.FindUser("ann") == nullptr; }, {}));

    auto again = Join("ann");
    ASSERT_EQ(host.FindUser("ann"), record);
    clock.Advance(CRefusalAnswers::kLineEveryMs);
    host.Pump();
    refuse("Not taken after coming back");
    ASSERT_TRUE(Pump([&] { return !lines(*again).empty(); }, {again.get()}));
    EXPECT_EQ(lines(*again), std::vector<std::string>{"Not taken after coming back"});
    answers.Clear();
    qv::SetClock(nullptr);
}

TEST_F(NetHost, MessagesThatCannotBeFramedAreNotSent)
{
    auto ann = Join("ann");
    CNetMessage tooLong("CHATR");
    tooLong.WriteBytes(std::string(CNetMessage::kMaxFramePayload + 1, 'x').data(),
                       CNetMessage::kMaxFramePayload + 1);
    CNetMessage overfilled("CHATR");
    overfilled.WriteBytes(std::string(CNetMessage::kPayloadSize - 2, 'y').data(),
                          CNetMessage::kPayloadSize - 2);
    overfilled.WriteInt(1); // does not fit: the message is bad
    CNetUser* user = host.FindUser("ann");
    EXPECT_EQ(host.Send(tooLong, user), -1);
    EXPECT_EQ(host.Send(overfilled, user), -1);
    CNetMessage fine("CHATR");
    fine.WriteString("ok");
    EXPECT_EQ(host.Send(fine, user), 0);
    ASSERT_TRUE(Pump([&] { return ann->Count("CHATR") == 1; }, {ann.get()}));
    EXPECT_EQ(ann->frames.back().payload, std::string("ok\0", 3));
    EXPECT_FALSE(ann->Closed());
}

namespace
{
// Peers from chosen addresses, pumped with the host.
class NetHostFromAddresses : public NetHost
{
protected:
    using Holders = std::vector<std::pair<std::string, std::vector<SourcePeer*>>>;

    void TearDown() override
    {
        qv::SetClock(nullptr);
        NetHost::TearDown();
    }
    bool PumpAll(const std::function<bool()>& done)
    {
        return Until(done,
                     [&]
                     {
                         host.Pump();
                         for (auto& peer : peers)
                             peer->Step();
                     });
    }
    SourcePeer* Open(const std::string& source)
    {
        clock.Advance(1); // each a little younger than the one before
        peers.push_back(std::make_unique<SourcePeer>(source, port));
        return peers.back().get();
    }
    // A player logged in under the name from the address; nullptr when the host refused.
    SourcePeer* JoinFrom(const std::string& name, const std::string& source, const std::string& password = "")
    {
        SourcePeer* peer = Open(source);
        peer->SendFrame("CONNQ", LoginPayload(name, password));
        EXPECT_TRUE(PumpAll([&] { return peer->Count("CONNR") == 1 || peer->Closed(); })) << name;
        return peer->Count("CONNR") == 1 && peer->frames[0].payload[2] == 0 && host.FindUser(name.c_str()) ? peer
                                                                                                             : nullptr;
    }
    // Opens a connection from each address that has fewer open than it should hold, each
    // sending the bytes: an attacker that comes back as soon as the host lets one go.
    void Refill(Holders& held, size_t each, const std::string& bytes)
    {
        for (auto& [source, open] : held)
        {
            std::erase_if(open, [](SourcePeer* peer) { return peer->Closed(); });
            while (open.size() < each)
            {
                open.push_back(Open(source));
                open.back()->Send(bytes);
            }
        }
    }
    // Refills and pumps, round after round, until every connection open is taken in by the
    // host (taken() counts them) and a round takes in no more.
    void Hold(Holders& held, size_t each, const std::string& bytes, const std::function<size_t()>& taken)
    {
        for (size_t before = SIZE_MAX, round = 0; taken() != before && round < 20; ++round)
        {
            before = taken();
            Refill(held, each, bytes);
            ASSERT_TRUE(PumpAll(
                [&]
                {
                    size_t open = 0;
                    for (const auto& [source, peers] : held)
                        for (SourcePeer* peer : peers)
                            open += !peer->Closed();
                    return taken() == open;
                }));
        }
    }

    qv::CFakeClock clock;
    std::vector<std::unique_ptr<SourcePeer>> peers;
};
} // namespace

// Eight addresses send half a login on eight connections each, and send again whenever the
// host lets one go: the table of those waiting to log in is full, yet thirty players from other
// addresses log in, and a person who takes minutes over the password is not pushed out.
TEST_F(NetHostFromAddresses, HalfSentLoginsMakeWayForNewAddressesButNotForAPersonTypingThePassword)
{
    clock.Set(1000000);
    qv::SetClock(&clock);
    host.SetSessionPassword("secret");
    SourcePeer* typist = Open("127.0.0.60");
    typist->SendFrame("CONNQ", LoginPayload("typist", ""));
    ASSERT_TRUE(PumpAll([&] { return typist->Count("CONNR") == 1; }));

    const std::string halfLogin = FrameBytes("CONNQ", LoginPayload("flood", "")).substr(0, 20);
    Holders flood;
    for (int a = 2; a < 10; ++a)
        flood.push_back({"127.0.0." + std::to_string(a), {}});
    auto flooding = [&] { return host.PendingConnectionCount() - !typist->Closed(); };
    ASSERT_NO_FATAL_FAILURE(Hold(flood, CNetManager::kMaxPendingPerAddress, halfLogin, flooding));
    ASSERT_EQ(host.PendingConnectionCount(), CNetManager::kMaxPendingConnections);

    int loggedIn = 0;
    for (int n = 0; n < 30; ++n)
    {
        std::string name = "p" + std::to_string(n);
        loggedIn += JoinFrom(name, "127.0.1." + std::to_string(n + 1), "secret") != nullptr;
        ASSERT_NO_FATAL_FAILURE(Hold(flood, CNetManager::kMaxPendingPerAddress, halfLogin, flooding));
        EXPECT_EQ(host.PendingConnectionCount(), CNetManager::kMaxPendingConnections);
        ASSERT_FALSE(typist->Closed());
    }
    EXPECT_EQ(loggedIn, 30);
    EXPECT_TRUE(log.Has("made way for a new connection"));

    // Minutes later the password arrives on the same connection.
    clock.Advance(CNetManager::kPasswordWaitMs / 2);
    ASSERT_FALSE(typist->Closed());
    typist->SendFrame("CONNQ", LoginPayload("typist", "secret"));
    ASSERT_TRUE(PumpAll([&] { return typist->Count("CONNR") == 2 || typist->Closed(); }));
    EXPECT_EQ(typist->Count("CONNR"), 2);
    EXPECT_TRUE(host.FindUser("typist"));
}

// A dozen friends behind one router join together: all asked for the password at once, all
// logged in, each fetching its files on two connections, each line reaching every one of them.
// Past the names one address may have the login is closed unanswered with a line naming the
// address; a name that leaves makes room again; an address that logs in again and again is
// paced in its own words.
TEST_F(NetHostFromAddresses, ADozenPlayersFromOneAddressLogInTogetherAndChat)
{
    clock.Set(1000000);
    qv::SetClock(&clock);
    host.SetSessionPassword("secret");
    RegisterNetMessageHandler("CHAT", Accept);
    const std::string club = "127.0.0.2";
    std::vector<SourcePeer*> players;
    for (int n = 0; n < 12; ++n)
    {
        players.push_back(Open(club));
        players.back()->SendFrame("CONNQ", LoginPayload("club" + std::to_string(n), ""));
    }
    auto answered = [&](int count)
    {
        return std::all_of(players.begin(), players.end(),
                           [&](SourcePeer* peer) { return peer->Count("CONNR") == count || peer->Closed(); });
    };
    ASSERT_TRUE(PumpAll([&] { return answered(1); }));
    for (int n = 0; n < 12; ++n)
    {
        ASSERT_FALSE(players[n]->Closed()) << n;
        EXPECT_EQ(int8_t(players[n]->frames[0].payload[2]), LoginPasswordRefused) << n;
        players[n]->SendFrame("CONNQ", LoginPayload("club" + std::to_string(n), "secret"));
    }
    ASSERT_TRUE(PumpAll([&] { return answered(2); }));
    for (int n = 0; n < 12; ++n)
    {
        ASSERT_EQ(players[n]->Count("CONNR"), 2) << n;
        EXPECT_EQ(int8_t(players[n]->frames[1].payload[2]), LoginWaiting) << n;
    }
    ASSERT_EQ(host.LoggedInUsers().size(), 12u);

    const std::string fetch = std::string("\xFF\xFF\xFF\xFF", 4) + "FILEXGET /ruleset/base.xml HTTP/1.0\r\n";
    std::vector<SourcePeer*> fetches;
    for (int n = 0; n < 12; ++n)
    {
        for (int link = 0; link < 2; ++link)
        {
            fetches.push_back(Open(club));
            fetches.back()->Send(fetch);
        }
        ASSERT_TRUE(PumpAll(
            [&] { return host.FileServerConnectionCount() == fetches.size() || fetches.back()->Closed(); }));
    }
    EXPECT_EQ(host.FileServerConnectionCount(), 24u);
    EXPECT_TRUE(
        std::none_of(fetches.begin(), fetches.end(), [](SourcePeer* peer) { return peer->Closed(); }));

    for (int n = 0; n < 12; ++n)
        players[n]->SendFrame("CHATQ", Seq(n));
    EXPECT_TRUE(PumpAll(
        [&]
        {
            return std::all_of(players.begin(), players.end(),
                               [](SourcePeer* peer) { return peer->Count("CHATR") == 12; });
        }));

    // The address fills up to its names; one more is refused for its address, not for its pace.
    for (size_t n = 12; n < CNetManager::kUsersPerAddress; ++n)
        players.push_back(JoinFrom("club" + std::to_string(n), club, "secret"));
    ASSERT_EQ(std::count(players.begin(), players.end(), nullptr), 0);
    EXPECT_EQ(JoinFrom("onemore", club, "secret"), nullptr);
    EXPECT_TRUE(log.Has(
        "Refused the login of 'onemore' from 127.0.0.2: " + std::to_string(CNetManager::kUsersPerAddress) +
        " players are logged in from that address, as many as one address may have; connection closed"));
    EXPECT_FALSE(log.Has("Too many logins"));
    EXPECT_TRUE(JoinFrom("elsewhere", "127.0.0.3", "secret"));

    // A name leaves: once the host has seen it go its place is free, but the address logged in
    // all its names just now, and its pace takes the next login a little later.
    std::erase_if(peers, [&](const auto& peer) { return peer.get() == players[0]; });
    ASSERT_TRUE(PumpAll([&] { return !host.FindUser("club0"); }));
    EXPECT_EQ(JoinFrom("later", club, "secret"), nullptr);
    EXPECT_TRUE(log.Has("Too many logins from 127.0.0.2; connection closed"));
    clock.Advance(60000 / CNetManager::kLoginsPerMinute);
    EXPECT_TRUE(JoinFrom("later", club, "secret"));
}

// An address's file connections are a few for each of its names, up to what one address may
// hold however many names it logs in: sixteen names take no more places than eight.
TEST_F(NetHostFromAddresses, AnAddressHoldsItsFilePlacesWhateverItsNames)
{
    clock.Set(1000000);
    qv::SetClock(&clock);
    host.SetFileGate([](const std::string& path, const auto&) { return path == "ruleset/none.xml"; });
    const std::string held = std::string("\xFF\xFF\xFF\xFF", 4) + "FILEXGET /ruleset/none.xml HTTP/1.0\r\n";
    auto serving = [&] { return host.FileServerConnectionCount(); };
    struct Case
    {
        std::string source;
        size_t names;
        size_t places;
    };
    const Case cases[] = {
        {"127.0.0.2", 1, CNetManager::kFileConnectionsPerUser},
        {"127.0.0.3", 8, CNetManager::kFileConnectionsPerAddress},
        {"127.0.0.4", 16, CNetManager::kFileConnectionsPerAddress},
    };
    for (const Case& c : cases)
    {
        for (size_t n = 0; n < c.names; ++n)
            ASSERT_TRUE(JoinFrom(c.source + "n" + std::to_string(n), c.source));
        Holders holders = {{c.source, {}}};
        ASSERT_NO_FATAL_FAILURE(Hold(holders, CHttpServerBase::kMaxConnections, held, serving));
        EXPECT_EQ(host.FileServerConnectionCount(), c.places) << c.names << " names";
        peers.clear();
        ASSERT_TRUE(
            PumpAll([&] { return host.FileServerConnectionCount() == 0 && host.LoggedInUsers().empty(); }));
    }
}

// The file server's connections are shared by address, a few for each of its players: eight
// names on one address hold eight names' worth; when others ask, the address holding the most
// makes way, and when four addresses fill the server, a player from an address that holds none
// is still served, file after file.
TEST_F(NetHostFromAddresses, FileConnectionsAreSharedByAddressAndAFullServerMakesWay)
{
    clock.Set(1000000);
    qv::SetClock(&clock);
    host.SetFileGate([](const std::string& path, const auto&) { return path == "ruleset/none.xml"; });
    const std::string held = std::string("\xFF\xFF\xFF\xFF", 4) + "FILEXGET /ruleset/none.xml HTTP/1.0\r\n";
    const size_t perAddress = size_t(kNamesPerAddress) * CNetManager::kFileConnectionsPerUser;

    Holders holders = {{"127.0.0.2", {}}};
    for (size_t n = 0; n < 8; ++n)
        ASSERT_TRUE(JoinFrom("many" + std::to_string(n), "127.0.0.2"));
    auto serving = [&] { return host.FileServerConnectionCount(); };
    ASSERT_NO_FATAL_FAILURE(Hold(holders, CHttpServerBase::kMaxConnections, held, serving));
    EXPECT_EQ(host.FileServerConnectionCount(), 8 * CNetManager::kFileConnectionsPerUser);

    for (int a = 3; a < 6; ++a)
    {
        std::string source = "127.0.0." + std::to_string(a);
        for (int n = 0; n < int(kNamesPerAddress); ++n)
            ASSERT_TRUE(JoinFrom("from" + std::to_string(a) + "n" + std::to_string(n), source));
        holders.push_back({source, {}});
    }
    ASSERT_NO_FATAL_FAILURE(Hold(holders, perAddress, held, serving));
    ASSERT_EQ(host.FileServerConnectionCount(), CHttpServerBase::kMaxConnections);

    ASSERT_TRUE(JoinFrom("ann", "127.0.0.1"));
    int answered = 0;
    for (int n = 0; n < 30; ++n)
    {
        SourcePeer* fetch = Open("127.0.0.1");
        fetch->Send(held + "\r\n");
        EXPECT_TRUE(PumpAll([&] { return fetch->Closed(); }));
        answered += fetch->received.rfind("HTTP/1.1 404 NOT FOUND\r\n", 0) == 0;
        ASSERT_NO_FATAL_FAILURE(Hold(holders, perAddress, held, serving));
    }
    EXPECT_EQ(answered, 30);
}
