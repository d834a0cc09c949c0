// What the host answers a player whose honest-looking change or chat line it did not take.
#include "net/RefusalAnswers.h"

#include "net/ChatPayload.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/Clock.h"

#include <algorithm>

namespace
{
constexpr size_t kLongestLine = 1000;
constexpr size_t kLongestShownPath = 200;

std::string DiffersText(std::string_view path)
{
    return "Your copy of \"" + std::string(path.substr(0, kLongestShownPath)) +
           "\" is not the host's: the host sends its own again in a while, or at once when the game master "
           "shares it with you again.";
}
} // namespace

CRefusalAnswers::CQuestion::CQuestion(const CNetUser* player, size_t bytes)
{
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
    const bool paced = state && state->refusals.Take(1, now);
    LogConsoleMessage(change.line, category, paced ? LogNotice : LogWarning);
    if (!paced)
        return false;
    Earn(*player, *state);
    if (!change.told.empty())
        Note(*player, *state, change.told, kChangesNotTaken, now);
    if (!change.key.empty() && change.putBack.send && !state->waiting.count(change.key) &&
        state->waiting.size() < kMaxWaiting)
    {
        const size_t price = change.putBack.price ? change.putBack.price() : 0;
        state->byPrice.emplace(price, change.key);
        state->waiting.emplace(change.key, SWaiting{std::move(change.putBack), price, false});
    }
    return true;
}

void CRefusalAnswers::Tell(const CNetUser* player, const std::string& text, const char* others)
{
    if (!player)
        return;
    SPlayer& state = m_players[player];
    Earn(*player, state);
    Note(*player, state, text, others, qv::NowMs());
}

void CRefusalAnswers::Earn(const CNetUser& player, SPlayer& state)
{
    if (m_asker != &player || m_question == 0)
        return;
    state.paid = std::min<int64_t>(kPaidAtMost, std::max<int64_t>(state.paid, 0) +
                                                    int64_t(m_question) * kAnswerBytesPerByte);
    m_question = 0;
}

CNetUser* CRefusalAnswers::LoggedIn(const CNetUser& player)
{
    INetSender* sender = NetSender();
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
    if (state.untold == 0 || state.lines.Left(now) < 1)
        return;
    std::string line = state.lastUntold;
    if (state.untold > 1)
        line += " (and " + std::to_string(state.untold - 1) + " more " + state.others + ")";
    CNetMessage message("CHATR");
    if (!WriteHostChatLine(message, line.substr(0, kLongestLine)))
        return;
    const int64_t price = message.GetLength() + CNetMessage::kHeaderSize;
    if (!Affords(user, state, price, now) || !state.lines.Take(1, now))
        return;
    state.untold = 0;
    state.lastUntold.clear();
    NetSender()->Send(message, &user);
    Pay(user, state, price, now);
}

bool CRefusalAnswers::Affords(const CNetUser& user, SPlayer& state, int64_t price, uint64_t now)
{
    const int64_t rest = price - std::max<int64_t>(state.paid, 0);
    if (rest <= 0)
        return true;
    auto holds = [&](const CRateBudget& floor, int64_t full)
    { return floor.Left(now) >= std::min(rest, full); };
    return holds(state.floor, kNameFloorBytes) && holds(m_allPlayersFloor, kAllPlayersFloorBytes) &&
           holds(m_addressFloors.For(user.GetAddress(), now), kAddressFloorBytes);
}

void CRefusalAnswers::Pay(const CNetUser& user, SPlayer& state, int64_t bytes, uint64_t now)
{
    const int64_t fromPaid = std::clamp<int64_t>(state.paid, 0, bytes);
    state.paid -= fromPaid;
    const int64_t rest = bytes - fromPaid;
    if (rest <= 0)
        return;
    state.floor.Charge(rest, now);
    m_allPlayersFloor.Charge(rest, now);
    m_addressFloors.For(user.GetAddress(), now).Charge(rest, now);
}

void CRefusalAnswers::SendWaiting(CNetUser& user, SPlayer& state, uint64_t now)
{
    // Cheapest first: once one cannot be paid, no dearer one can.
    while (!state.byPrice.empty())
    {
        const auto cheapest = state.byPrice.begin();
        const auto found = state.waiting.find(cheapest->second);
        if (!Affords(user, state, int64_t(cheapest->first), now))
        {
            if (!found->second.toldDiffers)
            {
                found->second.toldDiffers = true;
                Note(user, state, DiffersText(found->first), kChangesNotTaken, now);
            }
            return;
        }
        const SPutBack putBack = std::move(found->second.putBack);
        state.waiting.erase(found);
        state.byPrice.erase(cheapest);
        Pay(user, state, int64_t(putBack.send(user)), now);
    }
}

bool CRefusalAnswers::HasWork(const CNetUser& player, SPlayer& state, uint64_t now)
{
    if (state.untold > 0 && state.lines.Left(now) >= 1)
        return true;
    if (state.byPrice.empty())
        return false;
    const auto cheapest = state.byPrice.begin();
    return !state.waiting.at(cheapest->second).toldDiffers ||
           Affords(player, state, int64_t(cheapest->first), now);
}

void CRefusalAnswers::Flush()
{
    const uint64_t now = qv::NowMs();
    for (auto& [player, state] : m_players)
    {
        if (!HasWork(*player, state, now))
            continue;
        CNetUser* user = LoggedIn(*player);
        if (!user)
        {
            state.waiting.clear();
            state.byPrice.clear();
            state.untold = 0;
            continue;
        }
        SendWaiting(*user, state, now);
        TellUntold(*user, state, now);
    }
}

void CRefusalAnswers::Clear()
{
    m_players.clear();
    m_addressFloors.Clear();
    m_allPlayersFloor = CRateBudget{kAllPlayersFloorBytes, kAllPlayersFloorPerSecond};
}
