// Receiving chat messages: the host shows a player's line and the table relays it as CHATR to
// every user; a player shows the host's CHATR; a whisper reaches only the host.
#include "chat/ChatMessages.h"

#include "chat/ChatEntry.h"
#include "chat/ChatWindow.h"
#include "net/NetManager.h"
#include "net/NetMessage.h"
#include "net/NetMessageTable.h"
#include "net/NetUser.h"

#include <memory>
#include <string>

namespace
{
// The entry the payload's first strings make, with its icon; null for a damaged payload.
std::unique_ptr<CChatEntry> ReadEntry(CNetMessage& message, bool withIcon)
{
    std::string sender = message.ReadString();
    std::string font = message.ReadString();
    std::string text = message.ReadString();
    std::string icon = withIcon ? message.ReadString() : std::string();
    if (message.IsBad())
        return nullptr;
    auto entry = std::make_unique<CChatEntry>(text, sender, font);
    if (!icon.empty())
        entry->SetIcon(icon);
    return entry;
}

NetHandled ChatReceive(NetIncoming& in)
{
    std::unique_ptr<CChatEntry> entry = ReadEntry(in.message, true);
    if (!entry)
        return NetHandled::Dropped;
    if (CChatWindow* window = TheChatWindow())
        window->AddEntry(std::move(entry), true);
    return NetHandled::Applied; // the host's table sends CHATQ on as CHATR to every user
}

NetHandled WhisperReceive(NetIncoming& in)
{
    std::unique_ptr<CChatEntry> entry = ReadEntry(in.message, false);
    if (entry && TheChatWindow())
        TheChatWindow()->AddEntry(std::move(entry), true);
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
