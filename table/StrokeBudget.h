// What players' strokes may make the host do (their StrokeWork) each second. Each name has a
// budget, and the names last logged in from one address share one of kNamesPerAddress names'
// worth: names are free, so a budget per name alone would multiply with them. A stroke the
// budgets cannot pay yet waits, behind the player's earlier strokes, until they can (the player
// sees every stroke it drew: one refused would leave its screen unlike everyone else's for good).
// The budgets hold the largest stroke a player may send, a fill of the largest layer, so that
// every such stroke is painted once they are full. Refused: a stroke costing more than that,
// and one beyond the strokes a player may have waiting.
#pragma once

#include "net/AddressRateBudgets.h"
#include "net/RateBudget.h"
#include "net/SharedAllowance.h"
#include "platform/gfx/Image.h"

#include <cstdint>
#include <deque>
#include <functional>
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
    // Strokes one player may have waiting.
    static constexpr size_t kWaitingPerPlayer = 64;

    enum class Outcome
    {
        Painted, // paint was called
        Waits,   // paint is called once the budgets hold the work
        Refused, // paint is never called
    };

    static CStrokeBudget& Instance();

    // A player's stroke of that work: painted now when the budgets hold it and nothing of the
    // player's waits, else kept waiting.
    Outcome Offer(const CNetUser* player, int64_t work, std::function<void()> paint, uint64_t nowMs);
    // Paints the waiting strokes the budgets hold now, each player's in order.
    void Run(uint64_t nowMs);
    // A player left: its waiting strokes go (its budget stays with its name and address).
    void Forget(const CNetUser* player);
    size_t WaitingFor(const CNetUser* player) const;
    void Clear();

private:
    struct Waiting
    {
        int64_t work;
        std::function<void()> paint;
    };
    struct Name
    {
        CRateBudget budget{kLargestStroke, kWorkPerSecond};
        std::deque<Waiting> waiting;
    };
    // Takes the work from the player's budget and its address's, or from neither.
    bool Pay(const CNetUser* player, Name& name, int64_t work, uint64_t nowMs);

    std::unordered_map<const CNetUser*, Name> m_names;
    CAddressRateBudgets m_addresses{kLargestStroke, kWorkPerSecond * kNamesPerAddress};
};
