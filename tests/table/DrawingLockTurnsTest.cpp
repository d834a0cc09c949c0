// Whose turn comes next at a map's drawing lock: the game master first, then the player whose
// turns lapsed least, who kept others waiting least and who waited longest, all names of an
// address one player waiting anew after each of its turns; how long a turn lasts while others
// wait, what a lapse costs and what forgives it, players the game master took the lock from, and
// the strokes of a turn that ended.
#include "table/DrawingLockTurns.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "tests/database/PackTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

namespace
{
using EEnd = CDrawingLockTurns::EEnd;
using Turns = CDrawingLockTurns;
constexpr uint32_t kHers = 0x7F000001, kTheirs = 0x7F000002;

// What the system says of each name's link (none: it does not say).
class CLinks : public packtest::FakeHostSender
{
public:
    std::optional<uint64_t> RoundTripMs(const CNetUser* user) const override
    {
        auto found = roundTrips.find(user);
        return found == roundTrips.end() ? std::nullopt : std::optional<uint64_t>(found->second);
    }
    std::map<const CNetUser*, uint64_t> roundTrips;
};

struct CTurnsFixture
{
    CTurnsFixture()
    {
        for (CNetUser* user : {&ann, &grab1, &grab2})
            user->SetAddress(user == &ann ? kHers : kTheirs);
        SetNetSender(&links);
    }
    ~CTurnsFixture() { SetNetSender(nullptr); }
    std::string Next(bool gameMasterWaits = false) const
    {
        const std::optional<Turns::Turn> next = turns.Next(gameMasterWaits, now);
        return !next ? "nobody" : next->gameMaster ? "the game master" : next->user->GetName();
    }
    // The name takes the lock and, while another waits, holds it for a turn, sending a stroke
    // that changes nothing.
    void Lapses(const CNetUser* user)
    {
        turns.Began(user, now);
        turns.StrokeCame(user, now);
        now += turns.TurnMs(user);
        turns.Ended(user, EEnd::Over, now);
    }
    // The turn under way is over while another waits, at the first step of 10 ms it is: how
    // long it lasted.
    uint64_t LastsWhileAnnWaits(const std::function<void(uint64_t t)>& meanwhile = {})
    {
        turns.Wait(&ann, now);
        const uint64_t began = now;
        while (!turns.TurnOver(false, now))
        {
            if (meanwhile)
                meanwhile(now - began);
            now += 10;
        }
        turns.GaveUp(&ann);
        return now - began;
    }
    CNetUser ann{"ann"}, grab1{"grab1"}, grab2{"grab2"}, loner{"loner"};
    CLinks links;
    Turns turns;
    uint64_t now = 1000;
};
} // namespace

TEST(DrawingLockTurns, TheLockGoesRoundThePeopleAtTheTable)
{
    const struct Case
    {
        const char* what;
        std::function<void(CTurnsFixture&)> before;
        bool gameMasterWaits;
        const char* next;
    } cases[] = {
        {"nobody waits", [](CTurnsFixture&) {}, false, "nobody"},
        {"the first to wait", [](CTurnsFixture& f) { f.turns.Wait(&f.grab1, 10), f.turns.Wait(&f.ann, 20); },
         false, "grab1"},
        {"the game master before any player",
         [](CTurnsFixture& f) { f.turns.Wait(&f.grab1, 10), f.turns.Wait(&f.ann, 20); }, true,
         "the game master"},
        {"a player's turn ended: its other names wait from then",
         [](CTurnsFixture& f)
         {
             f.turns.Wait(&f.grab1, 10), f.turns.Wait(&f.grab2, 11), f.turns.Wait(&f.ann, 20);
             f.turns.Began(&f.grab1, 30), f.turns.Ended(&f.grab1, EEnd::GivenBack, 30);
         },
         false, "ann"},
        {"asking again keeps a name's place",
         [](CTurnsFixture& f)
         { f.turns.Wait(&f.grab1, 10), f.turns.Wait(&f.ann, 20), f.turns.Wait(&f.grab1, 25); },
         false, "grab1"},
        {"the player whose turn lapsed sits out a turn, whatever its names",
         [](CTurnsFixture& f)
         {
             f.Lapses(&f.grab2);
             f.turns.Wait(&f.grab1, 10);
         },
         false, "nobody"},
        {"then it waits behind those who draw",
         [](CTurnsFixture& f)
         {
             f.Lapses(&f.grab2);
             f.turns.Wait(&f.grab1, 10), f.turns.Wait(&f.ann, 20);
             f.now += f.turns.TurnMs(&f.grab2);
         },
         false, "ann"},
        {"and goes when nobody else waits",
         [](CTurnsFixture& f)
         {
             f.Lapses(&f.grab2);
             f.turns.Wait(&f.grab1, 10);
             f.now += f.turns.TurnMs(&f.grab2);
         },
         false, "grab1"},
        {"a lapse is not forgiven in time",
         [](CTurnsFixture& f)
         {
             f.Lapses(&f.grab2);
             f.turns.Wait(&f.grab1, 10), f.turns.Wait(&f.ann, 20);
             f.now += 3600000;
         },
         false, "ann"},
        {"but by drawing on a turn of the player's own",
         [](CTurnsFixture& f)
         {
             f.Lapses(&f.grab2);
             f.now += f.turns.TurnMs(&f.grab2);
             f.turns.Began(&f.grab1, f.now), f.turns.Drew(&f.grab1, true),
                 f.turns.Ended(&f.grab1, EEnd::GivenBack, f.now);
             f.turns.Wait(&f.grab1, 10), f.turns.Wait(&f.ann, 20);
         },
         false, "grab1"},
        {"a player that held the lock after its strokes while another waited goes behind one that did not",
         [](CTurnsFixture& f)
         {
             f.turns.Began(&f.grab1, f.now), f.turns.StrokeCame(&f.grab1, f.now),
                 f.turns.Drew(&f.grab1, true);
             f.LastsWhileAnnWaits();
             f.turns.Ended(&f.grab1, EEnd::Over, f.now);
             f.turns.Wait(&f.grab2, 10), f.turns.Wait(&f.ann, 20);
         },
         false, "ann"},
        {"and one that let its offer pass",
         [](CTurnsFixture& f)
         {
             f.turns.Offered(&f.grab1, f.now);
             f.now += Turns::kLinkUnknownMs + Turns::kAnswerMs;
             f.turns.Missed(f.now);
             f.turns.Wait(&f.grab2, 10), f.turns.Wait(&f.ann, 20);
         },
         false, "ann"},
        {"for a while",
         [](CTurnsFixture& f)
         {
             f.turns.Offered(&f.grab1, f.now);
             f.now += Turns::kLinkUnknownMs + Turns::kAnswerMs;
             f.turns.Missed(f.now);
             f.turns.Asked(&f.grab1, f.now);
             f.turns.Wait(&f.grab2, 10), f.turns.Wait(&f.ann, 20);
             f.now += 10 * Turns::kDebtHalfLifeMs;
         },
         false, "grab2"},
        {"a player that sent its strokes and gave the lock back does not",
         [](CTurnsFixture& f)
         {
             f.turns.Offered(&f.grab1, f.now), f.turns.Began(&f.grab1, f.now + 40);
             f.turns.Wait(&f.ann, f.now + 40), f.turns.TurnOver(false, f.now + 40);
             f.turns.StrokeCame(&f.grab1, f.now + 80), f.turns.Ended(&f.grab1, EEnd::GivenBack, f.now + 80);
             f.turns.GaveUp(&f.ann);
             f.turns.Wait(&f.grab2, 10), f.turns.Wait(&f.ann, 20);
         },
         false, "grab2"},
        {"the game master took the lock from one name: every name of its address goes behind those who wait",
         [](CTurnsFixture& f)
         {
             f.turns.Began(&f.grab1, 900), f.turns.Ended(&f.grab1, EEnd::TakenBack, 900);
             f.turns.Wait(&f.grab2, 10), f.turns.Wait(&f.ann, 20);
         },
         false, "ann"},
        {"but not behind a free lock",
         [](CTurnsFixture& f)
         {
             f.turns.Began(&f.grab1, 900), f.turns.Ended(&f.grab1, EEnd::TakenBack, 900);
             f.turns.Wait(&f.grab2, 10);
         },
         false, "grab2"},
        {"and for a while only",
         [](CTurnsFixture& f)
         {
             f.turns.Began(&f.grab1, 900), f.turns.Ended(&f.grab1, EEnd::TakenBack, 900);
             f.turns.Wait(&f.grab2, 10), f.turns.Wait(&f.ann, 20);
             f.now += Turns::kTakenBackMs;
         },
         false, "grab2"},
        {"a name without an address is a player of its own",
         [](CTurnsFixture& f) { f.Lapses(&f.grab1), f.turns.Wait(&f.grab1, 10), f.turns.Wait(&f.loner, 20); },
         false, "loner"},
        {"a name that left waits no more",
         [](CTurnsFixture& f)
         { f.turns.Wait(&f.grab1, 10), f.turns.Wait(&f.ann, 20), f.turns.Forget(&f.grab1); },
         false, "ann"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CTurnsFixture f;
        c.before(f);
        EXPECT_EQ(f.Next(c.gameMasterWaits), c.next);
    }
}

// While nobody waits a turn lasts as long as its holder likes. While another waits it lasts what
// the holder's program needs to send what it drew over its link, as the system says the link
// is (not as long as the player takes to answer): it ends once its strokes stopped coming, a
// second after it began when none came, whatever the holder sends; and at once for a player
// sitting out, who held a free lock nobody else wanted. An offer lasts the link and a moment.
TEST(DrawingLockTurns, ATurnLastsWhatSendingItsStrokesTakes)
{
    const struct Case
    {
        const char* what;
        std::optional<uint64_t> link; // what the system says
        std::function<void(CTurnsFixture&, uint64_t t)> meanwhile;
        uint64_t lasts;
    } cases[] = {
        {"nothing comes", std::nullopt, {}, Turns::kOwnMs + Turns::kLinkUnknownMs},
        {"nothing comes, over a link of 2 s", 2000, {}, Turns::kOwnMs + 2000},
        {"a link as long as a link may be", 60000, {}, Turns::kOwnMs + Turns::kLinkAtMostMs},
        {"a stroke at 300 ms, then nothing", 10,
         [](CTurnsFixture& f, uint64_t t)
         {
             if (t == 300)
                 f.turns.StrokeCame(&f.grab1, f.now);
         },
         300 + 10 + Turns::kStrokesStopMs},
        {"strokes every 100 ms", 10,
         [](CTurnsFixture& f, uint64_t t)
         {
             if (t % 100 == 0)
                 f.turns.StrokeCame(&f.grab1, f.now);
         },
         Turns::kOwnMs + 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CTurnsFixture f;
        if (c.link)
            f.links.roundTrips[&f.grab1] = *c.link;
        // Taken 900 ms into its offer: no longer.
        f.turns.Wait(&f.grab1, f.now);
        f.turns.Offered(&f.grab1, f.now);
        f.now += 900;
        f.turns.Began(&f.grab1, f.now);
        EXPECT_FALSE(f.turns.TurnOver(false, f.now + 600000)); // nobody waits
        auto meanwhile = [&](uint64_t t)
        {
            if (c.meanwhile)
                c.meanwhile(f, t);
        };
        EXPECT_EQ(f.LastsWhileAnnWaits(meanwhile), c.lasts);
    }

    CTurnsFixture f;
    f.links.roundTrips[&f.grab1] = 300;
    f.turns.Offered(&f.grab1, f.now);
    EXPECT_FALSE(f.turns.OfferOver(f.now + 300 + Turns::kAnswerMs - 1));
    EXPECT_TRUE(f.turns.OfferOver(f.now + 300 + Turns::kAnswerMs));
    // Sitting out, it took the free lock nobody else wanted: its turn is over once another waits.
    f.Lapses(&f.grab2);
    EXPECT_TRUE(f.turns.TakesFreeLock(&f.grab2, false, f.now));
    f.turns.Began(&f.grab2, f.now);
    EXPECT_EQ(f.LastsWhileAnnWaits(), 0u);
}

// A lapse, a turn held without changing the drawing or an offer never answered by any name of
// the player, sits the player out for a turn, twice as long at each further lapse, and owes an
// offence once; drawing on a turn of its own forgives it all. An offer answered late (a busy
// program) lapses not.
TEST(DrawingLockTurns, NotDrawingOnATurnCostsMoreEachTimeAndOnlyDrawingForgivesIt)
{
    CTurnsFixture f;
    std::vector<uint64_t> satOut;
    for (int lapse = 0; lapse < 4; ++lapse)
    {
        uint64_t lapsedAt = 0;
        if (lapse % 2 == 0)
        {
            f.Lapses(lapse == 0 ? &f.grab1 : &f.grab2);
            lapsedAt = f.now;
        }
        else
        {
            // Let pass, and answered late: no lapse. Let pass, and never answered: a lapse.
            for (const bool answered : {true, false})
            {
                f.turns.Wait(&f.grab2, f.now);
                f.turns.Offered(&f.grab2, f.now);
                const uint64_t offered = f.now;
                f.now += Turns::kLinkUnknownMs + Turns::kAnswerMs;
                EXPECT_TRUE(f.turns.OfferOver(f.now));
                EXPECT_EQ(f.turns.Missed(f.now), &f.grab2);
                EXPECT_FALSE(f.turns.Waits(&f.grab2)); // it asks again
                if (answered)
                    EXPECT_FALSE(f.turns.Asked(&f.grab2, f.now + 2000));
                std::vector<Turns::Due> due;
                for (; due.empty() && f.now < offered + 60000; f.now += 10)
                    due = f.turns.TakeDue(f.now, [](const CNetUser*) { return false; });
                if (answered)
                    EXPECT_TRUE(due.empty());
                else
                {
                    ASSERT_EQ(due.size(), 1u);
                    EXPECT_EQ(due[0].user, &f.grab2);
                    EXPECT_TRUE(due[0].lapsed && due[0].offer);
                    EXPECT_EQ(f.now - 10, offered + Turns::kLinkUnknownMs + Turns::kLateAnswerMs);
                    lapsedAt = f.now - 10;
                }
            }
        }
        f.turns.Wait(&f.grab1, f.now);
        while (f.Next() == "nobody")
            f.now += 10;
        satOut.push_back(f.now - lapsedAt);
    }
    const uint64_t turn = f.turns.TurnMs(&f.grab1);
    EXPECT_EQ(satOut, (std::vector<uint64_t>{turn, 2 * turn, 4 * turn, 8 * turn}));
    EXPECT_TRUE(f.turns.TakeOffence(&f.grab1));
    EXPECT_TRUE(f.turns.TakeOffence(&f.grab2));
    EXPECT_FALSE(f.turns.TakeOffence(&f.grab2));

    // Four lapses in a row: it goes behind one who draws.
    f.turns.Wait(&f.ann, f.now + 1);
    EXPECT_EQ(f.Next(), "ann");
    f.turns.GaveUp(&f.ann);
    // A fifth: it sits out; a stroke of a later turn that ended changed the drawing: nothing
    // forgiven; one of that turn, all.
    f.Lapses(&f.grab2);
    EXPECT_EQ(f.Next(), "nobody");
    f.turns.Drew(&f.grab2, false);
    EXPECT_EQ(f.Next(), "nobody");
    f.turns.Drew(&f.grab2, true);
    EXPECT_FALSE(f.turns.TakeOffence(&f.grab2));
    EXPECT_EQ(f.Next(), "grab1");
}

// The strokes a name sent in a turn that ended under it, before it heard so, are taken until it
// next asks about the lock: within a turn's time of the end, never later. A name of whose turn
// nothing came before the end (it holds the lock through its drag) is not told until its stroke
// came, nor charged a lapse when its stroke drew; at most kUntoldAtMostMs. A turn given back
// leaves none.
TEST(DrawingLockTurns, TheStrokesOfATurnThatEndedUnderItsHolderAreTakenForATurnsTime)
{
    const auto noneWait = [](const CNetUser*) { return false; };
    for (const EEnd how : {EEnd::Over, EEnd::TakenBack, EEnd::GivenBack})
    {
        SCOPED_TRACE(int(how));
        CTurnsFixture f;
        f.turns.Began(&f.grab1, f.now);
        f.turns.StrokeCame(&f.grab1, f.now + 100);
        f.turns.Drew(&f.grab1, true);
        const uint64_t end = f.now + 5000;
        EXPECT_FALSE(f.turns.Ended(&f.grab1, how, end));
        const bool taken = how != EEnd::GivenBack;
        const uint64_t turn = f.turns.TurnMs(&f.grab1);
        EXPECT_EQ(f.turns.MayDrawLate(&f.grab1, end + turn - 1), taken);
        EXPECT_FALSE(f.turns.MayDrawLate(&f.grab1, end + turn));
        EXPECT_FALSE(f.turns.MayDrawLate(&f.grab1, end + 30000));
        EXPECT_FALSE(f.turns.MayDrawLate(&f.grab2, end));
        EXPECT_FALSE(f.turns.Untold(&f.grab1));
        f.turns.Asked(&f.grab1, end);
        EXPECT_FALSE(f.turns.MayDrawLate(&f.grab1, end));
    }

    // Nothing came: untold, its stroke taken for kUntoldAtMostMs.
    for (const uint64_t strokeAfter : {uint64_t(4000), Turns::kUntoldAtMostMs - 1, Turns::kUntoldAtMostMs})
    {
        SCOPED_TRACE(strokeAfter);
        CTurnsFixture f;
        f.turns.Began(&f.grab1, f.now);
        const uint64_t end = f.now + f.turns.TurnMs(&f.grab1);
        EXPECT_FALSE(f.turns.Ended(&f.grab1, EEnd::Over, end));
        EXPECT_TRUE(f.turns.Untold(&f.grab1));
        EXPECT_TRUE(f.turns.TakeDue(end + strokeAfter - 1, noneWait).empty());
        const uint64_t at = end + strokeAfter;
        const bool taken = strokeAfter < Turns::kUntoldAtMostMs;
        EXPECT_EQ(f.turns.MayDrawLate(&f.grab1, at), taken);
        if (!taken)
        {
            // It hears now, and its turn lapsed.
            const std::vector<Turns::Due> due = f.turns.TakeDue(at, noneWait);
            ASSERT_EQ(due.size(), 1u);
            EXPECT_TRUE(due[0].tell && due[0].lapsed && !due[0].offer);
            EXPECT_FALSE(f.turns.Untold(&f.grab1));
            EXPECT_TRUE(f.turns.TakeOffence(&f.grab1));
            continue;
        }
        // Its stroke: the rest of what it sent is taken for a turn's time, then it hears; the
        // stroke drew, so the turn did not lapse.
        f.turns.UntoldStrokeCame(&f.grab1, at);
        f.turns.Drew(&f.grab1, true);
        EXPECT_TRUE(f.turns.MayDrawLate(&f.grab1, at + f.turns.TurnMs(&f.grab1) - 1));
        EXPECT_TRUE(f.turns.TakeDue(at + f.turns.TurnMs(&f.grab1) - 1, noneWait).empty());
        const std::vector<Turns::Due> due = f.turns.TakeDue(at + f.turns.TurnMs(&f.grab1), noneWait);
        ASSERT_EQ(due.size(), 1u);
        EXPECT_TRUE(due[0].tell && !due[0].lapsed);
        EXPECT_FALSE(f.turns.MayDrawLate(&f.grab1, at + f.turns.TurnMs(&f.grab1)));
        EXPECT_FALSE(f.turns.TakeOffence(&f.grab1));
    }

    // Over with strokes of the turn still waiting to be painted: no lapse while they wait.
    for (const bool drew : {true, false})
    {
        CTurnsFixture f;
        f.turns.Began(&f.grab1, f.now);
        f.turns.StrokeCame(&f.grab1, f.now + 100);
        const uint64_t end = f.now + f.turns.TurnMs(&f.grab1);
        EXPECT_FALSE(f.turns.Ended(&f.grab1, EEnd::Over, end, true));
        EXPECT_TRUE(f.turns.TakeDue(end + 60000, [](const CNetUser*) { return true; }).empty());
        if (drew)
            f.turns.Drew(&f.grab1, true);
        const std::vector<Turns::Due> due = f.turns.TakeDue(end + 60000, noneWait);
        EXPECT_EQ(due.size(), drew ? 0u : 1u);
        EXPECT_EQ(f.turns.TakeOffence(&f.grab1), !drew);
    }

    // The game master keeps the lock: no late stroke any more, and no lapse for it.
    CTurnsFixture f;
    f.turns.Began(&f.grab1, f.now);
    f.turns.Ended(&f.grab1, EEnd::Over, f.now + 2000);
    f.turns.EndLateStrokes();
    EXPECT_FALSE(f.turns.MayDrawLate(&f.grab1, f.now + 2001));
    EXPECT_FALSE(f.turns.Untold(&f.grab1));
    EXPECT_FALSE(f.turns.Asked(&f.grab1, f.now + 3000));
}
