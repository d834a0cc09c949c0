// Receiving chat messages: the host shows a player's line and the table relays it as CHATR to
// every user; a player shows the host's CHATR; a whisper reaches only the host.
#include "chat/ChatMessages.h"

#include "chat/ChatEntry.h"
#include "chat/ChatWindow.h"
#include "chat/PollBox.h"
#include "net/AddressRateBudgets.h"
#include "net/NetManager.h"
#include "net/NetMessage.h"
#include "net/NetMessageTable.h"
#include "net/NetUser.h"
#include "net/RefusalAnswers.h"
#include "net/SharedRate.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"

#include <memory>
#include <string>

namespace
{
// What each address's players may say, and all players together.
struct SChatRates
{
    CAddressRateBudgets addresses{kChatBurstBytes, kChatBytesPerSecond};
    CSharedRate allPlayers{kChatAllPlayersBytesPerSecond, kChatAllPlayersWindowMs, kChatPersonBytesPerSecond,
                           kChatAllPlayersMostBytesPerSecond};
};

SChatRates& ChatRates()
{
    static SChatRates rates;
    return rates;
}

// What the sender reads of its line the host did not pass on: which line (its start, or its
// roll), and why.
void TellNotRelayed(const NetIncoming& in, const char* why)
{
    CNetMessage copy = in.message;
    copy.SetReadPosition(0);
    copy.ReadString();
    copy.ReadString();
    std::string text = copy.ReadString();
    copy.ReadString();
    const uint8_t* box = copy.Remaining() > 0 ? copy.ReadBytes(1) : nullptr;
    constexpr size_t kShown = 40;
    if (text.size() > kShown)
        text = text.substr(0, kShown) + "...";
    const char* yours = in.message.HasCode("MESGQ")           ? "your whisper"
                        : box && *box == uint8_t(ChatBoxDice) ? "your roll"
                                                              : "your line";
    CRefusalAnswers::Instance().Tell(in.user, CRefusalAnswers::NotTakenText(yours, text, why),
                                     "lines not relayed");
}

// Whether the host takes the player's line now; a refused line is neither shown, relayed nor
// logged, and its sender is told. Beyond its address's rate it is an offence; beyond its
// address's share of all players' chat it is not.
bool WithinChatRate(const NetIncoming& in)
{
    if (!in.manager.IsHost() || !in.user)
        return true;
    const uint32_t address = in.user->GetAddress();
    const int64_t cost = in.message.GetLength() + kChatLineBytes;
    const uint64_t now = qv::NowMs();
    SChatRates& rates = ChatRates();
    if (!rates.allPlayers.Allows(address, cost, now))
    {
        LogConsoleFormat(LogNetwork, LogNotice,
                         "Refused a chat line from '%s': all players' chat is at its rate, and its address "
                         "sends more than its share",
                         in.user->GetName().c_str());
        TellNotRelayed(in,
                       "all players together say more than the host passes on, and your address more than "
                       "its share; say it again in a moment");
        return false;
    }
    if (!rates.addresses.Take(address, cost, now))
    {
        LogConsoleFormat(LogNetwork, LogWarning,
                         "Refused a chat line from '%s': its address sends chat faster than it may",
                         in.user->GetName().c_str());
        TellNotRelayed(in, "your address says more than the host passes on from one address; say it again in "
                           "a moment");
        return false;
    }
    rates.allPlayers.Add(address, cost, now);
    return true;
}

NetHandled ChatReceive(NetIncoming& in)
{
    if (!WithinChatRate(in))
        return NetHandled::Dropped;
    std::unique_ptr<CChatEntry> entry = CChatEntry::ReadPayload(in.message, in.manager.IsHost());
    if (!entry)
        return NetHandled::Dropped;
    if (CChatWindow* window = TheChatWindow())
        window->AddEntry(std::move(entry), true);
    return NetHandled::Applied; // the host's table sends CHATQ on as CHATR to every user
}

// Only the first three texts count: a whisper carries no icon or box.
NetHandled WhisperReceive(NetIncoming& in)
{
    if (!WithinChatRate(in))
        return NetHandled::Dropped;
    std::string sender = in.message.ReadString();
    std::string font = in.message.ReadString();
    std::string text = in.message.ReadString();
    if (!in.message.IsBad() && TheChatWindow())
        TheChatWindow()->AddEntry(std::make_unique<CChatEntry>(text, sender, font), true);
    return NetHandled::Applied;
}

// A player's vote: the voter is the connection's user, whatever name the payload holds, and
// a vote is always a yes (votes cannot be withdrawn). The table relays it as POLLR.
NetHandled PollRequest(NetIncoming& in)
{
    const int32_t id = in.message.ReadInt();
    in.message.ReadInt();
    in.message.ReadString();
    if (in.message.IsBad() || !in.user || !TheChatWindow())
        return NetHandled::Dropped;
    const std::string voter = in.user->GetName();
    if (!TheChatWindow()->SetPollVote(id, voter, 1))
        return NetHandled::Dropped;
    in.message = PollVoteMessage("POLLQ", id, 1, voter);
    return NetHandled::Applied;
}

NetHandled PollReply(NetIncoming& in)
{
    const int32_t id = in.message.ReadInt();
    const int32_t vote = in.message.ReadInt();
    const std::string voter = in.message.ReadString();
    if (!in.message.IsBad() && !in.manager.IsHost() && TheChatWindow())
        TheChatWindow()->SetPollVote(id, voter, vote);
    return NetHandled::Applied;
}

class CChatSessionObserver : public INetSessionObserver
{
public:
    void OnUserLoggedIn(CNetUser& user) override { Post("'%s' connected", user.GetName()); }
    void OnUserDisconnected(CNetUser& user) override
    {
        if (!user.GetName().empty())
            Post("'%s' disconnected", user.GetName());
    }

private:
    static void Post(const char* format, const std::string& name)
    {
        char line[256];
        std::snprintf(line, sizeof line, format, name.c_str());
        PostChatNotice(line);
    }
};
} // namespace

void RegisterChatHandlers()
{
    // A new session's players start with their whole rates.
    ChatRates().addresses.Clear();
    ChatRates().allPlayers.Clear();
    RegisterNetMessageHandler("CHAT", &ChatReceive);
    RegisterNetMessageHandler("MESGQ", &WhisperReceive);
    RegisterNetMessageHandler("POLLQ", &PollRequest);
    RegisterNetMessageHandler("POLLR", &PollReply);
    RegisterNetMessageHandler("CHCLR",
                              [](NetIncoming&)
                              {
                                  if (CChatWindow* window = TheChatWindow())
                                      window->Clear();
                                  return NetHandled::Applied;
                              });
}

INetSessionObserver& ChatSessionObserver()
{
    static CChatSessionObserver observer;
    return observer;
}

void PostChatNotice(const char* text)
{
    if (CChatWindow* window = TheChatWindow())
        window->AddEntry(std::make_unique<CChatEntry>(text, std::string(), "systemfont"), false);
}
