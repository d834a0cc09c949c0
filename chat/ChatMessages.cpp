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
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"

#include <memory>
#include <string>

namespace
{
CAddressRateBudgets& ChatBudgets()
{
    static CAddressRateBudgets budgets(kChatBurstBytes, kChatBytesPerSecond);
    return budgets;
}

// Whether the host takes the player's line now; a line beyond its address's rate is refused
// as an offence, and neither shown, relayed nor logged.
bool WithinChatRate(const NetIncoming& in)
{
    if (!in.manager.IsHost() || !in.user)
        return true;
    if (ChatBudgets().Take(in.user->GetAddress(), in.message.GetLength() + kChatLineBytes, qv::NowMs()))
        return true;
    LogConsoleFormat(LogNetwork, LogWarning,
                     "Refused a chat line from '%s': its address sends chat faster than it may",
                     in.user->GetName().c_str());
    return false;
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
