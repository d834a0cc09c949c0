// Receiving chat messages: the host shows a player's line and the table relays it as CHATR to
// every user; a player shows the host's CHATR; a whisper reaches only the host.
#include "chat/ChatMessages.h"

#include "chat/ChatEntry.h"
#include "chat/ChatRelayRate.h"
#include "chat/ChatWindow.h"
#include "chat/PollBox.h"
#include "net/ChatPayload.h"
#include "net/NetManager.h"
#include "net/NetMessage.h"
#include "net/NetMessageTable.h"
#include "net/NetUser.h"
#include "net/RefusalAnswers.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"

#include <memory>
#include <string>

namespace
{
CChatRelayRate& ChatRates()
{
    static CChatRelayRate rates;
    return rates;
}

// What the sender reads of its line the host did not pass on: which line (its start, or its
// roll), and why.
void TellNotRelayed(const NetIncoming& in, const char* why)
{
    SChatPayload payload;
    in.message.SetReadPosition(0);
    ReadChatPayload(in.message, payload); // a damaged one is told by what could be read
    constexpr size_t kShown = 40;
    std::string& text = payload.text;
    if (text.size() > kShown)
        text = text.substr(0, kShown) + "...";
    const char* yours = in.message.HasCode("MESGQ")               ? "your whisper"
                        : payload.boxKind == uint8_t(ChatBoxDice) ? "your roll"
                                                                  : "your line";
    CRefusalAnswers::Instance().Tell(in.user, CRefusalAnswers::NotTakenText(yours, text, why),
                                     "lines not relayed");
}

// Whether the host takes the player's line now; a refused line is neither shown, relayed nor
// logged, and its sender is told at once. A whisper goes to the host alone, any other line to
// every player.
bool WithinChatRate(const NetIncoming& in)
{
    if (!in.manager.IsHost() || !in.user)
        return true;
    const int64_t recipients = in.message.HasCode("MESGQ") ? 1 : int64_t(in.manager.LoggedInUsers().size());
    switch (ChatRates().Take(*in.user, in.message.GetLength(), recipients, qv::NowMs()))
    {
    case CChatRelayRate::Verdict::Taken:
        return true;
    case CChatRelayRate::Verdict::PastShare:
        LogConsoleFormat(LogNetwork, LogNotice,
                         "Refused a chat line from '%s': all players' chat costs what the host relays at "
                         "most, and the player says more than its share",
                         in.user->GetName().c_str());
        TellNotRelayed(in, "all players together say more than the host passes on to everyone, and you more "
                           "than your share; say it again in a moment");
        return false;
    case CChatRelayRate::Verdict::PastAddressRate:
        LogConsoleFormat(LogNetwork, LogWarning,
                         "Refused a chat line from '%s': its address sends chat faster than it may",
                         in.user->GetName().c_str());
        TellNotRelayed(in, "your address says more than the host passes on from one address; say it again in "
                           "a moment");
        return false;
    }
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

// Only the sender, the font and the text count: a whisper's icon and box are not shown.
NetHandled WhisperReceive(NetIncoming& in)
{
    if (!WithinChatRate(in))
        return NetHandled::Dropped;
    SChatPayload payload;
    if (ReadChatPayload(in.message, payload) && TheChatWindow())
        TheChatWindow()->AddEntry(std::make_unique<CChatEntry>(payload.text, payload.sender, payload.font),
                                  true);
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
    ChatRates().Clear();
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
