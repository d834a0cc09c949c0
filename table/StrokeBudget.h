// What players' strokes may make the host do (their StrokeWork) each second. Each name has a
// budget, and the names last logged in from one address share one of kNamesPerAddress names'
// worth: names are free, so a budget per name alone would multiply with them. A stroke the
// budgets cannot pay yet waits, behind the player's earlier strokes, until they can (the player
// sees every stroke it drew: one refused would leave its screen unlike everyone else's for good).
// What the player asks after a waiting stroke (its drawing lock given back or taken again) waits
// behind it too, and what the game master does to an image settles the strokes waiting for it
// first: every image's strokes, erases and lock changes take effect in the order the host took
// them. The budgets hold the largest stroke a player may send, a fill of the largest layer, so
// that every such stroke is painted once they are full. Refused: a stroke costing more than
// that, and one beyond the strokes (or their work) a player may have waiting.
#pragma once

#include "net/AddressRateBudgets.h"
#include "net/RateBudget.h"
#include "net/SharedAllowance.h"
#include "platform/gfx/Image.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>

class CNetUser;

class CStrokeBudget
{
public:
    // The work one name may make the host do each second: about what a few hundredths of a
    // core do in that time (StrokeWork's units cost the host about the same, ink or fill).
    static constexpr int64_t kWorkPerSecond = 16ll << 20;
    // The most one stroke may cost: a fill of the largest layer with an outline of all the
    // points a frame holds.
    static constexpr int64_t kLargestStroke = qv::gfx::kMaxImagePixels + (16ll << 20);
    // Strokes one player may have waiting, and their work together: what the game master's
    // change of the image may have to paint first at once.
    static constexpr size_t kWaitingPerPlayer = 64;
    static constexpr int64_t kWaitingWork = kLargestStroke;

    enum class Outcome
    {
        Painted, // paint was called
        Waits,   // paint is called once the budgets hold the work
        Refused, // paint is never called
    };

    static CStrokeBudget& Instance();

    // A player's stroke of that work on the image (its node path): painted now when the budgets
    // hold it and nothing of the player's waits, else kept waiting.
    Outcome Offer(const CNetUser* player, const std::string& image, int64_t work, std::function<void()> paint,
                  uint64_t nowMs);
    // What the player asked about the image after its strokes: done now when nothing of the
    // player's waits, else right after what waits. False (never done) when the player has as
    // much waiting as it may.
    bool After(const CNetUser* player, const std::string& image, std::function<void()> act);
    // Paints the waiting strokes the budgets hold now, each player's in order.
    void Run(uint64_t nowMs);
    // Before the host changes the image itself: what waits for it is done now, with what the
    // same players have waiting before it, and paid from the budgets as they refill.
    void Settle(const std::string& image, uint64_t nowMs);
    // A player left: its waiting strokes go (its budget stays with its name and address).
    void Forget(const CNetUser* player);
    size_t WaitingFor(const CNetUser* player) const;
    // Whether strokes of the player (or what it asked after them) wait for the image.
    bool WaitsFor(const CNetUser* player, const std::string& image) const;
    void Clear();

private:
    struct Waiting
    {
        std::string image;
        int64_t work;
        std::function<void()> act;
    };
    struct Name
    {
        CRateBudget budget{kLargestStroke, kWorkPerSecond};
        std::deque<Waiting> waiting;
        int64_t waitingWork = 0;
    };
    // Takes the work from the player's budget and its address's, or from neither.
    bool Pay(const CNetUser* player, Name& name, int64_t work, uint64_t nowMs);
    // Takes the work from both whether they hold it or not.
    void Charge(const CNetUser* player, Name& name, int64_t work, uint64_t nowMs);
    // Whether something of the player's waits for the image.
    static bool WaitsFor(const Name& name, const std::string& image);
    // Does the player's first waiting item (paid already).
    void DoFirst(const CNetUser* player);

    std::unordered_map<const CNetUser*, Name> m_names;
    CAddressRateBudgets m_addresses{kLargestStroke, kWorkPerSecond * kNamesPerAddress};
};
