// Whose turn comes next at a map's drawing lock: the game master first, then the player whose
// turns lapsed least and who waited longest, all names of an address one player waiting anew
// after each of its turns; how long a turn lasts while others wait, what a lapse costs and what
// forgives it, players the game master took the lock from, and the strokes of a turn that ended.
#include "net/NetUser.h"
#include "table/DrawingLockTurns.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
using EEnd = CDrawingLockTurns::EEnd;
constexpr uint32_t kHers = 0x7F000001, kTheirs = 0x7F000002;

struct CTurnsFixture
{
    CTurnsFixture()
    {
        for (CNetUser* user : {&ann, &grab1, &grab2})
            user->SetAddress(user == &ann ? kHers : kTheirs);
    }
    std::string Next(bool gameMasterWaits = false) const
    {
        const std::optional<CDrawingLockTurns::Turn> next = turns.Next(gameMasterWaits, now);
        return !next ? "nobody" : next->gameMaster ? "the game master" : next->user->GetName();
    }
    // The name takes the lock and holds it for a turn without drawing while another waits.
    void Lapses(const CNetUser* user)
    {
        turns.Began(user, now);
        now += turns.TurnMs(user);
        turns.Ended(user, EEnd::Over, now);
    }
    CNetUser ann{"ann"}, grab1{"grab1"}, grab2{"grab2"}, loner{"loner"};
    CDrawingLockTurns turns;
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
             f.turns.Began(&f.grab1, f.now), f.turns.Drew(&f.grab1),
                 f.turns.Ended(&f.grab1, EEnd::GivenBack, f.now);
             f.turns.Wait(&f.grab1, 10), f.turns.Wait(&f.ann, 20);
         },
         false, "grab1"},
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
             f.now += CDrawingLockTurns::kTakenBackMs;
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

// While nobody waits a turn lasts as long as its holder likes; while another waits, a turn's
// time (what the player's program needs to send what it drew over its link) whatever the holder
// sends. The link is timed by the offers the player takes.
TEST(DrawingLockTurns, ATurnLastsWhatSendingItsStrokesTakesWhileOthersWait)
{
    CTurnsFixture f;
    const uint64_t unknown = CDrawingLockTurns::kOwnMs + CDrawingLockTurns::kLinkUnknownMs;
    EXPECT_EQ(f.turns.TurnMs(&f.grab1), unknown);
    f.turns.Began(&f.grab1, f.now);
    f.turns.Drew(&f.grab1);
    EXPECT_FALSE(f.turns.TurnOver(false, f.now + 600000)); // nobody waits
    f.turns.Wait(&f.ann, f.now + 600000);
    EXPECT_TRUE(f.turns.TurnOver(false, f.now + 600000));
    f.turns.Began(&f.grab1, f.now);
    EXPECT_FALSE(f.turns.TurnOver(false, f.now + unknown - 1));
    f.turns.Drew(&f.grab1); // drawing buys no more
    EXPECT_TRUE(f.turns.TurnOver(false, f.now + unknown));
    EXPECT_FALSE(f.turns.Ended(&f.grab1, EEnd::Over, f.now + unknown)); // it drew: no lapse

    // Offers taken after 80 ms, and after longer than any link takes.
    f.turns.Offered(&f.ann, f.now);
    f.turns.Began(&f.ann, f.now + 80);
    EXPECT_EQ(f.turns.TurnMs(&f.ann), CDrawingLockTurns::kOwnMs + 80);
    f.turns.Offered(&f.grab2, f.now);
    f.turns.Began(&f.grab2, f.now + 60000);
    EXPECT_EQ(f.turns.TurnMs(&f.grab1), CDrawingLockTurns::kOwnMs + CDrawingLockTurns::kLinkAtMostMs);
}

// A lapse, a turn held without changing the drawing or an offer let pass by any name of the
// player, sits the player out for a turn, twice as long at each further lapse, and owes an
// offence once; drawing on a turn of its own forgives it all.
TEST(DrawingLockTurns, NotDrawingOnATurnCostsMoreEachTimeAndOnlyDrawingForgivesIt)
{
    CTurnsFixture f;
    std::vector<uint64_t> satOut;
    for (int lapse = 0; lapse < 4; ++lapse)
    {
        if (lapse % 2 == 0)
            f.Lapses(lapse == 0 ? &f.grab1 : &f.grab2);
        else
        {
            f.turns.Wait(&f.grab2, f.now);
            f.turns.Offered(&f.grab2, f.now);
            EXPECT_FALSE(f.turns.OfferOver(f.now + f.turns.TurnMs(&f.grab2) - 1));
            f.now += f.turns.TurnMs(&f.grab2);
            EXPECT_TRUE(f.turns.OfferOver(f.now));
            EXPECT_EQ(f.turns.Missed(f.now), &f.grab2);
            EXPECT_FALSE(f.turns.Waits(&f.grab2)); // it asks again
        }
        const uint64_t lapsedAt = f.now;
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
    // A fifth: it sits out; a stroke of that turn that changed the drawing forgives it all.
    f.Lapses(&f.grab2);
    EXPECT_EQ(f.Next(), "nobody");
    f.turns.Drew(&f.grab2);
    EXPECT_FALSE(f.turns.TakeOffence(&f.grab2));
    EXPECT_EQ(f.Next(), "grab1");
}

// The strokes a name sent in a turn that ended under it, before it heard so, are taken: those
// that come together, until it next asks about the lock. A turn given back leaves none.
TEST(DrawingLockTurns, TheStrokesOfATurnThatEndedUnderItsHolderAreTaken)
{
    for (const EEnd how : {EEnd::Over, EEnd::TakenBack, EEnd::GivenBack})
    {
        CTurnsFixture f;
        f.turns.Began(&f.grab1, f.now);
        f.turns.Ended(&f.grab1, how, f.now + 5000);
        const bool taken = how != EEnd::GivenBack;
        const uint64_t late = f.now + 60000;
        EXPECT_EQ(f.turns.MayDrawLate(&f.grab1, late), taken);
        EXPECT_FALSE(f.turns.MayDrawLate(&f.grab2, late));
        f.turns.DrawsLate(&f.grab1, late);
        EXPECT_EQ(f.turns.MayDrawLate(&f.grab1, late + f.turns.TurnMs(&f.grab1) - 1), taken);
        EXPECT_FALSE(f.turns.MayDrawLate(&f.grab1, late + f.turns.TurnMs(&f.grab1)));
        f.turns.Began(&f.grab1, late);
        f.turns.Ended(&f.grab1, how, late);
        f.turns.Asked(&f.grab1);
        EXPECT_FALSE(f.turns.MayDrawLate(&f.grab1, late));
    }
}
