// The image messages byte by byte, the drawing lock between a host and two players, and what
// the host does with a player's message that asks for more than the player may do.
//
// Sections, in order: the messages' bytes; the drawing lock's turns, with the programs and
// peers that meet there (from TheDrawingLockGoesToOnePlayerAtATime to
// AnHonestProgramIsNeverSaidToLapse); requests a player may not make; snapshots; who has the
// picture; sharing maps and what lies on them.
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "net/NetManager.h"
#include "net/NetMessageTable.h"
#include "net/NodeSharingHandlers.h"
#include "ruleset/AssetManager.h"
#include "platform/Clock.h"
#include "ruleset/ModuleManager.h"
#include "ruleset/TokenPrototype.h"
#include "tests/table/HostImageFixture.h"
#include "tests/table/ImageFixtures.h"

#include <deque>

using namespace imagetest;
using qvtest::Argb;

namespace
{
std::string Digest(const std::string& bytes)
{
    CDataFile file;
    file.SetContents(bytes.data(), static_cast<uint32_t>(bytes.size()));
    unsigned char digest[20];
    file.GetDigest(digest);
    return std::string(reinterpret_cast<const char*>(digest), 20);
}

class CDrawingPlayer;
class CLockName;
class CHostileName;
class CTurnTaker;
class CPartPeer;

// A host with its network manager (for the dispatcher) and a recorder for what it sends.
class HostImageTest : public imagetest::HostImages
{
    friend class CDrawingPlayer;
    friend class CLockName;
    friend class CHostileName;
    friend class CTurnTaker;
    friend class CPartPeer;

protected:
    void SetUp() override
    {
        HostImages::SetUp();
        ann = Player("ann");
        bob = Player("bob");
        WritePicture("images/map.png", 40, 30, [](int, int) { return Argb(255, 50, 60, 70); });
        image = &Image();
        image->SetFileNames("images/map.png", nullptr, nullptr);
        node = CampaignRoot().FindNode("maps.map.image", false);
        node->AddHolder("ann", false, true);
        node->AddHolder("bob", false, true);
    }
    void TearDown() override
    {
        qv::SetClock(nullptr);
        HostImages::TearDown();
    }
    std::string Path() const { return "maps.map.image"; }
    // IMGLQ from the player: it takes the lock, or gives it back.
    void AskForLock(CNetUser* user, bool take)
    {
        FromPlayer(user, Frame("IMGLQ", Text(Path()) + std::string(1, take ? '\1' : '\0')));
    }
    // The name takes the lock and sends a stroke that changes nothing while the other waits: its
    // turn lapses, and the other takes the turn offered to it (within half a second).
    void LapsesBeside(CNetUser* lapser, CNetUser* other)
    {
        AskForLock(lapser, true);
        Stroke(lapser, Path(), Freehand({}));
        AskForLock(other, true);
        RunFor(500,
               [&](uint64_t, uint64_t)
               {
                   if (image->LockOfferedTo() == other->GetName())
                       AskForLock(other, true);
               });
    }
    // The players a case of a test brought to the table leave it.
    void EveryoneButAnnAndBobLeaves()
    {
        for (CNetUser* user : recorder.users)
            ImageSessionObserver().OnUserDisconnected(*user);
        recorder.users = {ann, bob};
    }
    // A test that goes by simulated time: the clock, from a millisecond count of 1000000.
    void UseFakeClock()
    {
        clock.Set(1000000);
        qv::SetClock(&clock);
    }
    // The table for that long from now, in steps of 50 ms: what is done at each step (t from 0),
    // then the host's timers of the image.
    void RunFor(uint64_t ms, const std::function<void(uint64_t t, uint64_t now)>& step)
    {
        const uint64_t start = clock.NowMs();
        for (uint64_t t = 0; t <= ms; t += 50)
        {
            clock.Set(start + t);
            step(t, start + t);
            image->CheckLockWait(start + t);
            CStrokeBudget::Instance().Run(start + t);
        }
    }

    qv::CFakeClock clock;
    CNetUser* ann = nullptr;
    CNetUser* bob = nullptr;
    CImageValue* image = nullptr;
    CDataBaseNode* node = nullptr;
};

std::string StrokeBytes(int layer, int kind, int mode, const std::vector<std::pair<int, int>>& points,
                        const std::vector<int>& values = {})
{
    std::string out = Int32(layer) + Int32(kind) + Int32(mode) + Int32(int(points.size()));
    for (auto [x, y] : points)
        out += std::string{char(x & 255), char((x >> 8) & 255), char(y & 255), char((y >> 8) & 255)};
    if (kind == StrokeFreehand)
    {
        out += Int32(int(values.size()));
        for (int v : values)
            out += Int32(v);
    }
    return out;
}
} // namespace

TEST_F(HostImageTest, EachMessageHasItsBytes)
{
    std::optional<std::string> png = qv::ReadWholeFile(campaign + "images/map.png");
    ASSERT_TRUE(png);
    image->SetGrid(40, 5, 7);
    image->SetViewpoint(-3, 4);
    image->SetZoomPercent(150);
    image->SetBlankSize(40, 30);

    // DATAR: the node, its type and owner, then the picture, its digest (the host digests the
    // file it has, shown or not), the mask, grid, viewpoint, zoom and size.
    node->ShareWithUser(ann, false);
    ASSERT_EQ(recorder.Of("DATAR").size(), 1u);
    EXPECT_EQ(PayloadOf(recorder.Of("DATAR")[0].message),
              Text(Path()) + std::string(1, '\5') + Text("") + Text("images/map.png") + Digest(*png) + Text("") +
                  Int32(40) + Int32(5) + Int32(7) + Int32(-3) + Int32(4) + Int32(150) + Int32(40) + Int32(30));

    recorder.sent.clear();
    CCountingView view;
    ASSERT_EQ(image->AttachControl(&view), 1);
    image->SendStroke(Freehand({{1, 2}, {3, 4}}, 200), false);
    image->SendStroke(Polygon(ImageLayerMask, StrokeAdd, {{1, 1}, {5, 1}, {5, 5}}), false);
    image->ResizeDrawing(1, 2, 3, 4);
    image->DeleteDrawing();
    image->RequestDrawingLock(true);
    image->SendSnapshot(ImageLayerMask, ann);
    CLayerSnapshots::Instance().Finish();
    image->DetachControl(&view);

    std::vector<std::pair<std::string, std::string>> expected = {
        {"ann IMSTR", Text(Path()) + ::StrokeBytes(0, 1, 0, {{1, 2}, {3, 4}}, {200, 200})},
        {"bob IMSTR", Text(Path()) + ::StrokeBytes(0, 1, 0, {{1, 2}, {3, 4}}, {200, 200})},
        {"ann IMSTR", Text(Path()) + ::StrokeBytes(1, 2, 0, {{1, 1}, {5, 1}, {5, 5}})},
        {"bob IMSTR", Text(Path()) + ::StrokeBytes(1, 2, 0, {{1, 1}, {5, 1}, {5, 5}})},
        {"ann DRSZR", Text(Path()) + Int32(1) + Int32(2) + Int32(3) + Int32(4)},
        {"bob DRSZR", Text(Path()) + Int32(1) + Int32(2) + Int32(3) + Int32(4)},
        {"ann DRDLR", Text(Path())},
        {"bob DRDLR", Text(Path())},
        // The host's own lock: its name ("" here) to everyone.
        {"ann IMGNR", Text(Path()) + Text("") + std::string(1, '\1')},
        {"bob IMGNR", Text(Path()) + Text("") + std::string(1, '\1')},
    };
    ASSERT_GE(recorder.sent.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(recorder.sent[i].to + " " + recorder.sent[i].message.CodeString(), expected[i].first) << i;
        EXPECT_EQ(PayloadOf(recorder.sent[i].message), expected[i].second) << i;
    }
    // IMSSR: the layer and the path below the file server's "campaign/" store, which names the
    // user and the image.
    const CNetMessage& answer = recorder.sent[expected.size()].message;
    EXPECT_EQ(answer.CodeString(), "IMSSR");
    std::string bytes = PayloadOf(answer);
    std::string head = Text(Path()) + Int32(1) + "campaign/temp/mask_snapshot_ann_";
    ASSERT_EQ(bytes.substr(0, head.size()), head);
    EXPECT_EQ(bytes.back(), '\0');
    std::string name = bytes.substr(head.size() - std::string("temp/mask_snapshot_ann_").size());
    name.pop_back();
    EXPECT_TRUE(qv::FileExists(campaign + name)) << name;
    EXPECT_TRUE(CSnapshotFiles::Instance().IsAnnounced("campaign/" + name));
}

TEST_F(HostImageTest, APlayersRequestsHaveTheirBytes)
{
    // What a player sends, recorded on its side.
    CImageValue& mine = Image("theirs");
    CFrameRecorder player;
    player.host = false;
    ProgramMode = ModeClient;
    SetNetSender(&player);
    mine.RequestDrawingLock(true);
    mine.RequestSnapshot(ImageLayerMask);
    mine.SendStroke(Polygon(ImageLayerDrawing, StrokeErase, {{0, 0}, {2, 0}, {2, 2}}), false);
    mine.SendHaveImage(true);
    mine.OnSnapshotDownloaded(ImageLayerMask, "campaign/temp/x", nullptr);
    const std::string path = "maps.theirs.image";
    std::vector<std::pair<std::string, std::string>> expected = {
        {"IMGLQ", Text(path) + std::string(1, '\1')},
        {"IMSSQ", Text(path) + Int32(1)},
        {"IMSTQ", Text(path) + ::StrokeBytes(0, 2, 1, {{0, 0}, {2, 0}, {2, 2}})},
        {"IMGAR", std::string(1, '\1') + Text(path)},
        {"IMSAQ", Text("campaign/temp/x")},
    };
    ASSERT_EQ(player.sent.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(player.sent[i].to, "host");
        EXPECT_EQ(player.sent[i].message.CodeString(), expected[i].first);
        EXPECT_EQ(PayloadOf(player.sent[i].message), expected[i].second) << expected[i].first;
    }
    SetNetSender(&recorder);
    ProgramMode = ModeHost;
}

TEST_F(HostImageTest, TheDrawingLockGoesToOnePlayerAtATime)
{
    FromPlayer(ann, Frame("IMGLQ", Text(Path()) + std::string(1, '\1')));
    FromPlayer(bob, Frame("IMGLQ", Text(Path()) + std::string(1, '\1')));
    std::vector<std::string> seen;
    for (const CFrameRecorder::Sent& s : recorder.sent)
        seen.push_back(s.to + " " + s.message.CodeString() + " " + PayloadOf(s.message).substr(Path().size() + 1));
    // Ann gets it; bob hears who holds it, and is refused.
    EXPECT_EQ(seen, (std::vector<std::string>{std::string("bob IMGNR ") + Text("ann") + '\1',
                                              std::string("ann IMGLR \1\1"), std::string("bob IMGLR \0\1", 12)}));
    EXPECT_EQ(image->GetLockHolder(), "ann");

    // The host's own request while ann holds it does nothing; bob cannot give ann's lock back
    // (he gives up waiting for his turn), and asks again (refused, he waits again).
    recorder.sent.clear();
    image->RequestDrawingLock(true);
    FromPlayer(bob, Frame("IMGLQ", Text(Path()) + std::string(1, '\0')));
    EXPECT_EQ(image->GetLockHolder(), "ann");
    ASSERT_EQ(recorder.sent.size(), 1u);
    EXPECT_EQ(PayloadOf(recorder.sent[0].message), Text(Path()) + std::string("\0\1", 2));
    FromPlayer(bob, Frame("IMGLQ", Text(Path()) + std::string(1, '\1')));

    // Ann gives back while bob waits: she hears first that she gave it back, then that it is
    // bob's; bob hears that it is free for him, and takes it.
    recorder.sent.clear();
    FromPlayer(ann, Frame("IMGLQ", Text(Path()) + std::string(1, '\0')));
    EXPECT_FALSE(image->IsDrawingLocked());
    EXPECT_EQ(image->LockOfferedTo(), "bob");
    seen.clear();
    for (const CFrameRecorder::Sent& s : recorder.sent)
        seen.push_back(s.to + " " + s.message.CodeString() + " " + PayloadOf(s.message).substr(Path().size() + 1));
    EXPECT_EQ(seen, (std::vector<std::string>{std::string("ann IMGLR \1\0", 12),
                                              std::string("ann IMGNR ") + Text("bob") + '\1',
                                              std::string("bob IMGNR \0\0", 12)}));
    FromPlayer(bob, Frame("IMGLQ", Text(Path()) + std::string(1, '\1')));
    EXPECT_EQ(image->GetLockHolder(), "bob");

    // Bob gives it back with nobody waiting: everyone hears the empty holder. He takes it
    // again and leaves: the lock is free again and everyone hears so.
    recorder.sent.clear();
    FromPlayer(bob, Frame("IMGLQ", Text(Path()) + std::string(1, '\0')));
    ASSERT_EQ(recorder.Of("IMGNR").size(), 2u);
    EXPECT_EQ(PayloadOf(recorder.Of("IMGNR")[1].message), Text(Path()) + Text("") + std::string(1, '\0'));
    FromPlayer(bob, Frame("IMGLQ", Text(Path()) + std::string(1, '\1')));
    EXPECT_EQ(image->GetLockHolder(), "bob");
    recorder.sent.clear();
    ImageSessionObserver().OnUserDisconnected(*bob);
    EXPECT_FALSE(image->IsDrawingLocked());
    EXPECT_EQ(recorder.Of("IMGNR").size(), 2u);

    // The host takes it and gives it back from its menu.
    image->RequestDrawingLock(true);
    EXPECT_TRUE(image->IsDrawingLocked());
    image->RequestDrawingLock(false);
    EXPECT_FALSE(image->IsDrawingLocked());
}

namespace
{
// A player's program as the host sees it, reduced to the drawing lock: it asks for the lock when
// a stroke is drawn, when it hears the lock is free, and again now and then while it waits; once
// granted it sends what waits (faint lines, a row further each time, that change the drawing for
// hundreds of strokes) and gives the lock back. Frozen (a busy machine), it does nothing until it
// wakes. Far away, what the host sends reaches it, and what it sends reaches the host, lagMs late.
class CDrawingPlayer
{
public:
    CDrawingPlayer(HostImageTest& table, CNetUser* user, uint64_t lagMs = 0)
        : m_table(table), m_user(user), m_lagMs(lagMs)
    {
    }
    void Draw(uint64_t now) { m_drawn.push_back(now); }
    bool Waiting() const { return !m_drawn.empty(); }
    void Freeze(uint64_t until) { m_frozenUntil = until; }
    void Run(uint64_t now)
    {
        for (; m_read < m_table.recorder.sent.size(); ++m_read)
            if (m_table.recorder.sent[m_read].to == m_user->GetName())
                m_inbox.push_back(Frame{now + m_lagMs, m_table.recorder.sent[m_read].message});
        for (; !m_outbox.empty() && m_outbox.front().at <= now; m_outbox.pop_front())
            m_table.FromPlayer(m_user, m_outbox.front().message);
        if (now < m_frozenUntil)
            return;
        bool free = false;
        for (; !m_inbox.empty() && m_inbox.front().at <= now; m_inbox.pop_front())
        {
            const CNetMessage& message = m_inbox.front().message;
            const std::string bytes = PayloadOf(message);
            if (message.CodeString() == "IMGLR")
            {
                m_asked = false;
                m_holds = bytes[bytes.size() - 2] != 0 && bytes.back() != 0;
            }
            else if (message.CodeString() == "IMGNR")
                free = bytes.substr(bytes.size() - 2) == std::string(2, '\0');
        }
        const std::string path = Text(m_table.Path());
        if (m_holds)
        {
            for (uint64_t drawn : m_drawn)
            {
                const int16_t row = int16_t(2 + m_sent++ % 26);
                Send(HostImageTest::Frame(
                         "IMSTQ", path + HostImageTest::StrokeBytes(Freehand({{2, row}, {37, row}}, 16))),
                     now);
                waited.push_back(now - drawn);
            }
            m_drawn.clear();
            m_holds = false;
            Send(HostImageTest::Frame("IMGLQ", path + std::string(1, '\0')), now);
        }
        if (!m_drawn.empty() && !m_asked &&
            (free || m_askedAt == 0 || m_drawn.back() > m_askedAt || now - m_askedAt >= CImageValue::kLockAskAgainMs))
        {
            m_asked = true;
            m_askedAt = now;
            Send(HostImageTest::Frame("IMGLQ", path + std::string(1, '\1')), now);
        }
    }
    // How long each stroke waited from its release until it went.
    std::vector<uint64_t> waited;

private:
    struct Frame
    {
        uint64_t at;
        CNetMessage message;
    };
    void Send(CNetMessage message, uint64_t now)
    {
        if (m_lagMs == 0)
            m_table.FromPlayer(m_user, std::move(message));
        else
            m_outbox.push_back(Frame{now + m_lagMs, std::move(message)});
    }
    HostImageTest& m_table;
    CNetUser* m_user;
    uint64_t m_lagMs;
    std::deque<Frame> m_inbox, m_outbox;
    std::vector<uint64_t> m_drawn;
    size_t m_read = 0;
    int m_sent = 0;
    bool m_asked = false, m_holds = false;
    uint64_t m_askedAt = 0, m_frozenUntil = 0;
};

// A name at the lock of the table's map, which asks for it.
class CLockName
{
protected:
    CLockName(HostImageTest& table, CNetUser* user) : m_table(table), m_user(user)
    {
        table.node->AddHolder(user->GetName(), false, true);
    }
    void Ask()
    {
        m_asked = true;
        m_table.AskForLock(m_user, true);
    }
    HostImageTest& m_table;
    CNetUser* m_user;
    bool m_asked = false;
};

// A hostile player's name beside her: one that asks for the lock whenever it is offered to it and
// every 50 ms (or as often as asked) whenever it does not hold it, never gives it back and,
// holding it, sends a stroke every second (or nothing); or one that asks once, lets every turn
// offered to it pass, and asks again once it passed on.
class CHostileName : public CLockName
{
public:
    enum EWay
    {
        Grabs,
        LetsOffersPass,
    };
    CHostileName(HostImageTest& table, CNetUser* user, EWay way, std::optional<ImageStroke> stroke = {},
                 uint64_t askEveryMs = 50)
        : CLockName(table, user), m_way(way), m_stroke(std::move(stroke)), m_askEveryMs(askEveryMs)
    {
    }
    void Run(uint64_t now)
    {
        const CImageValue& image = *m_table.image;
        const std::string& name = m_user->GetName();
        if (m_way == LetsOffersPass)
        {
            const bool offered = image.LockOfferedTo() == name;
            if (!m_asked || (m_wasOffered && !offered))
                Ask();
            m_wasOffered = offered;
            return;
        }
        if (!image.IsDrawingLocked() || image.GetLockHolder() != name)
        {
            if (now >= m_askedAt + m_askEveryMs || image.LockOfferedTo() == name)
            {
                m_askedAt = now;
                Ask();
            }
            return;
        }
        if (m_stroke && now >= m_drewAt + 1000)
        {
            m_drewAt = now;
            m_table.Stroke(m_user, m_table.Path(), *m_stroke);
        }
    }

private:
    EWay m_way;
    std::optional<ImageStroke> m_stroke;
    uint64_t m_askEveryMs;
    bool m_wasOffered = false;
    uint64_t m_askedAt = 0, m_drewAt = 0;
};

// A view of the game master's whose stroke waits for the lock until it comes, and then goes and
// gives it back.
class CWaitingView : public CCountingView
{
public:
    explicit CWaitingView(CImageValue& image) : m_image(image) {}
    bool waits = false;
    bool WantsDrawingLock() const override { return waits; }
    void OnDrawingLockChanged(bool granted, bool locked) override
    {
        if (!granted || !locked || !waits)
            return;
        waits = false;
        m_image.RequestDrawingLock(false);
    }

private:
    CImageValue& m_image;
};

// What the host sent one name, read in order as the name's program reads it.
class CInbox
{
public:
    CInbox(const CFrameRecorder& recorder, const CNetUser* user) : m_recorder(recorder), m_user(user) {}
    // The next frame to the name: its code and its payload after the node path.
    bool Next(std::string& code, std::string& bytes, size_t pathLength)
    {
        for (; m_read < m_recorder.sent.size(); ++m_read)
        {
            const CFrameRecorder::Sent& sent = m_recorder.sent[m_read];
            if (sent.to != m_user->GetName())
                continue;
            code = sent.message.CodeString();
            bytes =
                PayloadOf(sent.message).substr(std::min(pathLength + 1, size_t(sent.message.GetLength())));
            ++m_read;
            return true;
        }
        return false;
    }

private:
    const CFrameRecorder& m_recorder;
    const CNetUser* m_user;
    size_t m_read = 0;
};

// A hostile name that goes by what it is told: it asks once; takes each turn offered to it
// takeAfterMs after the word came; granted, it draws one faint two-pixel segment (a new place
// each time, from its first place on) at once and keeps the lock until it hears another holds it,
// and then asks again.
class CTurnTaker : public CLockName
{
public:
    CTurnTaker(HostImageTest& table, CNetUser* user, uint64_t takeAfterMs, int firstPlace)
        : CLockName(table, user), m_inbox(table.recorder, user), m_takeAfterMs(takeAfterMs),
          m_drawn(firstPlace)
    {
    }
    void Run(uint64_t now)
    {
        std::string code, bytes;
        while (m_inbox.Next(code, bytes, m_table.Path().size()))
        {
            if (code == "IMGLR" && bytes[0] != 0 && bytes[1] != 0)
            {
                const int n = m_drawn++;
                const int16_t x = int16_t(n % 38), y = int16_t(n / 38 % 30);
                m_table.Stroke(m_user, m_table.Path(), Freehand({{x, y}, {int16_t(x + 1), y}}, 16));
                m_holds = true;
            }
            else if (code == "IMGNR" && bytes.back() == 0)
                m_takeAt = now + m_takeAfterMs;
            else if (code == "IMGNR" && m_holds)
            {
                m_holds = false;
                Ask();
            }
        }
        if (!m_asked || (m_takeAt != 0 && now >= m_takeAt))
        {
            m_takeAt = 0;
            Ask();
        }
    }

private:
    CInbox m_inbox;
    uint64_t m_takeAfterMs, m_takeAt = 0;
    int m_drawn;
    bool m_holds = false;
};

// A player's program made from the image control's own description alone: at the press it asks
// for the lock (unless it knows another holds it: the press is then ignored) and collects the
// stroke while the user drags; told another holds the lock meanwhile it ignores the rest of the
// stroke, release included; told its request was refused it drops the stroke. At the release,
// holding the lock, it sends the stroke and gives the lock back; not answered yet, the stroke
// waits for the answer. The user drags for each length in turn, pausing pauseMs between, and
// presses no more stopAfterMs after the first Run. (Refused, the program would also ask for a drawing
// snapshot: left out here.)
class CPartPeer
{
public:
    CPartPeer(HostImageTest& table, CNetUser* user, std::vector<uint64_t> drags, uint64_t pauseMs,
              uint64_t stopAfterMs)
        : m_table(table), m_user(user), m_inbox(table.recorder, user), m_drags(std::move(drags)),
          m_pauseMs(pauseMs), m_stopAfterMs(stopAfterMs)
    {
        table.node->AddHolder(user->GetName(), false, true);
    }
    void Run(uint64_t now)
    {
        if (m_stopAt == 0)
            m_stopAt = now + m_stopAfterMs;
        std::string code, bytes;
        while (m_inbox.Next(code, bytes, m_table.Path().size()))
            if (code == "IMGNR")
            {
                m_holder = bytes.substr(0, bytes.find('\0'));
                m_locked = bytes.back() != 0;
            }
            else if (code == "IMGLR")
                Answered(bytes[0] != 0, bytes[1] != 0);
        const bool lockedByAnother = m_locked && m_holder != m_user->GetName();
        if (m_stroke == EStroke::Drawing && lockedByAnother)
        {
            m_stroke = EStroke::None; // every later event of the stroke is ignored
            ++ignoredInDrag;
            m_nextPress = now + m_pauseMs;
        }
        if (m_stroke == EStroke::None && now >= m_nextPress && now < m_stopAt)
        {
            if (lockedByAnother)
            {
                m_nextPress = now + m_pauseMs;
                return;
            }
            m_stroke = EStroke::Drawing;
            m_releaseAt = now + m_drags[pressed % m_drags.size()];
            ++pressed;
            m_asks.push_back(true);
            Send("IMGLQ", std::string(1, '\1'));
        }
        if (m_stroke == EStroke::Drawing && now >= m_releaseAt)
        {
            ++drawn;
            m_nextPress = now + m_pauseMs;
            if (m_asks.empty() && m_locked && m_holder == m_user->GetName())
                SendStroke();
            else
                m_stroke = EStroke::Waits;
        }
    }
    // The stroke bytes of each stroke it sent.
    std::vector<std::string> sent;
    size_t pressed = 0, drawn = 0, ignoredInDrag = 0, dropped = 0, refusedFree = 0, refusedTaken = 0,
           refusedGiveBacks = 0;

private:
    enum class EStroke
    {
        None,
        Drawing,
        Waits,
    };
    void Answered(bool granted, bool locked)
    {
        const bool take = m_asks.empty() || m_asks.front();
        if (!m_asks.empty())
            m_asks.pop_front();
        if (!granted)
        {
            if (take)
                ++(locked ? refusedTaken : refusedFree);
            else
                ++refusedGiveBacks;
            // The stroke in progress or waiting is dropped.
            if (m_stroke != EStroke::None)
                ++dropped;
            m_stroke = EStroke::None;
            return;
        }
        m_locked = locked;
        m_holder = locked ? m_user->GetName() : std::string();
        if (locked && m_stroke == EStroke::Waits)
            SendStroke();
    }
    void SendStroke()
    {
        const int n = int(sent.size());
        const ImageStroke stroke = Freehand({{1, int16_t(n % 28 + 1)}, {38, int16_t((n + 7) % 28 + 1)}}, 24);
        sent.push_back(HostImageTest::StrokeBytes(stroke));
        Send("IMSTQ", sent.back());
        m_asks.push_back(false);
        Send("IMGLQ", std::string(1, '\0'));
        m_stroke = EStroke::None;
    }
    void Send(const char* code, const std::string& bytes)
    {
        m_table.FromPlayer(m_user, HostImageTest::Frame(code, Text(m_table.Path()) + bytes));
    }
    HostImageTest& m_table;
    CNetUser* m_user;
    CInbox m_inbox;
    std::vector<uint64_t> m_drags;
    uint64_t m_pauseMs, m_stopAfterMs, m_stopAt = 0;
    std::string m_holder;
    bool m_locked = false;
    std::deque<bool> m_asks; // requests not answered yet: whether each takes the lock
    EStroke m_stroke = EStroke::None;
    uint64_t m_nextPress = 0, m_releaseAt = 0;
};
} // namespace

// The longest a stroke waits for a turn that another holds: the rest of that turn (over the near
// link the recorder says every player has), and three of the simulation's steps (to the turn's
// end, to the player hearing of it, to its taking it).
constexpr uint64_t kATurnAtMost = CDrawingLockTurns::kOwnMs + CFrameRecorder::kNearMs + 150;

// The lock goes round the table. Names of one address ask for the lock of the map every 50 ms
// whenever they do not hold it and never give it back, while hers draws a stroke every 2 s for a
// minute: each of her strokes goes within a turn of its release; a turn held without drawing
// lapses (the host says so); after the game master's Unlock, taken from one of the names, no name
// of the address gets the lock while her stroke waits; and the game master's own stroke gets the
// lock within a turn.
TEST_F(HostImageTest, TheDrawingLockGoesRoundTheTable)
{
    UseFakeClock();
    for (const int names : {8, 1})
    {
        SCOPED_TRACE(std::to_string(names) + " names asking");
        CLogLines log;
        // Players of addresses of their own each time.
        const std::string round = std::to_string(names);
        CDrawingPlayer hers(*this, Player("hers" + round, 0x7F000001 + uint32_t(names)));
        node->AddHolder("hers" + round, false, true);
        std::vector<CHostileName> hostile;
        for (int n = 0; n < names; ++n)
            hostile.emplace_back(
                *this, Player("grabber" + round + "." + std::to_string(n), 0x7F000101 + uint32_t(names)),
                CHostileName::Grabs);
        CWaitingView gm(*image);
        ASSERT_EQ(image->AttachControl(&gm), 1);
        bool grabbedWhileHersWaited = false;
        uint64_t unlockedAt = 0, gmWaited = 0;
        auto grabberHolds = [&]
        { return image->IsDrawingLocked() && image->GetLockHolder().rfind("grabber", 0) == 0; };
        RunFor(64000,
               [&](uint64_t t, uint64_t now)
               {
                   const bool hersWaited = hers.Waiting(), grabberHeld = grabberHolds();
                   for (CHostileName& grabber : hostile)
                       grabber.Run(now);
                   if (t % 2000 == 0 && t < 60000)
                       hers.Draw(now);
                   hers.Run(now);
                   // "Unlock Drawing Layer", offered while the drawing is locked.
                   if (t >= 25000 && unlockedAt == 0 && grabberHolds())
                   {
                       unlockedAt = now;
                       image->SetHostKeepsLock(false);
                       image->RequestDrawingLock(false);
                   }
                   if (unlockedAt != 0 && now < unlockedAt + CDrawingLockTurns::kTakenBackMs)
                       grabbedWhileHersWaited |= hersWaited && !grabberHeld && grabberHolds();
                   if (t == 41000)
                   {
                       gm.waits = true;
                       image->RequestDrawingLock(true);
                   }
                   if (t > 41000 && gm.waits)
                       gmWaited = t - 41000;
               });
        EXPECT_EQ(hers.waited.size(), 30u);
        for (uint64_t waited : hers.waited)
            EXPECT_LE(waited, kATurnAtMost);
        EXPECT_NE(unlockedAt, 0u);
        EXPECT_FALSE(grabbedWhileHersWaited);
        EXPECT_FALSE(gm.waits);
        EXPECT_LE(gmWaited, kATurnAtMost);
        EXPECT_TRUE(log.Contains("held the drawing lock of \"maps.map.image\" without drawing while others waited"));
        image->DetachControl(&gm);
        image->SetHostKeepsLock(false);
        image->RequestDrawingLock(false);
        EveryoneButAnnAndBobLeaves();
        recorder.sent.clear();
        clock.Advance(CDrawingLockTurns::kTakenBackMs);
    }
}

namespace
{
// Strokes of hers relayed to bob, of those in recorder.sent, and others'.
int RelayedToBob(const CFrameRecorder& recorder, const std::string& strokeBytes)
{
    int count = 0;
    for (const CFrameRecorder::Sent& sent : recorder.sent)
        count += sent.to == "bob" && sent.message.CodeString() == "IMSTR" &&
                 PayloadOf(sent.message).find(strokeBytes) != std::string::npos;
    return count;
}
} // namespace

// One hostile name takes the lock and, holding it, sends a stroke every second, that paints
// nothing or a dot, while hers draws a stroke every 2 s for a minute and the game master one
// every 3 s: the name's turn ends a turn's time after another asks, whatever it sends; strokes
// that changed nothing go to nobody and buy no time (the turn lapses).
TEST_F(HostImageTest, ATurnEndsWhileOthersWaitHoweverItsHolderDraws)
{
    UseFakeClock();
    const struct Case
    {
        const char* what;
        ImageStroke stroke;
        int relayed; // of the name's strokes, to bob
        bool lapses;
    } cases[] = {
        {"strokes of no points", Freehand({}), 0, true},
        {"strokes far outside the map", Freehand({{20000, 20000}, {20040, 20030}}), 0, true},
        {"strokes of strength 0", Freehand({{5, 5}, {30, 5}}, 0), 0, true},
        // Full ink after two.
        {"a dot", Freehand({{39, 29}, {39, 29}}), 2, true},
    };
    uint32_t address = 0x7F000201;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CLogLines log;
        recorder.sent.clear();
        const std::string round = std::to_string(address);
        CDrawingPlayer hers(*this, Player("hers" + round, address++));
        node->AddHolder("hers" + round, false, true);
        CHostileName holder(*this, Player("holder" + round, address++), CHostileName::Grabs, c.stroke);
        CWaitingView gm(*image);
        ASSERT_EQ(image->AttachControl(&gm), 1);
        std::vector<uint64_t> gmWaited;
        uint64_t gmAskedAt = 0;
        RunFor(62000,
               [&](uint64_t t, uint64_t now)
               {
                   holder.Run(now);
                   if (t % 2000 == 0 && t < 60000)
                       hers.Draw(now);
                   hers.Run(now);
                   if (t % 3000 == 1500 && t < 60000 && !gm.waits)
                   {
                       gm.waits = true;
                       gmAskedAt = now;
                       image->RequestDrawingLock(true);
                   }
                   if (gmAskedAt != 0 && !gm.waits)
                       gmWaited.push_back(now - std::exchange(gmAskedAt, 0));
               });
        EXPECT_EQ(hers.waited.size(), 30u);
        for (uint64_t waited : hers.waited)
            EXPECT_LE(waited, kATurnAtMost);
        EXPECT_EQ(gmWaited.size(), 20u);
        for (uint64_t waited : gmWaited)
            EXPECT_LE(waited, kATurnAtMost);
        EXPECT_EQ(RelayedToBob(recorder, StrokeBytes(c.stroke)), c.relayed);
        EXPECT_EQ(log.Contains("held the drawing lock of \"maps.map.image\" without drawing"), c.lapses);
        EXPECT_FALSE(log.Contains("Refused a stroke"));
        image->DetachControl(&gm);
        EveryoneButAnnAndBobLeaves();
    }
}

// Sixteen names of one address (and then of three addresses each) ask once, let every turn
// offered to them pass and ask again once it passed on, while hers draws a stroke every 2 s for
// a minute: an offer let pass kept the others waiting, so its names go behind hers; each of her
// strokes goes within 10 s of its release, and after the first round of offers within a turn.
// Each name answered its offer, late, as a program busy at the time does: that lapses no turn.
TEST_F(HostImageTest, APlayersNamesShareOneTurn)
{
    UseFakeClock();
    uint32_t address = 0x7F000301;
    for (const int addresses : {1, 3})
    {
        SCOPED_TRACE(std::to_string(addresses) + " addresses of sixteen names");
        CLogLines log;
        const std::string round = std::to_string(addresses);
        CDrawingPlayer hers(*this, Player("hers" + round, address++));
        node->AddHolder("hers" + round, false, true);
        std::vector<CHostileName> names;
        for (int a = 0; a < addresses; ++a, ++address)
            for (int n = 0; n < 16; ++n)
                names.emplace_back(
                    *this, Player("n" + round + "." + std::to_string(a) + "." + std::to_string(n), address),
                    CHostileName::LetsOffersPass);
        RunFor(64000,
               [&](uint64_t t, uint64_t now)
               {
                   // Her first stroke takes the free lock: the names wait for offers from the start.
                   if (t % 2000 == 0 && t < 60000)
                       hers.Draw(now);
                   hers.Run(now);
                   for (CHostileName& name : names)
                       name.Run(now);
               });
        ASSERT_EQ(hers.waited.size(), 30u);
        for (size_t i = 0; i < hers.waited.size(); ++i)
            EXPECT_LE(hers.waited[i], i * 2000 < 10000 ? 10000 : kATurnAtMost) << i;
        EXPECT_FALSE(log.Contains("did not take its turn at the drawing lock"));
        EveryoneButAnnAndBobLeaves();
        recorder.sent.clear();
    }
}

// Twenty addresses of one name each take every turn offered and draw nothing, for 90 s beside
// hers: each lapse sits the address out longer, and only drawing would forgive it, so that after
// the first round her strokes go at once or within a turn, then and minutes later. Every stroke
// of hers goes, the median within 3 s and none later than 30 s. Five minutes on, they sit out
// most of the time: the lock is free when she draws, or held by one sitting out, which gives way
// at once; her strokes go within a step or two.
TEST_F(HostImageTest, NotDrawingOnTurnsCostsMoreEachTime)
{
    UseFakeClock();
    CLogLines log;
    CDrawingPlayer hers(*this, Player("hers", 0x7F000401));
    node->AddHolder("hers", false, true);
    std::vector<CHostileName> addresses;
    for (uint32_t a = 0; a < 20; ++a)
        addresses.emplace_back(*this, Player("idle" + std::to_string(a), 0x7F000501 + a), CHostileName::Grabs,
                               std::nullopt, 1000);
    const auto drawEvery2s = [&](uint64_t until)
    {
        return [&, until](uint64_t t, uint64_t now)
        {
            for (CHostileName& idle : addresses)
                idle.Run(now);
            if (t % 2000 == 0 && t < until)
                hers.Draw(now);
            hers.Run(now);
        };
    };
    RunFor(95000, drawEvery2s(90000));
    ASSERT_EQ(hers.waited.size(), 45u);
    std::vector<uint64_t> waited = hers.waited;
    std::sort(waited.begin(), waited.end());
    EXPECT_LE(waited[waited.size() / 2], 3000u);
    EXPECT_LE(waited.back(), 30000u);
    // Past the first round, within a turn.
    for (size_t i = 15; i < hers.waited.size(); ++i)
        EXPECT_LE(hers.waited[i], kATurnAtMost) << i;
    // Five minutes on, the last of them.
    RunFor(300000, drawEvery2s(300000));
    waited.assign(hers.waited.end() - 30, hers.waited.end());
    std::sort(waited.begin(), waited.end());
    EXPECT_LE(waited[waited.size() / 2], 100u);
    EXPECT_LE(waited.back(), kATurnAtMost);
    // Five minutes later all twenty ask again before her: time forgave none of their lapses.
    clock.Advance(300000);
    RunFor(5000,
           [&](uint64_t t, uint64_t now)
           {
               for (CHostileName& idle : addresses)
                   idle.Run(now);
               if (t == 50)
                   hers.Draw(now);
               hers.Run(now);
           });
    ASSERT_EQ(hers.waited.size(), 196u);
    EXPECT_LE(hers.waited.back(), kATurnAtMost);
}

// An honest program frozen for 5 s seven times, each time just as the lock came to it while
// another waited: each time its turn passes on, and nothing of it having come, the program is
// not told; once awake it sends its strokes, which are taken as they come, so that its next
// strokes wait no longer than before; nothing of it is refused, and it is never said to lapse.
TEST_F(HostImageTest, AFrozenProgramsLapseCostsItATurnAtMost)
{
    UseFakeClock();
    CLogLines log;
    CDrawingPlayer frozen(*this, Player("frozen", 0x7F000601)), other(*this, Player("other", 0x7F000602));
    node->AddHolder("frozen", false, true);
    node->AddHolder("other", false, true);
    int freezes = 0;
    bool freezeAtGrant = false;
    RunFor(64000,
           [&](uint64_t t, uint64_t now)
           {
               // The other draws all the time, so that it waits whenever the lock is not its.
               if (t % 500 == 0 && t < 60000)
                   other.Draw(now);
               other.Run(now);
               if (t % 2000 == 1000 && t < 60000)
                   frozen.Draw(now);
               freezeAtGrant |= t % 8000 == 1000 && t < 60000 && freezes < 7;
               frozen.Run(now);
               if (freezeAtGrant && image->GetLockHolder() == "frozen")
               {
                   frozen.Freeze(now + 5000);
                   freezeAtGrant = false;
                   ++freezes;
               }
           });
    EXPECT_EQ(freezes, 7);
    EXPECT_EQ(frozen.waited.size(), 30u);
    // Those drawn before it froze and while it was frozen went once it woke; the others within
    // a turn.
    for (size_t i = 0; i < frozen.waited.size(); ++i)
        EXPECT_LE(frozen.waited[i], i < 28 && i % 4 < 3 ? 5000 + kATurnAtMost : kATurnAtMost) << i;
    EXPECT_EQ(RelayedToBob(recorder, ""), int(frozen.waited.size() + other.waited.size()));
    EXPECT_FALSE(log.Contains("'frozen' held the drawing lock"));
    EXPECT_FALSE(log.Contains("Refused a stroke"));
}

// A peer that asks for the lock at the press and holds it through a long drag: another asks
// meanwhile, and the peer's turn passes on a turn's time later. Its stroke at the release (7 s)
// is painted in the order the host takes it and relayed to everyone else, it owes nothing for the
// turn; what it sends after it gave the lock back is refused.
TEST_F(HostImageTest, AStrokeThatComesAfterItsDrawersTurnEndedIsPaintedInTheHostsOrder)
{
    UseFakeClock();
    CLogLines log;
    CNetUser* peer = Player("peer", 0x7F000701);
    node->AddHolder("peer", false, true);
    CCountingView view;
    ASSERT_EQ(image->AttachControl(&view), 1);
    CDrawingPlayer hers(*this, Player("hers", 0x7F000702));
    node->AddHolder("hers", false, true);
    FromPlayer(peer, Frame("IMGLQ", Text(Path()) + std::string(1, '\1')));
    ASSERT_EQ(image->GetLockHolder(), "peer");
    const ImageStroke drag = Freehand({{1, 1}, {38, 28}});
    RunFor(7000,
           [&](uint64_t t, uint64_t now)
           {
               if (t == 1000)
                   hers.Draw(now);
               hers.Run(now);
           });
    ASSERT_EQ(hers.waited.size(), 1u);
    EXPECT_NE(image->GetLockHolder(), "peer");
    recorder.sent.clear();
    Stroke(peer, Path(), drag);
    EXPECT_EQ(AlphaAt(image->GetDrawing(), 1, 1), 254);
    EXPECT_EQ(RelayedToBob(recorder, StrokeBytes(drag)), 1);
    EXPECT_FALSE(image->TakeLockOffence(peer));
    FromPlayer(peer, Frame("IMGLQ", Text(Path()) + std::string(1, '\0')));
    EXPECT_FALSE(log.Contains("Refused a stroke"));
    Stroke(peer, Path(), Freehand({{1, 28}, {38, 1}}));
    EXPECT_TRUE(log.Contains("Refused a stroke of \"maps.map.image\" from 'peer'"));
    image->DetachControl(&view);
}

// The game master's Unlock on one player of a household: her housemates' strokes while nobody
// else waits go at once; while another waits, the household goes behind, for a while, though it
// came to wait first.
TEST_F(HostImageTest, AHouseholdTheGameMasterTookTheLockFromIsNotHeldBackForNothing)
{
    UseFakeClock();
    CNetUser* her = Player("her", 0x7F000801);
    CNetUser* housemate = Player("housemate", 0x7F000801);
    CNetUser* other = Player("other", 0x7F000802);
    CNetUser* third = Player("third", 0x7F000803);
    for (const char* name : {"her", "housemate", "other", "third"})
        node->AddHolder(name, false, true);
    auto unlockFromHer = [&]
    {
        AskForLock(her, true);
        ASSERT_EQ(image->GetLockHolder(), "her");
        image->SetHostKeepsLock(false);
        image->RequestDrawingLock(false);
        ASSERT_FALSE(image->IsDrawingLocked());
    };
    unlockFromHer();
    clock.Advance(500);
    AskForLock(housemate, true);
    EXPECT_EQ(image->GetLockHolder(), "housemate");
    AskForLock(housemate, false);

    unlockFromHer();
    AskForLock(other, true);
    AskForLock(housemate, true);
    AskForLock(her, true);
    EXPECT_EQ(image->GetLockHolder(), "other");
    AskForLock(other, false);
    EXPECT_EQ(image->LockOfferedTo(), "housemate");
    AskForLock(housemate, true);
    AskForLock(housemate, false);
    EXPECT_FALSE(image->IsDrawingLocked());

    unlockFromHer();
    AskForLock(housemate, true);
    AskForLock(other, true);
    AskForLock(housemate, false);
    EXPECT_EQ(image->LockOfferedTo(), "other");
    AskForLock(other, true);
    AskForLock(other, false);

    // The housemate came to wait before another: the other goes first.
    unlockFromHer();
    AskForLock(third, true);
    AskForLock(housemate, true);
    clock.Advance(100);
    AskForLock(other, true);
    AskForLock(third, false);
    EXPECT_EQ(image->LockOfferedTo(), "other");
    clock.Advance(CDrawingLockTurns::kTakenBackMs);
}

namespace
{
// The median and the longest of some waits.
std::pair<uint64_t, uint64_t> MedianAndLongest(std::vector<uint64_t> waited)
{
    std::sort(waited.begin(), waited.end());
    return {waited[waited.size() / 2], waited.back()};
}
} // namespace

// Twenty addresses of one name each take every turn offered to them 0.9 s after the word came
// (or at once), draw a faint two-pixel segment at once and keep the lock until they hear another
// holds it, beside hers drawing a stroke every 2 s for 90 s. A turn lasts what sending its
// strokes takes, whoever holds it: the offer goes on after the holder's link and a moment, the
// turn once its strokes stopped coming; and keeping the others waiting puts an address behind
// her. Every stroke of hers goes, the median within 5 s and none later than 10 s; no later with
// the offers taken at once. None of them is said to lapse: they drew, or answered late.
TEST_F(HostImageTest, ATurnLastsWhatSendingItsStrokesTakesWhoeverHoldsIt)
{
    UseFakeClock();
    std::map<uint64_t, uint64_t> medians;
    uint32_t address = 0x7F000901;
    for (const uint64_t takeAfter : {900, 0})
    {
        SCOPED_TRACE(takeAfter);
        CLogLines log;
        const std::string round = std::to_string(takeAfter);
        CDrawingPlayer hers(*this, Player("hers" + round, address++));
        node->AddHolder("hers" + round, false, true);
        std::vector<CTurnTaker> takers;
        for (int a = 0; a < 20; ++a)
            takers.emplace_back(*this, Player("taker" + round + "." + std::to_string(a), address++),
                                takeAfter, a * 53);
        RunFor(95000,
               [&](uint64_t t, uint64_t now)
               {
                   for (CTurnTaker& taker : takers)
                       taker.Run(now);
                   if (t % 2000 == 0 && t < 90000)
                       hers.Draw(now);
                   hers.Run(now);
               });
        ASSERT_EQ(hers.waited.size(), 45u);
        const auto [median, longest] = MedianAndLongest(hers.waited);
        EXPECT_LE(median, 5000u);
        EXPECT_LE(longest, 10000u);
        medians[takeAfter] = median;
        EXPECT_FALSE(log.Contains("without drawing"));
        EXPECT_FALSE(log.Contains("did not take its turn"));
        EveryoneButAnnAndBobLeaves();
        recorder.sent.clear();
    }
    EXPECT_LE(medians[0], medians[900]);
}

// A turn that ended leaves no pass to spend later: a stroke of its holder is taken while it may
// still be on its way (within a turn's time of the end; of a holder of whose turn nothing came,
// until its stroke came, at most kUntoldAtMostMs), never later and never under the game master's
// "Lock Drawing Layer"; what is refused goes to nobody.
TEST_F(HostImageTest, ATurnThatEndedLeavesNoPassToSpendLater)
{
    UseFakeClock();
    const struct Case
    {
        const char* what;
        bool drewInTurn; // something of the turn came before it ended
        uint64_t after;  // the stroke, after the turn ended
        bool gameMasterLocks;
        bool taken;
    } cases[] = {
        {"in flight as the turn ended", true, 100, false, true},
        {"30 s after the turn ended", true, 30000, false, false},
        {"of a holder whose turn ended before its stroke came, 3 s on (a drag)", false, 3000, false, true},
        {"of such a holder, 30 s on", false, 30000, false, false},
        {"in flight, under the game master's lock", true, 100, true, false},
        {"of a holder whose stroke had not come, under the game master's lock", false, 3000, true, false},
    };
    // The game master shows the map: the host holds its layers and knows what a stroke changes.
    CCountingView view;
    ASSERT_EQ(image->AttachControl(&view), 1);
    uint32_t address = 0x7F000A01;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CLogLines log;
        const std::string round = std::to_string(address);
        CNetUser* holder = Player("h" + round, address++);
        CNetUser* next = Player("n" + round, address++);
        for (CNetUser* user : {holder, next})
            node->AddHolder(user->GetName(), false, true);
        AskForLock(holder, true);
        ASSERT_EQ(image->GetLockHolder(), holder->GetName());
        const int16_t row = int16_t(address % 28 + 1);
        if (c.drewInTurn)
            Stroke(holder, Path(), Freehand({{1, row}, {10, row}}, 16));
        // Another asks: the turn ends, and the other takes the lock it is offered.
        AskForLock(next, true);
        uint64_t endedAt = 0;
        for (int step = 0; step < 300 && image->GetLockHolder() != next->GetName(); ++step)
        {
            clock.Advance(10);
            image->CheckLockWait(clock.NowMs());
            if (endedAt == 0 && image->GetLockHolder() != holder->GetName())
                endedAt = clock.NowMs();
            if (image->LockOfferedTo() == next->GetName())
                AskForLock(next, true);
        }
        ASSERT_EQ(image->GetLockHolder(), next->GetName());
        clock.Set(std::max(clock.NowMs(), endedAt + c.after));
        if (c.gameMasterLocks)
        {
            AskForLock(next, false);
            image->SetHostKeepsLock(true);
            image->RequestDrawingLock(true);
            ASSERT_TRUE(image->GameMasterKeepsLock());
        }
        recorder.sent.clear();
        const ImageStroke late = Freehand({{12, row}, {30, row}}, 16);
        Stroke(holder, Path(), late);
        EXPECT_EQ(RelayedToBob(recorder, StrokeBytes(late)), c.taken ? 1 : 0);
        EXPECT_EQ(log.Contains("Refused a stroke of \"maps.map.image\" from '" + holder->GetName() + "'"),
                  !c.taken);
        image->SetHostKeepsLock(false);
        image->RequestDrawingLock(false);
        EveryoneButAnnAndBobLeaves();
        clock.Advance(CDrawingLockTurns::kTakenBackMs);
    }

    // A late stroke forgives nothing: a holder whose turn lapsed (its stroke changed nothing)
    // sends one that draws while it may still be on its way, and it still sits out: the free lock
    // nobody else wants is its, until another asks.
    CNetUser* lapser = Player("lapser", 0x7F000B01);
    CNetUser* holder = Player("holder", 0x7F000B02);
    CNetUser* drawer = Player("drawer", 0x7F000B03);
    for (CNetUser* user : {lapser, holder, drawer})
        node->AddHolder(user->GetName(), false, true);
    CLogLines log;
    LapsesBeside(lapser, holder);
    ASSERT_TRUE(log.Contains("'lapser' held the drawing lock"));
    ASSERT_EQ(image->GetLockHolder(), "holder");
    Stroke(lapser, Path(), Freehand({{3, 3}, {20, 3}}, 16));
    EXPECT_FALSE(log.Contains("Refused a stroke"));
    AskForLock(holder, false);
    AskForLock(lapser, true);
    ASSERT_EQ(image->GetLockHolder(), "lapser");
    AskForLock(drawer, true);
    RunFor(0, [](uint64_t, uint64_t) {});
    EXPECT_EQ(image->LockOfferedTo(), "drawer");
    image->DetachControl(&view);
}

// A press on a free lock nobody else wants is never refused: a name sitting out a lapse gets it,
// until another asks (its turn then ends at once).
TEST_F(HostImageTest, APressOnAFreeLockIsNeverRefusedAsFree)
{
    UseFakeClock();
    CLogLines log;
    CNetUser* lapser = Player("lapser", 0x7F000E01);
    CNetUser* other = Player("other", 0x7F000E02);
    for (CNetUser* user : {lapser, other})
        node->AddHolder(user->GetName(), false, true);
    CCountingView view;
    ASSERT_EQ(image->AttachControl(&view), 1);
    auto answers = [&](const std::string& name)
    {
        std::vector<std::string> out;
        for (const CFrameRecorder::Sent& sent : recorder.sent)
            if (sent.to == name && sent.message.CodeString() == "IMGLR")
                out.push_back(PayloadOf(sent.message).substr(Path().size() + 1));
        return out;
    };
    // The lapser's turn lapses, and the other draws and gives the lock back.
    LapsesBeside(lapser, other);
    ASSERT_TRUE(log.Contains("'lapser' held the drawing lock"));
    AskForLock(other, false);
    // Sitting out, it asks for the free lock nobody else wants: it is its.
    recorder.sent.clear();
    AskForLock(lapser, true);
    EXPECT_EQ(answers("lapser"), (std::vector<std::string>{std::string("\1\1", 2)}));
    // The other asks: sitting out, the lapser gives way at once.
    AskForLock(other, true);
    RunFor(50, [](uint64_t, uint64_t) {});
    EXPECT_EQ(image->LockOfferedTo(), "other");
    AskForLock(other, true);
    EXPECT_EQ(image->GetLockHolder(), "other");
    for (const std::string& answer : answers("lapser"))
        EXPECT_NE(answer, std::string(2, '\0'));
    image->DetachControl(&view);
}

// A program that holds the lock through its drag (it asks at the press; told meanwhile that
// another holds the lock, it ignores the rest of its stroke) draws strokes of 2.5 s and of 4 s,
// half a second apart, beside hers drawing a stroke every 2 s for a minute: the host passes the
// lock to her while the program drags but tells it nothing until its stroke came, so every
// stroke it drew is on the table; it is never refused a free lock, nor said to lapse.
TEST_F(HostImageTest, AProgramHoldingTheLockThroughItsDragKeepsItsStrokes)
{
    UseFakeClock();
    uint32_t address = 0x7F000C01;
    for (const uint64_t drag : {2500, 4000})
    {
        SCOPED_TRACE(drag);
        CLogLines log;
        const std::string round = std::to_string(drag);
        CPartPeer peer(*this, Player("peer" + round, address++), {drag}, 500, 60000);
        CDrawingPlayer hers(*this, Player("hers" + round, address++));
        node->AddHolder("hers" + round, false, true);
        RunFor(66000,
               [&](uint64_t t, uint64_t now)
               {
                   peer.Run(now);
                   if (t % 2000 == 1000 && t < 60000)
                       hers.Draw(now);
                   hers.Run(now);
               });
        EXPECT_GE(peer.drawn, size_t(60000 / (drag + 500) - 1));
        EXPECT_EQ(peer.ignoredInDrag, 0u);
        EXPECT_EQ(peer.refusedFree, 0u);
        EXPECT_EQ(peer.sent.size() + peer.dropped, peer.drawn);
        int relayed = 0;
        for (const std::string& stroke : peer.sent)
            relayed += RelayedToBob(recorder, stroke);
        EXPECT_EQ(relayed, int(peer.sent.size()));
        EXPECT_EQ(hers.waited.size(), 30u);
        for (uint64_t waited : hers.waited)
            EXPECT_LE(waited, kATurnAtMost);
        EXPECT_FALSE(log.Contains("'peer" + round + "' held the drawing lock"));
        EXPECT_FALSE(log.Contains("'peer" + round + "' did not take its turn"));
        EXPECT_FALSE(log.Contains("Refused a stroke"));
        EveryoneButAnnAndBobLeaves();
        recorder.sent.clear();
    }
}

// An honest program is never said to lapse: a player 1 s away each way, and one whose strokes
// still wait in her stroke budget (she drew more than it holds) when her turn ends, each draw a
// stroke every 2 s for a minute beside another drawing as often: every stroke of both goes and
// reaches bob, and no line says a turn lapsed.
TEST_F(HostImageTest, AnHonestProgramIsNeverSaidToLapse)
{
    UseFakeClock();
    const struct Case
    {
        const char* what;
        uint64_t lagMs;
        bool budgetSpent;
    } cases[] = {
        {"1 s away each way", 1000, false},
        {"her strokes waiting in her budget", 0, true},
    };
    uint32_t address = 0x7F000D01;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CLogLines log;
        const std::string round = std::to_string(address);
        CNetUser* her = Player("her" + round, address++);
        recorder.roundTrips[her->GetName()] = 2 * c.lagMs + CFrameRecorder::kNearMs;
        CDrawingPlayer hers(*this, her, c.lagMs), other(*this, Player("other" + round, address++));
        for (const std::string& name : {"her" + round, "other" + round})
            node->AddHolder(name, false, true);
        RunFor(66000,
               [&](uint64_t t, uint64_t now)
               {
                   // Every 10 s she drew elsewhere twice what her budget holds (painted as the game
                   // master changed that map): her next strokes wait for it to refill.
                   if (c.budgetSpent && t % 10000 == 900)
                   {
                       for (int i = 0; i < 2; ++i)
                           CStrokeBudget::Instance().Offer(
                               her, "elsewhere", CStrokeBudget::kLargestStroke, [] {}, now);
                       CStrokeBudget::Instance().Settle("elsewhere", now);
                   }
                   if (t % 2000 == 1000 && t < 60000)
                       hers.Draw(now);
                   hers.Run(now);
                   if (t % 2000 == 1100 && t < 60000)
                       other.Draw(now);
                   other.Run(now);
               });
        EXPECT_EQ(hers.waited.size(), 30u);
        EXPECT_EQ(other.waited.size(), 30u);
        EXPECT_EQ(RelayedToBob(recorder, ""), 60);
        EXPECT_FALSE(log.Contains("held the drawing lock"));
        EXPECT_FALSE(log.Contains("did not take its turn"));
        EveryoneButAnnAndBobLeaves();
        recorder.sent.clear();
    }
}

// A lock request for a map the player may not see is answered as one for a path that names no
// image: refused and unlocked, byte for byte the same, and nothing else is sent, whatever the
// map's lock.
TEST_F(HostImageTest, ALockRequestTellsNothingOfMapsThePlayerMayNotSee)
{
    CImageValue* secret =
        CampaignRoot().FindOrCreateNode("maps.secret.image", false, NodeTypeImage)->GetValueAs<CImageValue>();
    secret->SetBlankSize(40, 30);
    secret->RequestDrawingLock(true); // the game master draws on it
    CampaignRoot().FindOrCreateNode("maps.notes", false, NodeTypeString);
    const std::string paths[] = {"maps.secret.image", "maps.nowhere.image", "maps.notes"};
    for (const std::string& path : paths)
        for (char wanted : {'\1', '\0'})
        {
            SCOPED_TRACE(path + (wanted ? " taken" : " given back"));
            recorder.sent.clear();
            FromPlayer(ann, Frame("IMGLQ", Text(path) + wanted));
            ASSERT_EQ(recorder.sent.size(), 1u);
            EXPECT_EQ(recorder.sent[0].to + " " + recorder.sent[0].message.CodeString(), "ann IMGLR");
            EXPECT_EQ(PayloadOf(recorder.sent[0].message), Text(path) + std::string(2, '\0'));
        }
    EXPECT_TRUE(secret->IsDrawingLocked());
}

TEST_F(HostImageTest, AHolderWithALongNameGivesTheLockBack)
{
    CNetUser longName("a-player-whose-name-is-long", nullptr);
    image->HandleLockRequest(&longName, true);
    EXPECT_EQ(image->GetLockHolder(), "a-player-whose-name-is-long");
    image->HandleLockRequest(&longName, false);
    EXPECT_FALSE(image->IsDrawingLocked());
}

TEST_F(HostImageTest, APlayersForgedStrokesAndNamesChangeNothing)
{
    CCountingView view;
    ASSERT_EQ(image->AttachControl(&view), 1);
    image->CreateMask();
    image->SetBlankSize(40, 30);
    const std::string reveal = ::StrokeBytes(1, 2, 0, {{0, 0}, {39, 0}, {39, 29}, {0, 29}});
    const std::string ink = ::StrokeBytes(0, 1, 0, {{0, 3}, {30, 3}}, {255, 255});

    // A mask stroke from a player, even one holding the drawing lock, is refused.
    CLogLines log;
    FromPlayer(ann, Frame("IMGLQ", Text(Path()) + std::string(1, '\1')));
    recorder.sent.clear();
    FromPlayer(ann, Frame("IMSTQ", Text(Path()) + reveal));
    EXPECT_EQ(AlphaAt(image->GetMask(), 5, 5), 0);
    // A drawing stroke from a player without the lock is refused; from the holder it is
    // painted and passed on to the others who have the image, not back to the sender.
    FromPlayer(bob, Frame("IMSTQ", Text(Path()) + ink));
    EXPECT_EQ(image->GetDrawing(), nullptr);
    EXPECT_TRUE(recorder.sent.empty());
    FromPlayer(ann, Frame("IMSTQ", Text(Path()) + ink));
    EXPECT_EQ(AlphaAt(image->GetDrawing(), 10, 3), 254);
    ASSERT_EQ(recorder.sent.size(), 1u);
    EXPECT_EQ(recorder.sent[0].to, "bob");
    EXPECT_EQ(recorder.sent[0].message.CodeString(), "IMSTR");
    EXPECT_EQ(PayloadOf(recorder.sent[0].message), Text(Path()) + ink);

    // A player that was not given the image gets no snapshot of it; its lock request is
    // answered, refused, and tells it nothing of the lock.
    CNetUser* eve = ConnectedUser("eve");
    recorder.sent.clear();
    FromPlayer(eve, Frame("IMSSQ", Text(Path()) + Int32(1)));
    FromPlayer(eve, Frame("IMGLQ", Text(Path()) + std::string(1, '\1')));
    ASSERT_EQ(recorder.sent.size(), 1u);
    EXPECT_EQ(recorder.sent[0].to + " " + recorder.sent[0].message.CodeString(), "eve IMGLR");
    EXPECT_EQ(PayloadOf(recorder.sent[0].message), Text(Path()) + std::string(2, '\0'));
    EXPECT_TRUE(log.Contains("Refused a mask stroke of \"maps.map.image\" from 'ann': only the game master masks"));
    EXPECT_TRUE(log.Contains("from 'eve': the image was not shared with the player"));

    // A player's DATAR of an image it owns names no file on the host.
    CDataBaseNode* own = CampaignRoot().FindOrCreateNode("sheets.ann.picture", false, NodeTypeImage);
    own->SetOwner(ann, true);
    qvtest::WriteFile(campaign + "db.xml", "<root version=\"2.2\" />");
    CNetMessage datar("DATAR");
    datar.WriteStdString("sheets.ann.picture");
    uint8_t type = NodeTypeImage;
    datar.WriteBytes(&type, 1);
    datar.WriteStdString("ann");
    datar.WriteStdString("images/map.png");
    datar.WriteBytes(std::string(20, '\0').data(), 20);
    datar.WriteStdString("db.xml");
    for (int i = 0; i < 8; ++i)
        datar.WriteInt(i == 6 || i == 7 ? 10 : 0);
    FromPlayer(ann, datar);
    CImageValue* owned = own->GetValueAs<CImageValue>();
    EXPECT_EQ(owned->GetPictureName(), "");
    EXPECT_EQ(owned->GetMaskName(), "");
    int width = 0, height = 0;
    owned->GetSize(width, height);
    EXPECT_EQ(width, 10); // what else it says is taken
    // Deleting it takes no file of the campaign, and never the database.
    owned->SetFileNames("images/map.png", nullptr, nullptr); // as if the host had named it
    own->ReleaseImages();
    own->Delete();
    EXPECT_TRUE(qv::FileExists(campaign + "images/map.png"));
    EXPECT_TRUE(qv::FileExists(campaign + "db.xml"));
    image->DetachControl(&view);
}

// A module's map is held as a campaign map is: the common part by every player, the client
// part by the players the game master gave the module, the game master's part by those it was
// shared with. Who holds it draws on it under the lock, and the others who hold it see the ink;
// a lock request on a map the player does not hold is answered, refused.
TEST_F(HostImageTest, AModulesMapIsDrawnOnByThoseWhoHoldIt)
{
    CDataBaseNode* root = CDataBaseManager::Instance().FindOrCreateModuleRoot("Bestiary");
    CDataBaseNode* maps = root->CreateChild("image", NodeTypePlain, nullptr, PartModuleCommon | PartModuleDb);
    CImageValue* cave = maps->CreateChild("cave", NodeTypeImage, nullptr, PartModuleCommon)->GetValueAs<CImageValue>();
    CImageValue* hall = maps->CreateChild("hall", NodeTypeImage, nullptr, PartModuleClient)->GetValueAs<CImageValue>();
    CImageValue* lair = maps->CreateChild("lair", NodeTypeImage, nullptr, PartModuleDb)->GetValueAs<CImageValue>();
    for (CImageValue* map : {cave, hall, lair})
        map->SetBlankSize(40, 30);
    CNetUser* eve = ConnectedUser("eve");
    recorder.users = {ann, eve};
    const std::string ink = ::StrokeBytes(0, 1, 0, {{0, 3}, {30, 3}}, {255, 255});
    // What one map's lock request and stroke from eve bring: the messages sent, and the lock.
    auto drawn = [&](const std::string& path, CImageValue* map)
    {
        recorder.sent.clear();
        FromPlayer(eve, Frame("IMGLQ", Text(path) + std::string(1, '\1')));
        FromPlayer(eve, Frame("IMSTQ", Text(path) + ink));
        std::vector<std::string> seen;
        for (const CFrameRecorder::Sent& sent : recorder.sent)
            seen.push_back(sent.to + " " + sent.message.CodeString() + " " +
                           PayloadOf(sent.message).substr(path.size() + 1, 2));
        if (map->IsDrawingLocked())
            FromPlayer(eve, Frame("IMGLQ", Text(path) + std::string(1, '\0')));
        return seen;
    };
    const std::vector<std::string> granted{"ann IMGNR ev", "eve IMGLR \1\1",
                                           "ann IMSTR " + ink.substr(0, 2)};
    CLogLines log;
    EXPECT_EQ(drawn("image.cave@Bestiary", cave), granted);
    EXPECT_FALSE(log.Contains("Refused")) << (log.lines.empty() ? "" : log.lines[0]);
    EXPECT_EQ(AlphaAt(cave->GetDrawing(), 10, 3), 254);

    const std::vector<std::string> refused{"eve IMGLR " + std::string(2, '\0')};
    EXPECT_EQ(drawn("image.hall@Bestiary", hall), refused);
    ModuleManager().Record("Bestiary").permission = ModuleAllow;
    EXPECT_EQ(drawn("image.hall@Bestiary", hall), granted);

    EXPECT_EQ(drawn("image.lair@Bestiary", lair), refused);
    EXPECT_TRUE(log.Contains("Refused a drawing lock request of \"image.lair@Bestiary\" from 'eve': the "
                             "player holds no such image"));
    EXPECT_EQ(lair->GetDrawing(), nullptr);
    lair->GetNode()->AddHolder("eve", false, true);
    lair->GetNode()->AddHolder("ann", false, true);
    EXPECT_EQ(drawn("image.lair@Bestiary", lair), granted);

    ModuleManager().ForgetRecords();
    CDataBaseManager::Instance().RemoveModuleTree("Bestiary");
}

TEST_F(HostImageTest, OnlyTheUsersOwnAnnouncedSnapshotIsDeletedOnItsAcknowledgement)
{
    CCountingView view;
    ASSERT_EQ(image->AttachControl(&view), 1);
    image->SendSnapshot(ImageLayerDrawing, ann);
    CLayerSnapshots::Instance().Finish();
    ASSERT_EQ(AnnouncedTo(recorder, "ann").size(), 1u);
    const std::string announced = AnnouncedTo(recorder, "ann")[0];
    const std::string file = campaign + announced.substr(std::string("campaign/").size());
    ASSERT_TRUE(qv::FileExists(file));

    qvtest::WriteFile(campaign + "temp/other", "x");
    for (auto [user, path] : std::vector<std::pair<CNetUser*, std::string>>{
             {ann, "campaign/temp/other"}, {ann, "campaign/db.xml"}, {ann, ""}, {bob, announced}})
        FromPlayer(user, Frame("IMSAQ", Text(path)));
    EXPECT_TRUE(qv::FileExists(file));
    EXPECT_TRUE(qv::FileExists(campaign + "temp/other"));
    FromPlayer(ann, Frame("IMSAQ", Text(announced)));
    EXPECT_FALSE(CSnapshotFiles::Instance().IsAnnounced(announced));
    // The image keeps it for the next askers while its layer is as it was; once the layer
    // changed and the next snapshot was made, nobody needs it.
    EXPECT_TRUE(qv::FileExists(file));
    image->DrawInkLine(1, 1, 5, 5, 255);
    image->SendSnapshot(ImageLayerDrawing, ann);
    CLayerSnapshots::Instance().Finish();
    EXPECT_EQ(recorder.Of("IMSSR").size(), 2u);
    EXPECT_FALSE(qv::FileExists(file));
    image->DetachControl(&view);
}


// A snapshot is made once while its layer does not change, for every asker; each player has a
// few answers on their way at most, the rest of its requests wait their turn (and are all
// answered, in order), and a flood of requests is refused. The file server gives a snapshot
// only to the users it was announced to.
TEST_F(HostImageTest, SnapshotsAreMadeOnceAndPaced)
{
    for (CNetUser* user : {ann, bob})
        FromPlayer(user, Frame("IMSSQ", Text(Path()) + Int32(0)));
    CLayerSnapshots::Instance().Finish();
    const std::vector<std::string> first = AnnouncedTo(recorder, "ann");
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(AnnouncedTo(recorder, "bob"), first);
    EXPECT_TRUE(CSnapshotFiles::Instance().IsAnnouncedTo(first[0], {ann}));
    EXPECT_FALSE(CSnapshotFiles::Instance().IsAnnouncedTo(first[0], {ConnectedUser("eve")}));
    // The name holds a part nobody can work out from the user, the image and the time.
    EXPECT_GT(first[0].size(), std::string("campaign/temp/drawing_snapshot_ann_12345678_1700000000_").size() + 8);

    // After a stroke the next asker gets a new one; ann asks ten times at once and gets the
    // answers a few at a time, as it fetches them.
    FromPlayer(ann, Frame("IMGLQ", Text(Path()) + std::string(1, '\1')));
    FromPlayer(ann, Frame("IMSTQ", Text(Path()) + ::StrokeBytes(0, 1, 0, {{1, 2}, {9, 4}}, {255, 255})));
    recorder.sent.clear();
    for (int i = 0; i < 10; ++i)
        FromPlayer(ann, Frame("IMSSQ", Text(Path()) + Int32(0)));
    CLayerSnapshots::Instance().Finish();
    std::vector<std::string> answered = AnnouncedTo(recorder, "ann");
    ASSERT_EQ(answered.size(), CLayerSnapshots::kInFlightPerUser - 1); // the first is still on its way
    EXPECT_NE(answered[0], first[0]);
    for (const std::string& path : answered)
        EXPECT_EQ(path, answered[0]);
    FromPlayer(ann, Frame("IMSAQ", Text(first[0])));
    for (const std::string& path : answered)
        FromPlayer(ann, Frame("IMSAQ", Text(path)));
    CLayerSnapshots::Instance().Finish();
    FromPlayer(ann, Frame("IMSAQ", Text(answered[0])));
    for (int round = 0; round < 5; ++round)
    {
        for (const std::string& path : AnnouncedTo(recorder, "ann"))
            FromPlayer(ann, Frame("IMSAQ", Text(path)));
        CLayerSnapshots::Instance().Finish();
    }
    EXPECT_EQ(AnnouncedTo(recorder, "ann").size(), 10u);
    // The file stays for the next askers while the layer is as it was; bob's first is gone.
    EXPECT_TRUE(qv::FileExists(campaign + answered[0].substr(std::string("campaign/").size())));

    // A flood of requests from one that never fetches: a few answered, a bounded number kept,
    // the rest refused.
    for (size_t i = 0; i < CLayerSnapshots::kWaitingPerUser + CLayerSnapshots::kInFlightPerUser + 5; ++i)
        FromPlayer(bob, Frame("IMSSQ", Text(Path()) + Int32(0)));
    CLayerSnapshots::Instance().Finish();
    // The first three answered (its first is still on its way), the next 64 kept, the rest refused.
    EXPECT_EQ(AnnouncedTo(recorder, "bob").size(), CLayerSnapshots::kInFlightPerUser - 1);
    EXPECT_EQ(CLayerSnapshots::Instance().WaitingFor(bob), CLayerSnapshots::kWaitingPerUser);
}

// Layers that change every pump step still get their snapshots, each the layer as it stood
// when its copy began (when it was asked for); the strokes after that follow the answer to the
// one who asked, those before went before it. One player asking for its own image, which it
// keeps changing, keeps nobody else waiting.
TEST_F(HostImageTest, ALayerChangingEveryStepGetsItsSnapshotAsItStoodWhenAsked)
{
    CDataBaseNode* large = CampaignRoot().FindOrCreateNode("maps.large.image", false, NodeTypeImage);
    large->AddHolder("ann", false, true);
    large->AddHolder("bob", false, true);
    large->GetValueAs<CImageValue>()->SetBlankSize(2048, 1024);
    CNetUser* eve = ConnectedUser("eve");
    recorder.users.push_back(eve);
    CDataBaseNode* own = CampaignRoot().FindOrCreateNode("sheets.eve.sketch", false, NodeTypeImage);
    own->SetOwner(eve, true);
    own->GetValueAs<CImageValue>()->SetBlankSize(2048, 2048);
    FromPlayer(ann, Frame("IMGLQ", Text("maps.large.image") + std::string(1, '\1')));
    FromPlayer(eve, Frame("IMGLQ", Text("sheets.eve.sketch") + std::string(1, '\1')));
    int dots = 0;
    auto dot = [&](CNetUser* user, const std::string& path)
    {
        const int x = 10 + 20 * (dots % 100), y = 10 + 20 * (dots / 100);
        ++dots;
        FromPlayer(user, Frame("IMSTQ", Text(path) + ::StrokeBytes(0, 1, 0, {{x, y}, {x + 1, y}}, {255, 255})));
    };
    // Both drawings are held, as the first strokes made them (off the pump thread, at such sizes).
    large->GetValueAs<CImageValue>()->CreateDrawing();
    own->GetValueAs<CImageValue>()->CreateDrawing();
    for (int i = 0; i < 3; ++i)
        dot(ann, "maps.large.image");
    const int before = dots;
    FromPlayer(bob, Frame("IMSSQ", Text("maps.large.image") + Int32(0)));
    int steps = 0;
    for (; steps < 40 && AnnouncedTo(recorder, "bob").empty(); ++steps)
    {
        dot(ann, "maps.large.image");
        dot(eve, "sheets.eve.sketch");
        FromPlayer(eve, Frame("IMSSQ", Text("sheets.eve.sketch") + Int32(0)));
        CLayerSnapshots::Instance().Run(qv::NowMs());
        // However long writing takes, it is done by the next pump step.
        CLayerSnapshots::Instance().WaitForWriting();
    }
    EXPECT_LT(steps, 10);
    ASSERT_EQ(AnnouncedTo(recorder, "bob").size(), 1u);

    // The snapshot holds the dots from before bob asked, and none of those after.
    const std::string announced = AnnouncedTo(recorder, "bob")[0];
    std::optional<std::string> png = qv::ReadWholeFile(campaign + announced.substr(std::string("campaign/").size()));
    ASSERT_TRUE(png);
    CBitmap snapshot;
    ASSERT_TRUE(snapshot.CreateMaskFromMemory(png->data(), png->size(), 0));
    for (int n = 0; n < 3 + steps * 2; n += n < before ? 1 : 2)
        EXPECT_EQ(AlphaAt(&snapshot, 10 + 20 * (n % 100), 10 + 20 * (n / 100)), n < before ? 254 : 0) << n;
    // Bob got the first dots before the answer and the later ones right after it.
    std::vector<std::string> bobs;
    for (const auto& sent : recorder.sent)
        if (sent.to == "bob")
            bobs.push_back(sent.message.CodeString());
    const std::vector<std::string> expected = [&]
    {
        std::vector<std::string> codes{"IMGNR"}; // ann took the lock
        codes.insert(codes.end(), size_t(before), "IMSTR");
        codes.push_back("IMSSR");
        codes.insert(codes.end(), size_t(steps), "IMSTR");
        return codes;
    }();
    EXPECT_EQ(bobs, expected);

    // Eve, who asks for its own image while drawing on it, gets its snapshots too.
    for (int more = 0; more < 20 && AnnouncedTo(recorder, "eve").empty(); ++more)
    {
        dot(eve, "sheets.eve.sketch");
        CLayerSnapshots::Instance().Run(qv::NowMs());
        CLayerSnapshots::Instance().WaitForWriting();
    }
    EXPECT_FALSE(AnnouncedTo(recorder, "eve").empty());
}

TEST_F(HostImageTest, UsersReportingThePictureMakeTheFlag)
{
    EXPECT_FALSE(image->AllUsersHaveImage());
    FromPlayer(ann, Frame("IMGAR", std::string(1, '\1') + Text(Path())));
    EXPECT_FALSE(image->AllUsersHaveImage());
    FromPlayer(bob, Frame("IMGAR", std::string(1, '\1') + Text(Path())));
    EXPECT_TRUE(image->AllUsersHaveImage());
    // A user who leaves no longer counts; one who comes back reports again.
    ImageSessionObserver().OnUserDisconnected(*bob);
    recorder.users = {ann, bob};
    image->UpdateAllUsersHaveImage();
    EXPECT_FALSE(image->AllUsersHaveImage());
}

TEST_F(HostImageTest, SharingAgainSendsTheImageButNotItsTokensAgain)
{
    RegisterTokenPrototype(TheAssetManager().TokenPictures(),
                           std::make_unique<CTokenPrototype>("tokens/shared/orc.png", 0, std::string(),
                                                             "tokens/shared", "tokens/shared/orc.png"));
    CDataBaseNode* cave = CampaignRoot().FindOrCreateNode("maps.cave.image", false, NodeTypeImage);
    CImageValue* map = cave->GetValueAs<CImageValue>();
    ASSERT_NE(map, nullptr);
    map->SetFileNames("images/map.png", nullptr, nullptr);
    ASSERT_NE(map->AddToken(FindTokenPrototype("tokens/shared/orc.png"), 10, 20, -1, true), nullptr);
    ASSERT_NE(map->AddOrUpdatePointer("GM", 1, 0, 0, 30, 40, 1, std::string()), nullptr);
    // The token and pointer frames each user got.
    auto frames = [&]
    {
        std::vector<std::string> seen;
        for (const CFrameRecorder::Sent& s : recorder.sent)
            if (s.message.CodeString() == "TOKAR" || s.message.CodeString() == "PNTRR")
                seen.push_back(s.to + " " + s.message.CodeString());
        return seen;
    };

    // Shared with ann, then again after a grid change, then "Preload Image" to everyone:
    // the image goes each time, its token and pointer once to each user.
    map->SendToUser(ann);
    map->SetGrid(10, 0, 0);
    map->SendToUser(ann);
    map->SendToAll();
    EXPECT_EQ(recorder.Of("DATAR").size(), 4u);
    const std::vector<std::string> once{"ann TOKAR", "ann PNTRR", "bob TOKAR", "bob PNTRR"};
    EXPECT_EQ(frames(), once);

    // A user who left and comes back gets them again.
    ImageSessionObserver().OnUserDisconnected(*bob);
    map->SendToUser(bob);
    std::vector<std::string> again = once;
    again.insert(again.end(), {"bob TOKAR", "bob PNTRR"});
    EXPECT_EQ(frames(), again);
}

// The game master takes a map back from ann (her copy is deleted) and gives it to her again:
// its token, its pointer and who holds the drawing lock come with it again, once; a share that
// changes nothing for her sends the image alone.
TEST_F(HostImageTest, AMapTakenBackAndGivenAgainArrivesWhole)
{
    RegisterTokenPrototype(TheAssetManager().TokenPictures(),
                           std::make_unique<CTokenPrototype>("tokens/shared/orc.png", 0, std::string(),
                                                             "tokens/shared", "tokens/shared/orc.png"));
    ASSERT_NE(image->AddToken(FindTokenPrototype("tokens/shared/orc.png"), 10, 20, -1, true), nullptr);
    ASSERT_NE(image->AddOrUpdatePointer("GM", 1, 0, 0, 30, 40, 1, std::string()), nullptr);
    FromPlayer(bob, Frame("IMGLQ", Text(Path()) + std::string(1, '\1')));
    ASSERT_EQ(image->GetLockHolder(), "bob");
    // What ann was sent besides the image itself.
    auto toAnn = [&]
    {
        std::vector<std::string> seen;
        for (const CFrameRecorder::Sent& s : recorder.sent)
            if (s.to == "ann" && s.message.CodeString() != "DATAR")
                seen.push_back(s.message.CodeString());
        recorder.sent.clear();
        return seen;
    };
    const std::vector<std::string> whole{"TOKSR", "TOKLR", "TOKAR", "TOKUR", "PNTRR", "IMGNR"};
    image->SendToUser(bob);
    recorder.sent.clear();
    image->SendToUser(ann);
    EXPECT_EQ(toAnn(), whole);
    image->SendToUser(ann);
    EXPECT_EQ(toAnn(), std::vector<std::string>{});

    for (int round = 0; round < 2; ++round)
    {
        node->RemoveHolder("ann");
        EXPECT_EQ(toAnn(), std::vector<std::string>{"DATDR"}) << round;
        image->SendToUser(ann);
        EXPECT_EQ(toAnn(), whole) << round;
        image->SendToUser(ann);
        EXPECT_EQ(toAnn(), std::vector<std::string>{}) << round;
    }
    // bob, who kept the map, is sent nothing again.
    image->SendToUser(bob);
    for (const CFrameRecorder::Sent& s : recorder.sent)
        EXPECT_EQ(s.message.CodeString(), "DATAR");
}

// The host's file server hands a map's picture only to users the map was given to (or who
// own it): a player cannot fetch the game master's other maps by their file names.
TEST_F(HostImageTest, AMapsPictureIsServedOnlyToThoseGivenTheMap)
{
    CNetUser* carol = ConnectedUser("carol");
    const std::vector<const CNetUser*> annAlone{ann}, carolAlone{carol}, both{carol, bob};
    EXPECT_TRUE(CImageValue::IsPictureShownTo("images/map.png", annAlone));
    EXPECT_FALSE(CImageValue::IsPictureShownTo("images/map.png", carolAlone));
    EXPECT_TRUE(CImageValue::IsPictureShownTo("images/map.png", both)); // one of them holds it
    EXPECT_FALSE(CImageValue::IsPictureShownTo("images/other.png", annAlone));
    EXPECT_FALSE(CImageValue::IsPictureShownTo("", annAlone));
    image->SendToUser(carol);
    EXPECT_TRUE(CImageValue::IsPictureShownTo("images/map.png", carolAlone));
}

TEST_F(HostImageTest, WhoHoldsTheDrawingLockIsToldToThoseWhoHaveTheImageOnly)
{
    // carol is at the table but not yet given the map.
    CNetUser* carol = ConnectedUser("carol");
    recorder.users = {ann, bob, carol};
    auto heard = [&](const char* code)
    {
        std::vector<std::string> seen;
        for (const CFrameRecorder::Sent& s : recorder.sent)
            if (s.message.CodeString() == code)
                seen.push_back(s.to + " " + PayloadOf(s.message).substr(Path().size() + 1));
        return seen;
    };
    FromPlayer(ann, Frame("IMGLQ", Text(Path()) + std::string(1, '\1')));
    EXPECT_EQ(heard("IMGNR"), (std::vector<std::string>{"bob " + Text("ann") + '\1'}));

    // Given the map while ann draws, carol hears who holds the lock, after the image itself.
    recorder.sent.clear();
    image->SendToUser(carol);
    EXPECT_EQ(heard("IMGNR"), (std::vector<std::string>{"carol " + Text("ann") + '\1'}));
    ASSERT_FALSE(recorder.sent.empty());
    EXPECT_EQ(recorder.sent.front().message.CodeString(), "DATAR");

    // ann quits mid-stroke: the lock is free, everyone who has the map hears so, and carol
    // takes it.
    recorder.sent.clear();
    recorder.users = {bob, carol}; // the network manager lets go of a leaving user first
    ImageSessionObserver().OnUserDisconnected(*ann);
    EXPECT_FALSE(image->IsDrawingLocked());
    EXPECT_EQ(heard("IMGNR"), (std::vector<std::string>{"bob " + Text("") + '\0', "carol " + Text("") + '\0'}));
    FromPlayer(carol, Frame("IMGLQ", Text(Path()) + std::string(1, '\1')));
    EXPECT_EQ(image->GetLockHolder(), "carol");

    // The game master holds it when dave is given the map: he hears it is locked (the host's
    // name is empty).
    FromPlayer(carol, Frame("IMGLQ", Text(Path()) + std::string(1, '\0')));
    image->RequestDrawingLock(true);
    CNetUser* dave = ConnectedUser("dave");
    recorder.users = {bob, carol, dave};
    recorder.sent.clear();
    image->SendToUser(dave);
    EXPECT_EQ(heard("IMGNR"), (std::vector<std::string>{"dave " + Text("") + '\1'}));
    image->RequestDrawingLock(false);
    FromPlayer(carol, Frame("IMGLQ", Text(Path()) + std::string(1, '\1')));
    EXPECT_EQ(image->GetLockHolder(), "carol");

    // The map is deleted while carol holds its lock, and then she quits: nothing is told of a
    // map that is gone; a request for its lock is refused.
    recorder.sent.clear();
    node->ReleaseImages();
    node->Delete();
    image = nullptr;
    recorder.users = {bob, dave};
    ImageSessionObserver().OnUserDisconnected(*carol);
    EXPECT_TRUE(recorder.Of("IMGNR").empty());
    FromPlayer(bob, Frame("IMGLQ", Text(Path()) + std::string(1, '\1')));
    EXPECT_EQ(heard("IMGLR"), (std::vector<std::string>{"bob " + std::string(2, '\0')}));
}

// A player who joins late, or comes back, has a module's map from the module, not from the
// host: when it reports the picture, the map as the host has it and what lies on it come to it
// once (the value, the locks, each token with its state, each pointer, who holds the drawing
// lock), as with a campaign map it is given. A map of the game master's part it does not hold brings nothing.
TEST_F(HostImageTest, APlayerShowingAModulesMapGetsWhatLiesOnIt)
{
    RegisterTokenPrototype(TheAssetManager().TokenPictures(),
                           std::make_unique<CTokenPrototype>("tokens/shared/orc.png", 0, std::string(),
                                                             "tokens/shared", "tokens/shared/orc.png"));
    CDataBaseNode* root = CDataBaseManager::Instance().FindOrCreateModuleRoot("Bestiary");
    CDataBaseNode* maps = root->CreateChild("image", NodeTypePlain, nullptr, PartModuleCommon | PartModuleDb);
    CImageValue* cave = maps->CreateChild("cave", NodeTypeImage, nullptr, PartModuleCommon)->GetValueAs<CImageValue>();
    CImageValue* lair = maps->CreateChild("lair", NodeTypeImage, nullptr, PartModuleDb)->GetValueAs<CImageValue>();
    for (CImageValue* map : {cave, lair})
    {
        map->SetBlankSize(40, 30);
        ASSERT_NE(map->AddToken(FindTokenPrototype("tokens/shared/orc.png"), 10, 20, -1, true), nullptr);
        ASSERT_NE(map->AddOrUpdatePointer("", 1, 0, 0, 30, 40, 1, std::string()), nullptr);
    }
    FromPlayer(ann, Frame("IMGLQ", Text("image.cave@Bestiary") + std::string(1, '\1')));
    ASSERT_EQ(cave->GetLockHolder(), "ann");
    CNetUser* carol = ConnectedUser("carol");
    recorder.users = {ann, bob, carol};
    auto toCarol = [&]
    {
        std::vector<std::string> seen;
        for (const CFrameRecorder::Sent& s : recorder.sent)
            if (s.to == "carol")
                seen.push_back(s.message.CodeString());
        recorder.sent.clear();
        return seen;
    };
    auto reports = [&](const std::string& path) { FromPlayer(carol, Frame("IMGAR", std::string(1, '\1') + Text(path))); };
    // The map's value first: the grid and mask the game master gave it, not the module's.
    const std::vector<std::string> whole{"DATAR", "TOKSR", "TOKLR", "TOKAR", "TOKUR", "PNTRR", "IMGNR"};
    recorder.sent.clear();
    reports("image.cave@Bestiary");
    EXPECT_EQ(toCarol(), whole);
    reports("image.cave@Bestiary");
    EXPECT_EQ(toCarol(), std::vector<std::string>{});
    reports("image.lair@Bestiary");
    EXPECT_EQ(toCarol(), std::vector<std::string>{});

    // She leaves and comes back: it all comes again.
    ImageSessionObserver().OnUserDisconnected(*carol);
    reports("image.cave@Bestiary");
    EXPECT_EQ(toCarol(), whole);
    CDataBaseManager::Instance().RemoveModuleTree("Bestiary");
}

// "Delete Mask": the players hear that the mask went before they hear of the tokens it hid, on
// a campaign map (its holders) and on a module's map (every player who holds it).
TEST_F(HostImageTest, DeleteMaskTellsThePlayersTheMaskWentBeforeTheTokensItHid)
{
    RegisterTokenPrototype(TheAssetManager().TokenPictures(),
                           std::make_unique<CTokenPrototype>("tokens/shared/orc.png", 0, std::string(),
                                                             "tokens/shared", "tokens/shared/orc.png"));
    CDataBaseNode* root = CDataBaseManager::Instance().FindOrCreateModuleRoot("Bestiary");
    CImageValue* cave = root->CreateChild("cave", NodeTypeImage, nullptr, PartModuleCommon)->GetValueAs<CImageValue>();
    // The campaign map's mask reveals its left half; the module's map has no picture to read
    // its mask for, which hides every token.
    WriteLayer("masks/cave.png", 40, 30, [](int x, int) { return x < 20 ? 255 : 0; });
    for (CImageValue* map : {image, cave})
    {
        SCOPED_TRACE(map->GetNodePath());
        map->SetFileNames(map->GetPictureName().c_str(), "masks/cave.png", nullptr);
        CTokenInstance* hidden = map->AddToken(FindTokenPrototype("tokens/shared/orc.png"), 30, 10, -1, false);
        ASSERT_NE(hidden, nullptr);
        ASSERT_FALSE(hidden->IsVisible());
        recorder.sent.clear();
        map->DeleteMaskForEveryone();
        EXPECT_TRUE(hidden->IsVisible());
        std::vector<std::string> seen;
        for (const CFrameRecorder::Sent& s : recorder.sent)
            if (s.message.CodeString() == "DATAR" || s.message.CodeString() == "TOKAR")
                seen.push_back(s.to + " " + s.message.CodeString());
        const std::vector<std::string> order{"ann DATAR", "bob DATAR", "all TOKAR"};
        EXPECT_EQ(seen, order);
    }
    CDataBaseManager::Instance().RemoveModuleTree("Bestiary");
}

// On a player, the tokens a mask hid show once the host's word comes that the mask went,
// whether they arrived before that word or after it.
TEST_F(ImageTest, APlayersTokensShowWhenTheMaskGoes)
{
    RegisterTokenPrototype(TheAssetManager().TokenPictures(),
                           std::make_unique<CTokenPrototype>("tokens/shared/orc.png", 0, std::string(),
                                                             "tokens/shared", "tokens/shared/orc.png"));
    CFrameRecorder recorder;
    recorder.host = false;
    ProgramMode = ModeClient;
    SetNetSender(&recorder);
    CImageValue& map = Image();
    map.SetBlankSize(40, 30);
    const uint8_t digest[20] = {};
    map.ApplyImageData("", digest, "masks/cave.png", 0, 0, 0, 0, 0, 100, 40, 30, false);
    CCountingView view;
    ASSERT_EQ(map.AttachControl(&view), 1);
    map.ApplyStroke(Polygon(ImageLayerMask, StrokeAdd, {{0, 0}, {19, 0}, {19, 29}, {0, 29}}));
    CTokenInstance* early = map.AddToken(FindTokenPrototype("tokens/shared/orc.png"), 30, 10, 1, true);
    ASSERT_NE(early, nullptr);
    EXPECT_FALSE(early->IsVisible());
    map.ApplyImageData("", digest, "", 0, 0, 0, 0, 0, 100, 40, 30, false);
    EXPECT_TRUE(early->IsVisible());
    CTokenInstance* late = map.AddToken(FindTokenPrototype("tokens/shared/orc.png"), 35, 20, 2, true);
    ASSERT_NE(late, nullptr);
    EXPECT_TRUE(late->IsVisible());
    map.DetachControl(&view);
    SetNetSender(nullptr);
}
