// Whose turn it is at one map's drawing lock.
#include "table/DrawingLockTurns.h"

#include "net/NetSender.h"
#include "net/NetUser.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

CDrawingLockTurns::Player CDrawingLockTurns::PlayerOf(const CNetUser* user)
{
    // A null name has no address and becomes Player{0, nullptr}; any name with an address becomes
    // {address, nullptr}, so all names of one address compare equal and share one record.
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
    // Keeps the map at kPlayersKept entries, so a new player evicts one record first. The lowest
    // Player without lapses goes, or the lowest of all when every record has lapses.
    if (m_records.size() >= kPlayersKept && !m_records.contains(player))
    {
        // One without a lapse goes first: a lapse is only forgiven by drawing.
        auto clean = std::find_if(m_records.begin(), m_records.end(),
                                  [](const auto& r) { return r.second.lapses == 0; });
        m_records.erase(clean != m_records.end() ? clean : m_records.begin());
    }
    return m_records[player];
}

uint64_t CDrawingLockTurns::TakeLink(const CNetUser* user)
{
    INetSender* sender = NetSender();
    const std::optional<uint64_t> said = sender && user ? sender->RoundTripMs(user) : std::nullopt;
    // The link is stored for the player, so the last of its names to be measured sets it for all.
    // Example: a said round trip of 8000 ms is kept as 5000; nothing said gives 500.
    const uint64_t link = said ? std::min(*said, kLinkAtMostMs) : kLinkUnknownMs;
    Of(PlayerOf(user)).linkMs = link;
    return link;
}

uint64_t CDrawingLockTurns::LinkMs(const Player& player) const
{
    const Record* record = Find(player);
    return record ? record->linkMs : kLinkUnknownMs;
}

void CDrawingLockTurns::Wait(const CNetUser* user, uint64_t now)
{
    if (!user || Waits(user))
        return;
    TakeLink(user);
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
    return kOwnMs + LinkMs(player);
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
    // The first lapse sits out one turn, and each further lapse doubles it. The shift stops at 20
    // so it cannot overflow, and the result is capped at 300000. Example: TurnMs 1200 with three
    // lapses sits out 1200 << 2 = 4800 ms after the last lapse.
    const uint64_t sitOut = std::min(kSitOutAtMostMs, TurnMs(player) << std::min(record->lapses - 1, 20));
    return now < record->lapsedAt + sitOut;
}

bool CDrawingLockTurns::TakenBack(const Player& player, uint64_t now) const
{
    const Record* record = Find(player);
    return record && now < record->takenBackUntil;
}

uint64_t CDrawingLockTurns::DebtSteps(const Player& player, uint64_t now) const
{
    const Record* record = Find(player);
    if (!record || record->debtMs <= 0)
        return 0;
    // Debt halves every 60000 ms after debtAt, and a clock earlier than debtAt counts as no time
    // passed. Example: 800 ms owed a minute ago is 400 now, 4 steps; under 100 ms truncates to 0.
    const double halves = double(now - std::min(now, record->debtAt)) / double(kDebtHalfLifeMs);
    return uint64_t(record->debtMs * std::exp2(-halves) / double(kDebtStepMs));
}

void CDrawingLockTurns::Owe(const CNetUser* user, uint64_t ms, uint64_t now)
{
    if (!user || ms == 0)
        return;
    Record& record = Of(PlayerOf(user));
    // Decays the old debt to now before adding, so debtMs stays as of debtAt. Example: 400 owed a
    // minute ago plus 300 now gives 500.
    const double halves = double(now - std::min(now, record.debtAt)) / double(kDebtHalfLifeMs);
    record.debtMs = record.debtMs * std::exp2(-halves) + double(ms);
    record.debtAt = now;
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
        // try_emplace keeps the first name seen for a player; a later name that waited longer
        // replaces it, so each player's place is its earliest since.
        auto [first, added] = firsts.try_emplace(PlayerOf(each.user), &each);
        if (!added && each.since < first->second->since)
            first->second = &each;
    }
    const Waiting* best = nullptr;
    // Compared element by element: not taken back before taken back, then fewer lapses, fewer debt
    // steps, earlier since, and last the entry's address in m_waiting, lower for an earlier name
    // in line.
    std::tuple<bool, int, uint64_t, uint64_t, const Waiting*> bestPlace;
    for (const auto& [player, first] : firsts)
    {
        if (SitsOut(player, now))
            continue;
        const Record* record = Find(player);
        // Ties in order of coming: the earlier name in line.
        const std::tuple<bool, int, uint64_t, uint64_t, const Waiting*> place{
            TakenBack(player, now), record ? record->lapses : 0, DebtSteps(player, now), first->since, first};
        // Example: A with no lapses and 3 debt steps, waiting since 100, and B with no lapses and
        // 1 step, waiting since 500: B goes first, since debt ranks before time waited.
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
    // Nobody else's turn: the name takes it, sitting out or not (sitting out, only until another
    // asks).
    const std::optional<Turn> next = Next(gameMasterWaits, now);
    // Players are compared, not names: the head of the line being another name of the same address
    // also lets this name take the lock.
    return !next || (!next->gameMaster && PlayerOf(next->user) == PlayerOf(user));
}

void CDrawingLockTurns::Offered(const CNetUser* user, uint64_t now)
{
    m_offeredTo = user;
    m_offeredAt = now;
    // The offer's time uses a freshly taken link: with 300 ms it lasts 550 ms.
    m_offerMs = TakeLink(user) + kAnswerMs;
}

void CDrawingLockTurns::OfferWithdrawn()
{
    m_offeredTo = nullptr;
}

bool CDrawingLockTurns::OfferOver(uint64_t now) const
{
    return !m_offeredTo || now - std::min(now, m_offeredAt) >= m_offerMs;
}

const CNetUser* CDrawingLockTurns::Missed(uint64_t now)
{
    const CNetUser* user = std::exchange(m_offeredTo, nullptr);
    if (!user)
        return nullptr;
    // The name goes out of line (it asks again, or it is busy and answers late); the others
    // waited on the offer for nothing.
    GaveUp(user);
    WaitAnew(PlayerOf(user), now);
    // The whole offer time is owed: offered at 10000 and missed at 10550 adds 550 ms of debt.
    Owe(user, now - std::min(now, m_offeredAt), now);
    std::erase_if(m_unanswered, [&](const Unanswered& u) { return u.user == user; });
    // Each name keeps one late-answer window, so an older one is dropped first. Example: offered
    // at 10000 with a 300 ms link, it lasts to 15300; TakeDue lapses it then unless Asked removed
    // it.
    m_unanswered.push_back(Unanswered{user, m_offeredAt + LinkMs(PlayerOf(user)) + kLateAnswerMs});
    return user;
}

void CDrawingLockTurns::Began(const CNetUser* user, uint64_t now)
{
    m_offeredTo = nullptr;
    GaveUp(user);
    TakeLink(user);
    m_holder = user;
    m_began = now;
    m_waitedFrom = 0;
    m_lastStroke = 0;
    m_drew = false;
}

void CDrawingLockTurns::StrokeCame(const CNetUser* user, uint64_t now)
{
    if (user && user == m_holder)
        m_lastStroke = std::max<uint64_t>(now, 1);
}

bool CDrawingLockTurns::TurnOver(bool gameMasterWaits, uint64_t now)
{
    // With nobody eligible waiting the holder keeps the lock however long it holds it.
    if (!m_holder || !Next(gameMasterWaits, now))
        return false;
    // The first call that finds someone waiting starts the wait the holder may owe for; later
    // calls keep it, and 1 stands in for 0, which means nobody.
    if (m_waitedFrom == 0)
        m_waitedFrom = std::max<uint64_t>(now, 1);
    const Player player = PlayerOf(m_holder);
    // Sitting out, it held a free lock nobody else wanted: no longer.
    if (SitsOut(player, now))
        return true;
    const uint64_t link = LinkMs(player);
    // Example: with a 300 ms link, a turn begun at 20000 is over at 21300, and strokes that
    // stopped at 20400 end it at 20850.
    if (now - std::min(now, m_began) >= link + kOwnMs)
        return true;
    // Its strokes stopped coming: what it sent together came.
    return m_lastStroke != 0 && now - std::min(now, m_lastStroke) >= link + kStrokesStopMs;
}

CDrawingLockTurns::EndedTurn* CDrawingLockTurns::EndedOf(const CNetUser* user)
{
    auto found =
        std::find_if(m_ended.begin(), m_ended.end(), [&](const EndedTurn& t) { return t.user == user; });
    return user && found != m_ended.end() ? &*found : nullptr;
}

const CDrawingLockTurns::EndedTurn* CDrawingLockTurns::EndedOf(const CNetUser* user) const
{
    return const_cast<CDrawingLockTurns*>(this)->EndedOf(user);
}

bool CDrawingLockTurns::Ended(const CNetUser* user, EEnd how, uint64_t now, bool strokesWait)
{
    if (!user)
        return false;
    if (user == m_offeredTo)
        m_offeredTo = nullptr;
    std::erase_if(m_ended, [&](const EndedTurn& t) { return t.user == user; });
    bool lapsed = false;
    if (user == m_holder)
    {
        // What it held while another waited, beyond sending its strokes (or beyond a moment to
        // answer, when none came), kept the others waiting.
        const Player player = PlayerOf(user);
        if (m_waitedFrom != 0)
        {
            // The holder needed the lock until its last stroke, or without strokes until its link
            // and 250 ms after it began. Example: began 0, link 200, someone waiting from 100,
            // ended at 1200 without strokes: needed until 450, owes 750.
            const uint64_t needed = m_lastStroke != 0 ? m_lastStroke : m_began + LinkMs(player) + kAnswerMs;
            const uint64_t from = std::max(m_waitedFrom, needed);
            Owe(user, now - std::min(now, from), now);
        }
        if (how != EEnd::GivenBack)
        {
            // Something of the turn came, or the game master took it back: the name hears of the
            // end. Nothing came: it hears once its stroke comes (a program holding the lock
            // through its drag keeps its stroke), and the turn lapses only if that never does.
            const bool told = m_lastStroke != 0 || how == EEnd::TakenBack;
            // A give-back leaves no ended turn, so it never lapses and takes no late strokes. A
            // told Over turn that drew nothing lapses at once unless strokes wait; otherwise Drew,
            // Asked or TakeDue decides it.
            const bool decided = how == EEnd::TakenBack || (told && (m_drew || !strokesWait));
            lapsed = how == EEnd::Over && told && !m_drew && !strokesWait;
            m_ended.push_back(EndedTurn{user, now, 0, told, decided});
        }
        m_holder = nullptr;
    }
    if (lapsed)
        Lapse(user, now);
    const Player player = PlayerOf(user);
    if (how == EEnd::TakenBack)
        Of(player).takenBackUntil = now + kTakenBackMs;
    // Every end restarts the wait of the player's names still in line, putting them behind those
    // waiting longer.
    WaitAnew(player, now);
    return lapsed;
}

void CDrawingLockTurns::Drew(const CNetUser* user, bool inTurn)
{
    if (!user || !inTurn)
        return;
    if (user == m_holder)
        m_drew = true;
    if (EndedTurn* turn = EndedOf(user))
        turn->decided = true;
    // Drawing in turn clears the player's lapses, ending any sit-out, and any offence not yet
    // taken; a player without a record has no lapses to clear.
    if (auto found = m_records.find(PlayerOf(user)); found != m_records.end())
        found->second.lapses = 0;
    std::erase(m_owesOffence, user);
}

uint64_t CDrawingLockTurns::LateUntil(const EndedTurn& turn) const
{
    // Example with a 1200 ms turn: a told turn ended at 30000 takes strokes until 31200; an untold
    // one until 45000, or, once its first stroke came at 35000, until 36200.
    if (!turn.told)
        return turn.strokeAt != 0 ? turn.strokeAt + TurnMs(turn.user) : turn.endedAt + kUntoldAtMostMs;
    return std::max(turn.endedAt, turn.strokeAt) + TurnMs(turn.user);
}

bool CDrawingLockTurns::MayDrawLate(const CNetUser* user, uint64_t now) const
{
    const EndedTurn* turn = EndedOf(user);
    return turn && now < LateUntil(*turn);
}

bool CDrawingLockTurns::Untold(const CNetUser* user) const
{
    const EndedTurn* turn = EndedOf(user);
    return turn && !turn->told;
}

void CDrawingLockTurns::UntoldStrokeCame(const CNetUser* user, uint64_t now)
{
    EndedTurn* turn = EndedOf(user);
    if (turn && !turn->told && turn->strokeAt == 0)
        turn->strokeAt = std::max<uint64_t>(now, 1);
}

bool CDrawingLockTurns::Asked(const CNetUser* user, uint64_t now)
{
    // Any ask ends the late-answer window, so an offer that went on does not lapse.
    std::erase_if(m_unanswered, [&](const Unanswered& u) { return u.user == user; });
    EndedTurn* turn = EndedOf(user);
    if (!turn)
        return false;
    // A turn already decided, by drawing or by lapsing in Ended, does not lapse again here.
    const bool lapsed = !turn->decided;
    std::erase_if(m_ended, [&](const EndedTurn& t) { return t.user == user; });
    if (lapsed)
        Lapse(user, now);
    return lapsed;
}

std::vector<CDrawingLockTurns::Due>
CDrawingLockTurns::TakeDue(uint64_t now, const std::function<bool(const CNetUser*)>& strokesWait)
{
    std::vector<Due> due;
    std::erase_if(m_unanswered,
                  [&](const Unanswered& u)
                  {
                      if (now < u.until)
                          return false;
                      Lapse(u.user, now);
                      due.push_back(Due{u.user, false, true, true});
                      return true;
                  });
    std::erase_if(m_ended,
                  [&](EndedTurn& turn)
                  {
                      if (now < LateUntil(turn))
                          return false;
                      Due told{turn.user, !turn.told, false, false};
                      turn.told = true;
                      // Strokes of the turn still waiting to be painted are drawing too.
                      if (!turn.decided && !strokesWait(turn.user))
                      {
                          turn.decided = told.lapsed = true;
                          Lapse(turn.user, now);
                      }
                      if (told.tell || told.lapsed)
                          due.push_back(told);
                      // An undecided turn whose strokes still wait stays, and a later call lapses
                      // it if they are painted without a Drew.
                      return turn.decided;
                  });
    return due;
}

void CDrawingLockTurns::EndLateStrokes()
{
    m_ended.clear();
    m_unanswered.clear();
}

void CDrawingLockTurns::Lapse(const CNetUser* user, uint64_t now)
{
    Record& record = Of(PlayerOf(user));
    // Lapses count per player, so one name's lapse makes every name of the address sit out;
    // lapsedAt starts the sit-out.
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
    std::erase_if(m_ended, [&](const EndedTurn& t) { return t.user == user; });
    std::erase_if(m_unanswered, [&](const Unanswered& u) { return u.user == user; });
    std::erase(m_owesOffence, user);
    if (user == m_holder)
        m_holder = nullptr;
    if (user == m_offeredTo)
        m_offeredTo = nullptr;
    // A name without an address is a player of its own, gone with it.
    if (user && user->GetAddress() == 0)
        m_records.erase(PlayerOf(user));
}
