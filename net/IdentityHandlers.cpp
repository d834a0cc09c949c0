// The identity messages in the message table. On the host the sender of a message is the
// connection's user: a name in the payload is replaced by it before anything is relayed.
#include "net/IdentityManager.h"
#include "net/NetManager.h"
#include "net/NetMessageTable.h"
#include "net/NetUser.h"
#include "platform/ConsoleLog.h"

namespace
{
class CIdentitySessionObserver : public INetSessionObserver
{
public:
    // Tells the login event the user's name, with true for arriving.
    void OnUserLoggedIn(CNetUser& user) override
    {
        if (auto& login = IdentityManager().GetEvents().login)
            login(user.GetName(), true);
    }
    void OnUserDisconnected(CNetUser& user) override
    {
        // The user's identities are removed, with an LGOTR broadcast for each, before the login
        // event hears false. Its handler already finds them gone.
        IdentityManager().RemoveUserIdentities(user.GetName());
        if (auto& login = IdentityManager().GetEvents().login)
            login(user.GetName(), false);
    }
};

// Puts the sending user's name in place of the payload's first text, keeping the rest.
void RewriteSender(CNetMessage& message, const std::string& user, const std::string& rest, const int32_t* state)
{
    // The payload is written anew in the layout the handlers here read: the user's name, then
    // either the state number or the second text.
    message.SetLength(0);
    message.WriteStdString(user);
    if (state)
        message.WriteInt(*state);
    else
        message.WriteStdString(rest);
}

// IDENQ carries the id, parent path, label path and flags. GrantIdentity answers the sender with
// IDENR and, when granted, tells everyone.
NetHandled IdentityRequest(NetIncoming& in)
{
    std::string id = in.message.ReadString();
    std::string parent = in.message.ReadString();
    std::string label = in.message.ReadString();
    int32_t flags = in.message.ReadInt();
    if (in.message.IsBad())
        return NetHandled::Applied; // the dispatcher logs and counts it
    IdentityManager().GrantIdentity(in.user, id, parent, label, flags);
    return NetHandled::Applied;
}

NetHandled IdentityReply(NetIncoming& in)
{
    int32_t result = in.message.ReadInt();
    std::string requested = in.message.ReadString();
    std::string granted = in.message.ReadString();
    int32_t flags = in.message.ReadInt();
    // On the requester's side the reply matches a request it has pending, through OnIdentityReply.
    if (!in.message.IsBad())
        IdentityManager().OnIdentityReply(result, requested, granted, flags);
    return NetHandled::Applied;
}

NetHandled Activation(NetIncoming& in)
{
    std::string user = in.message.ReadString();
    std::string id = in.message.ReadString();
    if (in.message.IsBad())
        return NetHandled::Applied;
    // A client trusts the user named in the payload, since it comes from the host. On the host
    // that name is ignored in favour of the connection's user.
    if (!in.manager.IsHost())
    {
        IdentityManager().SetCurrentIdentityOfUser(id, user);
        return NetHandled::Dropped; // nothing to relay on a client
    }
    const IdentityRecord* record = IdentityManager().FindIdentity(id);
    // An unknown id is dropped as well as one owned by someone else, so a user can only speak as
    // an identity it holds.
    if (!record || record->owner != in.user->GetName())
    {
        LogConsoleFormat(LogNetwork, LogWarning, "'%s' asked to speak as \"%s\", which is not theirs; dropped",
                         in.user->GetName().c_str(), id.c_str());
        return NetHandled::Dropped;
    }
    IdentityManager().SetCurrentIdentityOfUser(id, in.user->GetName());
    in.user->SetCurrentIdentity(id);
    // The relayed message names the connection's user, whatever name the payload carried.
    RewriteSender(in.message, in.user->GetName(), id, nullptr);
    return NetHandled::Applied;
}

NetHandled UserStateMessage(NetIncoming& in)
{
    std::string user = in.message.ReadString();
    int32_t state = in.message.ReadInt();
    if (in.message.IsBad())
        return NetHandled::Applied;
    if (in.manager.IsHost())
    {
        // On the host the state is always the connection's own user's, whoever the payload named.
        user = in.user->GetName();
        RewriteSender(in.message, user, std::string(), &state);
    }
    IdentityManager().SetUserState(user, state, true);
    // The host applies the state and relays the rewritten message. A client applies it and relays
    // nothing.
    return in.manager.IsHost() ? NetHandled::Applied : NetHandled::Dropped;
}

// Serves both the request from a player (LGOTQ) and the host's broadcast (LGOTR). A client removes
// the identity without any owner check.
NetHandled Logout(NetIncoming& in)
{
    std::string id = in.message.ReadString();
    if (in.message.IsBad())
        return NetHandled::Applied;
    if (in.manager.IsHost())
    {
        const IdentityRecord* record = IdentityManager().FindIdentity(id);
        // Released already: the host let the identity go when it deleted its character, before
        // the player's own release (sent when the deletion reached it) came in.
        if (!record)
            return NetHandled::Dropped;
        if (record->owner != in.user->GetName())
        {
            LogConsoleFormat(LogNetwork, LogWarning, "'%s' asked to release \"%s\", which is not theirs; dropped",
                             in.user->GetName().c_str(), id.c_str());
            return NetHandled::Dropped;
        }
    }
    // Removing an id that is no longer known changes nothing and fires no activation or ownership
    // event.
    IdentityManager().RemoveIdentity(id);
    return NetHandled::Applied;
}
} // namespace

void RegisterIdentityHandlers()
{
    RegisterNetMessageHandler("IDENQ", &IdentityRequest);
    RegisterNetMessageHandler("IDENR", &IdentityReply);
    RegisterNetMessageHandler("IDEA", &Activation);
    RegisterNetMessageHandler("CHIN", &UserStateMessage);
    RegisterNetMessageHandler("LGOTQ", &Logout);
    // An LGOTR reaching the host from a player takes the same owner check as LGOTQ.
    RegisterNetMessageHandler("LGOTR", &Logout);
    RegisterNetMessageHandler("IDELR",
                              [](NetIncoming& in)
                              {
                                  std::string id = in.message.ReadString();
                                  std::string label = in.message.ReadString();
                                  if (!in.message.IsBad())
                                      IdentityManager().SetIdentityLabel(id, &label);
                                  return NetHandled::Applied;
                              });
    RegisterNetMessageHandler("LGINR",
                              [](NetIncoming& in)
                              {
                                  std::string id = in.message.ReadString();
                                  std::string owner = in.message.ReadString();
                                  const uint8_t* flag = in.message.ReadBytes(1);
                                  // A missing flag byte adds nothing. A flag of 0 lets a client
                                  // ask the host for the portrait inside AddIdentity.
                                  if (!in.message.IsBad() && flag)
                                      IdentityManager().AddIdentity(id, owner, *flag);
                                  return NetHandled::Applied;
                              });
    RegisterNetMessageHandler("CHSLR",
                              [](NetIncoming& in)
                              {
                                  std::string id = in.message.ReadString();
                                  if (!in.message.IsBad())
                                      IdentityManager().SetTurn(id);
                                  return NetHandled::Applied;
                              });
    RegisterNetMessageHandler("IDLSQ",
                              [](NetIncoming& in)
                              {
                                  int32_t tag = in.message.ReadInt();
                                  std::string parent = in.message.ReadString();
                                  std::string field = in.message.ReadString();
                                  // Only the host answers, sending the list to the connection's
                                  // own user, ended by an entry with an empty name.
                                  if (!in.message.IsBad() && in.manager.IsHost())
                                      IdentityManager().SendIdentityList(in.user, tag, parent, field);
                                  return NetHandled::Applied;
                              });
    RegisterNetMessageHandler("IDLSR",
                              [](NetIncoming& in)
                              {
                                  // An entry with an empty name marks the end of the list, so it
                                  // asks for no portrait.
                                  int32_t tag = in.message.ReadInt();
                                  std::string name = in.message.ReadString();
                                  std::string text = in.message.ReadString();
                                  if (in.message.IsBad())
                                      return NetHandled::Applied;
                                  CIdentityManager::Events& events = IdentityManager().GetEvents();
                                  // A listed character shows its portrait: ask the host for it.
                                  if (!name.empty() && CIdentityManager::IsPlainId(name))
                                  {
                                      if (events.needsPortrait)
                                          events.needsPortrait(name);
                                      CNetMessage ask("CHPRQ");
                                      ask.WriteStdString(name);
                                      in.manager.SendToHost(ask);
                                  }
                                  if (events.listEntry)
                                      events.listEntry(tag, name, text);
                                  return NetHandled::Applied;
                              });
    // This platform has no system sounds to play: the bell is taken and heard by nobody.
    RegisterNetMessageHandler("BELLR", [](NetIncoming&) { return NetHandled::Applied; });
}

INetSessionObserver& IdentitySessionObserver()
{
    // One observer, made on first use and kept for the program's life.
    static CIdentitySessionObserver observer;
    return observer;
}
