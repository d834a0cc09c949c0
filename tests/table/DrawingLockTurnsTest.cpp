// Whose turn comes next at a map's drawing lock: the game master first, then the player whose
// turns lapsed least and who waited longest, all names of an address one player waiting anew
// after each of its turns; players kept back and what a lapsed turn leaves behind.
#include "net/NetUser.h"
#include "table/DrawingLockTurns.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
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
        {"the first to wait", [](CTurnsFixture& f) { f.turns.Wait(&f.grab1, 10), f.turns.Wait(&f.ann, 20); }, false,
         "grab1"},
        {"the game master before any player",
         [](CTurnsFixture& f) { f.turns.Wait(&f.grab1, 10), f.turns.Wait(&f.ann, 20); }, true, "the game master"},
        {"a player's turn ended: its other names wait from then",
         [](CTurnsFixture& f)
         {
             f.turns.Wait(&f.grab1, 10), f.turns.Wait(&f.grab2, 11), f.turns.Wait(&f.ann, 20);
             f.turns.Began(&f.grab1), f.turns.Ended(&f.grab1, 30);
         },
         false, "ann"},
        {"asking again keeps a name's place",
         [](CTurnsFixture& f) { f.turns.Wait(&f.grab1, 10), f.turns.Wait(&f.ann, 20), f.turns.Wait(&f.grab1, 25); },
         false, "grab1"},
        {"the player whose turn lapsed goes behind, whatever its names",
         [](CTurnsFixture& f)
         {
             f.turns.Lapsed(&f.grab2, 5);
             f.turns.Wait(&f.grab1, 10), f.turns.Wait(&f.ann, 20);
         },
         false, "ann"},
        {"a lapse is forgiven in time",
         [](CTurnsFixture& f)
         {
             f.turns.Lapsed(&f.grab2, 5);
             f.turns.Wait(&f.grab1, 10), f.turns.Wait(&f.ann, 20);
             f.now += CDrawingLockTurns::kLapseForgivenMs;
         },
         false, "grab1"},
        {"the game master took the lock from one name: every name of its address waits",
         [](CTurnsFixture& f)
         {
             f.turns.TakenBack(&f.grab1, 900);
             f.turns.Wait(&f.grab2, 10), f.turns.Wait(&f.grab1, 11);
         },
         false, "nobody"},
        {"until its time is up",
         [](CTurnsFixture& f)
         {
             f.turns.TakenBack(&f.grab1, 900);
             f.turns.Wait(&f.grab2, 10), f.turns.Wait(&f.grab1, 11);
             f.now += CDrawingLockTurns::kTakenBackMs;
         },
         false, "grab2"},
        {"a name without an address is a player of its own",
         [](CTurnsFixture& f) { f.turns.Lapsed(&f.grab1, 5), f.turns.Wait(&f.grab1, 10), f.turns.Wait(&f.loner, 20); },
         false, "loner"},
        {"a name that left waits no more",
         [](CTurnsFixture& f) { f.turns.Wait(&f.grab1, 10), f.turns.Wait(&f.ann, 20), f.turns.Forget(&f.grab1); },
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

// A turn that lapsed counts against its name once, at the name's next request; the strokes the
// name sent before it heard of it are taken until it asks again, or for a turn's time.
TEST(DrawingLockTurns, ALapsedTurnCountsOnceAndItsStrokesOnTheWayAreTaken)
{
    CTurnsFixture f;
    f.turns.Lapsed(&f.grab1, 1000);
    EXPECT_TRUE(f.turns.InFlight(&f.grab1, 1000 + CDrawingLockTurns::kTurnMs - 1));
    EXPECT_FALSE(f.turns.InFlight(&f.grab1, 1000 + CDrawingLockTurns::kTurnMs));
    EXPECT_FALSE(f.turns.InFlight(&f.grab2, 1001));
    f.turns.Asked(&f.grab1);
    EXPECT_FALSE(f.turns.InFlight(&f.grab1, 1001));
    EXPECT_TRUE(f.turns.TakeOffence(&f.grab1));
    EXPECT_FALSE(f.turns.TakeOffence(&f.grab1));
    EXPECT_FALSE(f.turns.TakeOffence(&f.grab2));
}
