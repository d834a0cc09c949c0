// What the host answers a player whose honest-looking change or chat line it did not take.
#include "net/RefusalAnswers.h"

#include "net/ChatPayload.h"
#include "net/LogRateLimiter.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/Clock.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace
{
// SendLine cuts each chat line to this many characters before writing it.
constexpr size_t kLongestLine = 1000;
// DiffersText and NotTakenText cut the path shown to a player to this many characters.
constexpr size_t kLongestShownPath = 200;

// What the player reads of its copy while the host's waits, and what it can do: of its own
// record, change it again once the host's has come; of another's, nothing it changes is kept.
std::string DiffersText(std::string_view path, bool own)
{
    return "Your copy of \"" + std::string(path.substr(0, kLongestShownPath)) +
           "\" is not the host's: the host sends its own again in a while" +
           (own ? "; change it again once that has come." : ", and keeps its own of what you change there.");
}

void AddPaid(int64_t& paid, size_t bytes)
{
    // A negative balance counts as 0 before adding, and each byte buys kAnswerBytesPerByte up to
    // kPaidAtMost: paid -50 plus 100 bytes gives 400.
    paid =
        std::min<int64_t>(CRefusalAnswers::kPaidAtMost,
                          std::max<int64_t>(paid, 0) + int64_t(bytes) * CRefusalAnswers::kAnswerBytesPerByte);
}
} // namespace

CRefusalAnswers::CQuestion::CQuestion(const CNetUser* player, size_t bytes)
{
    // The question sits on the shared instance until the destructor clears it. Without a player no
    // bytes are recorded, so its refusals earn nothing.
    CRefusalAnswers& answers = Instance();
    answers.m_asker = player;
    answers.m_question = player ? bytes : 0;
}

CRefusalAnswers::CQuestion::~CQuestion()
{
    CRefusalAnswers& answers = Instance();
    answers.m_asker = nullptr;
    answers.m_question = 0;
}

size_t CRefusalAnswers::TakeQuestion(const CNetUser* player)
{
    // The exchange empties the question, so its bytes are handed out once; any other player gets
    // 0.
    return player && m_asker == player ? std::exchange(m_question, 0) : 0;
}

void CRefusalAnswers::PayFromEarlier(const CNetUser* player, size_t bytes)
{
    if (player && bytes > 0)
        AddPaid(m_players[player].paid, bytes);
}

CRefusalAnswers& CRefusalAnswers::Instance()
{
    static CRefusalAnswers answers;
    return answers;
}

std::string CRefusalAnswers::NotTakenText(std::string_view yours, std::string_view path, std::string_view why)
{
    return "The host did not take " + std::string(yours) + " \"" +
           std::string(path.substr(0, kLongestShownPath)) + "\": " + std::string(why) + ".";
}

bool CRefusalAnswers::Report(const CNetUser* player, LogCategory category, SKeptChange change)
{
    const uint64_t now = qv::NowMs();
    SPlayer* state = player ? &m_players[player] : nullptr;
    // Every refusal of a named player counts against its address, paced or not; when that budget
    // is empty, Take simply takes nothing.
    if (player)
        m_addressRefusals.For(player->GetAddress(), now).Take(1, now);
    // Without a player there is no state, so the refusal is only logged as a warning.
    const bool paced = state && state->refusals.Take(1, now);
    LogConsoleMessage(change.line, category, paced ? LogNotice : LogWarning);
    if (!paced)
        return false;
    Earn(*player, *state);
    if (!change.told.empty())
        Note(*player, *state, change.told, kChangesNotTaken, now);
    // Each key is queued once and only while fewer than kMaxWaiting wait, so a second refusal of a
    // waiting key adds nothing and the answer goes back once.
    if (!change.key.empty() && change.putBack.send && !state->waiting.count(change.key) &&
        state->waiting.size() < kMaxWaiting)
    {
        const size_t price = change.putBack.price ? change.putBack.price() : 0;
        // waitingSince is set only when nothing was waiting. It is the second part of the player's
        // turn in Flush.
        if (state->waiting.empty())
            state->waitingSince = now;
        state->byPrice.emplace(price, change.key);
        state->waiting.emplace(change.key,
                               SWaiting{std::move(change.putBack), price, now, change.own, false});
    }
    return true;
}

void CRefusalAnswers::Tell(const CNetUser* player, const std::string& text, const char* others)
{
    if (!player)
        return;
    SPlayer& state = m_players[player];
    Earn(*player, state);
    const uint64_t now = qv::NowMs();
    // A person who is not heard reads so as they speak; the count of such lines not told
    // before goes with it.
    const bool countsUntold = state.untold > 0 && std::string_view(state.others) == others;
    CNetUser* user = LoggedIn(*player);
    // The said budget paces this line, not lines. If it cannot go now, it is noted as untold and
    // may go later within lines.
    if (user &&
        SendLine(*user, state, state.said, text + LeftOutCount(countsUntold ? state.untold : 0, others), now))
    {
        if (countsUntold)
            state.ToldUntold();
        return;
    }
    Note(*player, state, text, others, now);
}

void CRefusalAnswers::Earn(const CNetUser& player, SPlayer& state)
{
    // Only the player whose message is being handled draws its bytes, and only once, because they
    // are taken out.
    if (m_asker != &player || m_question == 0)
        return;
    AddPaid(state.paid, std::exchange(m_question, 0));
}

CNetUser* CRefusalAnswers::LoggedIn(const CNetUser& player)
{
    INetSender* sender = NetSender();
    // The user is looked up by name and kept only when the found record is this same object, so a
    // record left from an earlier connection of that name gives nullptr.
    CNetUser* user = sender ? sender->FindUser(player.GetName().c_str()) : nullptr;
    return user == &player ? user : nullptr;
}

void CRefusalAnswers::Note(const CNetUser& player, SPlayer& state, const std::string& text,
                           const char* others, uint64_t now)
{
    // Things of several kinds are counted as refusals.
    state.others = state.untold == 0 || std::string_view(state.others) == others ? others : "refusals";
    ++state.untold;
    state.lastUntold = text;
    if (CNetUser* user = LoggedIn(player))
        TellUntold(*user, state, now);
}

void CRefusalAnswers::TellUntold(CNetUser& user, SPlayer& state, uint64_t now)
{
    if (state.untold == 0 || !SendLine(user, state, state.lines,
                                       state.lastUntold + LeftOutCount(state.untold - 1, state.others), now))
        return;
    state.ToldUntold();
}

bool CRefusalAnswers::SendLine(CNetUser& user, SPlayer& state, CRateBudget& lines, const std::string& line,
                               uint64_t now)
{
    // The line budget is checked here but taken only after HeldBack passes, so a line held back
    // for bytes uses none of the player's lines. With turnAt 0 a line is never held for its turn.
    if (lines.Left(now) < 1)
        return false;
    CNetMessage message("CHATR");
    if (!WriteHostChatLine(message, line.substr(0, kLongestLine)))
        return false;
    const int64_t price = message.GetLength() + CNetMessage::kHeaderSize;
    if (HeldBack(user, state, price, true, now, 0) != EHeld::Not || !lines.Take(1, now))
        return false;
    NetSender()->Send(message, &user);
    Pay(user, state, price, now);
    return true;
}

int64_t CRefusalAnswers::Refused(const CNetUser& player, uint64_t now)
{
    // The address budget counts down from kRefusalsRemembered: 990 left means 10 refusals are
    // remembered.
    return kRefusalsRemembered - m_addressRefusals.For(player.GetAddress(), now).Left(now);
}

CRefusalAnswers::EHeld CRefusalAnswers::HeldBack(const CNetUser& user, SPlayer& state, int64_t price,
                                                 bool allPlayersOpen, uint64_t now, uint64_t turnAt)
{
    // Only what the player's refusals have not paid must come from the floors: a price of 10000
    // with 4000 paid leaves 6000.
    const int64_t rest = price - std::max<int64_t>(state.paid, 0);
    if (rest <= 0)
        return EHeld::Not;
    // A floor holds the rest above what it keeps, or is full when the rest is beyond it.
    auto holds = [&](const CRateBudget& floor, int64_t full, int64_t kept)
    { return floor.Left(now) - kept >= std::min(rest, full - kept); };
    if (!holds(state.floor, kNameFloorBytes, 0) ||
        !holds(m_addressFloors.For(user.GetAddress(), now), kAddressFloorBytes, 0))
        return EHeld::OwnFloors;
    if (!allPlayersOpen)
        return EHeld::AllPlayers;
    // The reserve is left untouched first. Only an answer that needs the reserve meets the
    // address's refusal count and the turn delay.
    if (holds(m_allPlayersFloor, kAllPlayersFloorBytes, kFewRefusedReserve))
        return EHeld::Not;
    // The reserve: the refusals of the player's address are counted once its turn has come.
    if (Refused(user, now) > kFewRefusals)
        return EHeld::AllPlayers;
    if (now < turnAt)
        return EHeld::Turn;
    return holds(m_allPlayersFloor, kAllPlayersFloorBytes, 0) ? EHeld::Not : EHeld::AllPlayers;
}

CRefusalAnswers::EHeld CRefusalAnswers::HeldBack(const CNetUser& user, SPlayer& state,
                                                 const SWaiting& waiting, bool allPlayersOpen, uint64_t now)
{
    return HeldBack(user, state, int64_t(waiting.price), allPlayersOpen, now, waiting.since + kTurnAfterMs);
}

void CRefusalAnswers::Pay(const CNetUser& user, SPlayer& state, int64_t bytes, uint64_t now)
{
    // Paid bytes go first: with 400 paid, a 1000-byte send leaves 0 paid and charges 600 to the
    // name, address and all-players floors.
    const int64_t fromPaid = std::clamp<int64_t>(state.paid, 0, bytes);
    state.paid -= fromPaid;
    const int64_t rest = bytes - fromPaid;
    if (rest <= 0)
        return;
    state.floor.Charge(rest, now);
    m_allPlayersFloor.Charge(rest, now);
    m_addressFloors.For(user.GetAddress(), now).Charge(rest, now);
}

CRefusalAnswers::EHeld CRefusalAnswers::SendWaiting(CNetUser& user, SPlayer& state, bool allPlayersOpen,
                                                    uint64_t now)
{
    // Cheapest first: once one cannot be paid, no dearer one can.
    while (!state.byPrice.empty())
    {
        // byPrice orders by price, then by key, so begin is the cheapest waiting answer.
        auto cheapest = state.byPrice.begin();
        const auto found = state.waiting.find(cheapest->second);
        const EHeld held = HeldBack(user, state, found->second, allPlayersOpen, now);
        if (held != EHeld::Not)
        {
            // A player is told once per waiting answer that its copy differs, and not while that
            // answer only waits for its turn.
            if (held != EHeld::Turn && !found->second.toldDiffers)
            {
                found->second.toldDiffers = true;
                Note(user, state, DiffersText(found->first, found->second.own), kChangesNotTaken, now);
            }
            return held;
        }
        // What it costs now: the host's value, and what the player's program holds of it, may
        // have changed since the refusal. A dearer answer asks the floors again.
        const size_t price = found->second.putBack.price ? found->second.putBack.price() : 0;
        // A cheaper price is re-sorted and sent at once. A dearer one is re-sorted and the loop
        // runs again, so HeldBack judges the new price, possibly for another, now cheaper entry.
        if (price != found->second.price)
        {
            const bool dearer = price > found->second.price;
            state.byPrice.erase(cheapest);
            cheapest = state.byPrice.emplace(price, found->first).first;
            found->second.price = price;
            if (dearer)
                continue;
        }
        // The put-back is moved out before its entry is erased, and what send really sent is paid,
        // not the estimate.
        const SPutBack putBack = std::move(found->second.putBack);
        state.waiting.erase(found);
        state.byPrice.erase(cheapest);
        Pay(user, state, int64_t(putBack.send(user)), now);
    }
    return EHeld::Not;
}

void CRefusalAnswers::Flush()
{
    const uint64_t now = qv::NowMs();
    // Those with a line to tell or an answer that goes (or that they are told waits), in turn.
    // Players whose answers wait for what is not paid yet cost next to nothing; the first in
    // turn whom the all-players floor holds back keeps it from those after it.
    struct SReady
    {
        Turn turn;
        const CNetUser* player;
        SPlayer* state;
    };
    std::vector<SReady> ready;
    std::optional<Turn> heldFirst;
    auto holdsBack = [&](const Turn& turn)
    {
        if (!heldFirst || turn < *heldFirst)
            heldFirst = turn;
    };
    for (auto& [player, state] : m_players)
    {
        const bool lineDue = state.untold > 0 && state.lines.Left(now) >= 1;
        if (!lineDue && state.byPrice.empty())
            continue;
        // Turns compare first by the address's remembered refusals, fewer first, then by
        // waitingSince, longer waiting first.
        const Turn turn{Refused(*player, now), state.waitingSince};
        bool sends = false;
        if (!state.byPrice.empty())
        {
            const SWaiting& next = state.waiting.at(state.byPrice.begin()->second);
            const EHeld held = HeldBack(*player, state, next, true, now);
            // A player is also ready when it still has to be told its copy differs, even though
            // nothing can go.
            sends = held == EHeld::Not || (held != EHeld::Turn && !next.toldDiffers);
            if (held == EHeld::AllPlayers)
                holdsBack(turn);
        }
        if (lineDue || sends)
            ready.push_back({turn, player, &state});
    }
    std::sort(ready.begin(), ready.end(), [](const SReady& a, const SReady& b) { return a.turn < b.turn; });
    for (const SReady& next : ready)
    {
        CNetUser* user = LoggedIn(*next.player);
        if (!user)
        {
            // A player no longer logged in loses what waited for it.
            LetGo(*next.player);
            continue;
        }
        // The all-players floor stays open to turns up to and including the earliest one it held
        // back. Later turns are kept from it, so they cannot take what that player waits for.
        if (SendWaiting(*user, *next.state, !heldFirst || !(*heldFirst < next.turn), now) ==
            EHeld::AllPlayers)
            holdsBack(next.turn);
        TellUntold(*user, *next.state, now);
    }
}

void CRefusalAnswers::LetGo(const CNetUser& player)
{
    const auto found = m_players.find(&player);
    if (found == m_players.end())
        return;
    SPlayer& state = found->second;
    // Only what waits to be told or sent is dropped. The entry stays, with its pace budgets, paid
    // balance and floor.
    state.waiting.clear();
    state.byPrice.clear();
    state.ToldUntold();
    state.others = kChangesNotTaken;
}

void CRefusalAnswers::Clear()
{
    m_players.clear();
    m_addressFloors.Clear();
    // The all-players floor is rebuilt full, while the per-address floors and refusal counts are
    // emptied.
    m_allPlayersFloor = CRateBudget{kAllPlayersFloorBytes, kAllPlayersFloorPerSecond};
    m_addressRefusals.Clear();
}
