// What the host answers a player whose honest-looking change it did not take.
#include "net/RefusalAnswers.h"

#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/Clock.h"

#include <algorithm>

namespace
{
// A line of the host's to one player, as the chat delivers one to named users: no sender, the
// system font, no icon and no box.
CNetMessage ChatLine(const std::string& text)
{
    CNetMessage message("CHATR");
    message.WriteStdString(std::string());
    message.WriteStdString("systemfont");
    message.WriteStdString(text.substr(0, 1000));
    message.WriteStdString(std::string());
    const uint8_t noBox = 0;
    message.WriteBytes(&noBox, 1);
    return message;
}
} // namespace

CRefusalAnswers& CRefusalAnswers::Instance()
{
    static CRefusalAnswers answers;
    return answers;
}

bool CRefusalAnswers::Report(const CNetUser* player, LogCategory category, SKeptChange change)
{
    const uint64_t now = qv::NowMs();
    SPlayer* state = player ? &m_players[player] : nullptr;
    const bool paced = state && state->refusals.Take(1, now);
    LogConsoleMessage(change.line, category, paced ? LogNotice : LogWarning);
    if (!paced)
        return false;
    if (!change.told.empty())
        Tell(*player, *state, change.told, now);
    if (!change.key.empty() && change.putBack && state->waiting.size() < kMaxWaiting)
        state->waiting[change.key] = std::move(change.putBack);
    return true;
}

CNetUser* CRefusalAnswers::LoggedIn(const CNetUser& player)
{
    INetSender* sender = NetSender();
    CNetUser* user = sender ? sender->FindUser(player.GetName().c_str()) : nullptr;
    return user == &player ? user : nullptr;
}

void CRefusalAnswers::Tell(const CNetUser& player, SPlayer& state, const std::string& text, uint64_t now)
{
    ++state.untold;
    state.lastUntold = text;
    if (CNetUser* user = LoggedIn(player))
        TellUntold(*user, state, now);
}

void CRefusalAnswers::TellUntold(CNetUser& user, SPlayer& state, uint64_t now)
{
    if (state.untold == 0 || !state.lines.Take(1, now))
        return;
    std::string line = state.lastUntold;
    if (state.untold > 1)
        line += " (and " + std::to_string(state.untold - 1) + " more changes not taken)";
    state.untold = 0;
    state.lastUntold.clear();
    NetSender()->Send(ChatLine(line), &user);
}

void CRefusalAnswers::Refill(SPlayer& state, uint64_t now)
{
    if (now > state.creditAt)
    {
        const uint64_t elapsed = std::min<uint64_t>(now - state.creditAt, 3600u * 1000u);
        state.credit = std::min<int64_t>(kPutBackBytesAtOnce,
                                         state.credit + int64_t(elapsed) * kPutBackBytesPerSecond / 1000);
        state.creditAt = now;
    }
}

void CRefusalAnswers::Flush()
{
    const uint64_t now = qv::NowMs();
    for (auto& [player, state] : m_players)
    {
        if (state.waiting.empty() && state.untold == 0)
            continue;
        CNetUser* user = LoggedIn(*player);
        if (!user)
        {
            state.waiting.clear();
            state.untold = 0;
            continue;
        }
        TellUntold(*user, state, now);
        Refill(state, now);
        while (!state.waiting.empty() && state.credit > 0)
        {
            auto next = state.waiting.begin();
            PutBackSend send = std::move(next->second);
            state.waiting.erase(next);
            state.credit -= int64_t(send(*user));
        }
    }
}

void CRefusalAnswers::Clear()
{
    m_players.clear();
}
