// Whose turn it is at one map's drawing lock.
#include "table/DrawingLockTurns.h"

#include "net/NetUser.h"

#include <algorithm>
#include <tuple>
#include <utility>

CDrawingLockTurns::Player CDrawingLockTurns::PlayerOf(const CNetUser* user)
{
    const uint32_t address = user ? user->GetAddress() : 0;
    return address != 0 ? Player{address, nullptr} : Player{0, user};
}

const CDrawingLockTurns::Record* CDrawingLockTurns::Find(const Player& player) const
{
    auto found = m_records.find(player);
    return found == m_records.end() ? nullptr : &found->second;
}

CDrawingLockTurns::Record& CDrawingLockTurns::Of(const Player& player)
{
    if (m_records.size() >= kPlayersKept && !m_records.contains(player))
    {
        // One without a lapse goes first: a lapse is only forgiven by drawing.
        auto clean = std::find_if(m_records.begin(), m_records.end(),
                                  [](const auto& r) { return r.second.lapses == 0; });
        m_records.erase(clean != m_records.end() ? clean : m_records.begin());
    }
    return m_records[player];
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

void CDrawingLockTurns::GaveUp(const CNetUser* user)
{
    std::erase_if(m_waiting, [&](const Waiting& w) { return w.user == user; });
}

uint64_t CDrawingLockTurns::TurnMs(const Player& player) const
{
    const Record* record = Find(player);
    return kOwnMs + (record ? record->linkMs : kLinkUnknownMs);
}

uint64_t CDrawingLockTurns::TurnMs(const CNetUser* user) const
{
    return TurnMs(PlayerOf(user));
}

bool CDrawingLockTurns::SitsOut(const Player& player, uint64_t now) const
{
    const Record* record = Find(player);
    if (!record || record->lapses == 0)
        return false;
    const uint64_t sitOut = std::min(kSitOutAtMostMs, TurnMs(player) << std::min(record->lapses - 1, 20));
    return now < record->lapsedAt + sitOut;
}

bool CDrawingLockTurns::TakenBack(const Player& player, uint64_t now) const
{
    const Record* record = Find(player);
    return record && now < record->takenBackUntil;
}

std::optional<CDrawingLockTurns::Turn> CDrawingLockTurns::Next(bool gameMasterWaits, uint64_t now) const
{
    // A person first: the game master's strokes are never held back for the players'.
    if (gameMasterWaits)
        return Turn{true, nullptr};
    // The player waits since the first of its names; each name in the order it came.
    std::map<Player, const Waiting*> firsts;
    for (const Waiting& each : m_waiting)
    {
        auto [first, added] = firsts.try_emplace(PlayerOf(each.user), &each);
        if (!added && each.since < first->second->since)
            first->second = &each;
    }
    const Waiting* best = nullptr;
    std::tuple<bool, int, uint64_t, const Waiting*> bestPlace;
    for (const auto& [player, first] : firsts)
    {
        if (SitsOut(player, now))
            continue;
        const Record* record = Find(player);
        // Ties in order of coming: the earlier name in line.
        const std::tuple<bool, int, uint64_t, const Waiting*> place{
            TakenBack(player, now), record ? record->lapses : 0, first->since, first};
        if (!best || place < bestPlace)
        {
            best = first;
            bestPlace = place;
        }
    }
    if (!best)
        return std::nullopt;
    return Turn{false, best->user};
}

bool CDrawingLockTurns::TakesFreeLock(const CNetUser* user, bool gameMasterWaits, uint64_t now)
{
    Wait(user, now);
    const std::optional<Turn> next = Next(gameMasterWaits, now);
    return next && !next->gameMaster && PlayerOf(next->user) == PlayerOf(user);
}

void CDrawingLockTurns::Offered(const CNetUser* user, uint64_t now)
{
    m_offeredTo = user;
    m_offeredAt = now;
}

void CDrawingLockTurns::OfferWithdrawn()
{
    m_offeredTo = nullptr;
}

bool CDrawingLockTurns::OfferOver(uint64_t now) const
{
    return !m_offeredTo || now - std::min(now, m_offeredAt) >= TurnMs(m_offeredTo);
}

const CNetUser* CDrawingLockTurns::Missed(uint64_t now)
{
    const CNetUser* user = std::exchange(m_offeredTo, nullptr);
    if (!user)
        return nullptr;
    // The name goes out of line (it asks again); the turn was the player's.
    GaveUp(user);
    Lapse(user, now);
    WaitAnew(PlayerOf(user), now);
    return user;
}

void CDrawingLockTurns::Began(const CNetUser* user, uint64_t now)
{
    if (user && user == m_offeredTo)
        Of(PlayerOf(user)).linkMs = std::min(now - std::min(now, m_offeredAt), kLinkAtMostMs);
    m_offeredTo = nullptr;
    GaveUp(user);
    m_holder = user;
    m_began = now;
    m_drew = false;
}

bool CDrawingLockTurns::TurnOver(bool gameMasterWaits, uint64_t now) const
{
    return m_holder && now - std::min(now, m_began) >= TurnMs(m_holder) && Next(gameMasterWaits, now);
}

bool CDrawingLockTurns::Ended(const CNetUser* user, EEnd how, uint64_t now)
{
    if (!user)
        return false;
    if (user == m_offeredTo)
        m_offeredTo = nullptr;
    bool lapsed = false;
    if (user == m_holder)
    {
        lapsed = how == EEnd::Over && !m_drew;
        m_holder = nullptr;
    }
    if (lapsed)
        Lapse(user, now);
    const Player player = PlayerOf(user);
    if (how == EEnd::TakenBack)
        Of(player).takenBackUntil = now + kTakenBackMs;
    if (how != EEnd::GivenBack)
    {
        Asked(user);
        m_late.push_back(Late{user});
    }
    WaitAnew(player, now);
    return lapsed;
}

void CDrawingLockTurns::Drew(const CNetUser* user)
{
    if (!user)
        return;
    if (user == m_holder)
        m_drew = true;
    if (auto found = m_records.find(PlayerOf(user)); found != m_records.end())
        found->second.lapses = 0;
    std::erase(m_owesOffence, user);
}

bool CDrawingLockTurns::MayDrawLate(const CNetUser* user, uint64_t now) const
{
    auto late = std::find_if(m_late.begin(), m_late.end(), [&](const Late& l) { return l.user == user; });
    return user && late != m_late.end() &&
           (late->firstAt == 0 || now - std::min(now, late->firstAt) < TurnMs(user));
}

void CDrawingLockTurns::DrawsLate(const CNetUser* user, uint64_t now)
{
    for (Late& late : m_late)
        if (late.user == user && late.firstAt == 0)
            late.firstAt = std::max<uint64_t>(now, 1);
}

void CDrawingLockTurns::Asked(const CNetUser* user)
{
    std::erase_if(m_late, [&](const Late& l) { return l.user == user; });
}

void CDrawingLockTurns::Lapse(const CNetUser* user, uint64_t now)
{
    Record& record = Of(PlayerOf(user));
    ++record.lapses;
    record.lapsedAt = now;
    if (std::find(m_owesOffence.begin(), m_owesOffence.end(), user) == m_owesOffence.end())
        m_owesOffence.push_back(user);
}

void CDrawingLockTurns::WaitAnew(const Player& player, uint64_t now)
{
    for (Waiting& each : m_waiting)
        if (PlayerOf(each.user) == player)
            each.since = now;
}

bool CDrawingLockTurns::TakeOffence(const CNetUser* user)
{
    return std::erase(m_owesOffence, user) > 0;
}

void CDrawingLockTurns::Forget(const CNetUser* user)
{
    GaveUp(user);
    Asked(user);
    std::erase(m_owesOffence, user);
    if (user == m_holder)
        m_holder = nullptr;
    if (user == m_offeredTo)
        m_offeredTo = nullptr;
    // A name without an address is a player of its own, gone with it.
    if (user && user->GetAddress() == 0)
        m_records.erase(PlayerOf(user));
}
