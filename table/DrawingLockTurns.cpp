// Whose turn it is at one map's drawing lock.
#include "table/DrawingLockTurns.h"

#include "net/NetUser.h"

#include <algorithm>

CDrawingLockTurns::Player CDrawingLockTurns::PlayerOf(const CNetUser* user)
{
    const uint32_t address = user ? user->GetAddress() : 0;
    return address != 0 ? Player{address, nullptr} : Player{0, user};
}

void CDrawingLockTurns::Wait(const CNetUser* user, uint64_t now)
{
    if (!user || Waits(user))
        return;
    m_waiting.push_back(Waiting{user, now});
}

bool CDrawingLockTurns::Waits(const CNetUser* user) const
{
    return std::any_of(m_waiting.begin(), m_waiting.end(), [&](const Waiting& w) { return w.user == user; });
}

int CDrawingLockTurns::LapsesOf(const Player& player, uint64_t now) const
{
    for (const Lapses& lapses : m_lapses)
        if (lapses.player == player)
        {
            const uint64_t forgiven = (now - std::min(now, lapses.last)) / kLapseForgivenMs;
            return forgiven >= uint64_t(lapses.count) ? 0 : lapses.count - int(forgiven);
        }
    return 0;
}

std::optional<CDrawingLockTurns::Turn> CDrawingLockTurns::Next(bool gameMasterWaits, uint64_t now) const
{
    // A person first: the game master's strokes are never held back for the players'.
    if (gameMasterWaits)
        return Turn{true, nullptr};
    const Waiting* best = nullptr;
    int bestLapses = 0;
    for (const Waiting& each : m_waiting)
    {
        if (KeptBack(each.user, now))
            continue;
        // The player waits since the first of its names; each name in the order it came.
        const Player player = PlayerOf(each.user);
        const Waiting* first = &each;
        for (const Waiting& other : m_waiting)
            if (other.since < first->since && PlayerOf(other.user) == player)
                first = &other;
        if (first != &each)
            continue;
        const int lapses = LapsesOf(player, now);
        if (!best || lapses < bestLapses || (lapses == bestLapses && each.since < best->since))
        {
            best = &each;
            bestLapses = lapses;
        }
    }
    if (!best)
        return std::nullopt;
    return Turn{false, best->user};
}

void CDrawingLockTurns::Began(const CNetUser* user)
{
    std::erase_if(m_waiting, [&](const Waiting& w) { return w.user == user; });
}

void CDrawingLockTurns::Ended(const CNetUser* user, uint64_t now)
{
    const Player player = PlayerOf(user);
    for (Waiting& each : m_waiting)
        if (PlayerOf(each.user) == player)
            each.since = now;
}

void CDrawingLockTurns::Missed(const CNetUser* user)
{
    Began(user);
}

void CDrawingLockTurns::Lapsed(const CNetUser* user, uint64_t now)
{
    if (!user)
        return;
    const Player player = PlayerOf(user);
    std::erase_if(m_lapses, [&](const Lapses& l) { return !(l.player == player) && LapsesOf(l.player, now) == 0; });
    auto found = std::find_if(m_lapses.begin(), m_lapses.end(), [&](const Lapses& l) { return l.player == player; });
    if (found == m_lapses.end())
        found = m_lapses.insert(m_lapses.end(), Lapses{player, 0, now});
    found->count = LapsesOf(player, now) + 1;
    found->last = now;
    if (std::find(m_owesOffence.begin(), m_owesOffence.end(), user) == m_owesOffence.end())
        m_owesOffence.push_back(user);
    m_lapsedUser = user;
    m_lapsedAt = now;
}

bool CDrawingLockTurns::TakeOffence(const CNetUser* user)
{
    return std::erase(m_owesOffence, user) > 0;
}

bool CDrawingLockTurns::InFlight(const CNetUser* user, uint64_t now) const
{
    return user && user == m_lapsedUser && now - std::min(now, m_lapsedAt) < kTurnMs;
}

void CDrawingLockTurns::Asked(const CNetUser* user)
{
    if (user == m_lapsedUser)
        m_lapsedUser = nullptr;
}

void CDrawingLockTurns::TakenBack(const CNetUser* user, uint64_t now)
{
    if (!user)
        return;
    const Player player = PlayerOf(user);
    std::erase_if(m_keptBack, [&](const KeptBackPlayer& k) { return k.until <= now || k.player == player; });
    m_keptBack.push_back(KeptBackPlayer{player, now + kTakenBackMs});
}

bool CDrawingLockTurns::KeptBack(const CNetUser* user, uint64_t now) const
{
    const Player player = PlayerOf(user);
    return std::any_of(m_keptBack.begin(), m_keptBack.end(),
                       [&](const KeptBackPlayer& k) { return k.player == player && now < k.until; });
}

void CDrawingLockTurns::Forget(const CNetUser* user)
{
    Began(user);
    std::erase(m_owesOffence, user);
    if (user == m_lapsedUser)
        m_lapsedUser = nullptr;
}
