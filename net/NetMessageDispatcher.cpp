// Runs each received message through the message table.
#include "net/NetMessageDispatcher.h"

#include "net/NetManager.h"
#include "net/NetMessage.h"
#include "net/NetMessageTable.h"
#include "net/NetUser.h"
#include "net/PlayerRequestScope.h"
#include "net/RefusalAnswers.h"
#include "platform/ConsoleLog.h"
#include "platform/net/NetConnection.h"

#include <cstdio>
#include <set>
#include <string>
#include <string_view>

namespace
{
// The code as text for the log: its five bytes, those that cannot be printed as \xNN.
std::string CodeText(const CNetMessage& message)
{
    std::string code;
    for (unsigned char c : std::string_view(message.GetCode(), 5))
    {
        if (c >= 32 && c < 127 && c != '\\')
            code += static_cast<char>(c);
        else
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            code += escaped;
        }
    }
    return code;
}

std::string FromText(CNetConnection* connection, CNetUser* user)
{
    if (user)
        return "'" + user->GetName() + "'";
    if (!connection)
        return "the host";
    return AddressText(connection->GetRemoteAddress());
}
} // namespace

int CNetMessageDispatcher::Dispatch(CNetManager& manager, CNetMessage& message, CNetConnection* connection,
                                    CNetUser* user)
{
    const NetMessageEntry* entry = CNetMessageTable::Instance().Find(message.GetCode());
    const bool atHost = manager.IsHost();
    const bool beforeLogin = atHost && !user;

    if (beforeLogin)
    {
        // Until it has logged in, a connection may only log in or ask for a file.
        if (!entry || !(entry->senders & SentBeforeLogin))
        {
            manager.LogRefusal(FromText(connection, user) + " sent " + CodeText(message) +
                               " before logging in; connection closed");
            manager.CloseConnection(connection, false);
            return 0;
        }
        if (message.GetLength() > entry->maxPayload)
        {
            manager.LogRefusal(CodeText(message) + " from " + FromText(connection, user) + " is too long (" +
                               std::to_string(message.GetLength()) +
                               " bytes); dropped and connection closed");
            manager.CloseConnection(connection, false);
            return 0;
        }
        return RunHandler(manager, *entry, message, connection, user);
    }
    if (!entry)
        return 1; // a code of no known kind: ignored
    if (!atHost)
    {
        if (!(entry->senders & SentByHost))
        {
            LogConsoleFormat(LogNetwork, LogWarning, "The host sent %s, which only goes to the host; dropped",
                             CodeText(message).c_str());
            return 1;
        }
        return RunHandler(manager, *entry, message, connection, user);
    }

    // A player's message: whatever refuses it, the table's checks here or the handler and
    // what it calls, is one refusal, logged through one limiter and counted once.
    CPlayerRequestScope refusals(manager, connection);
    // What the host answers of a refusal of it, the message pays for.
    CRefusalAnswers::CQuestion question(user, size_t(message.GetLength()) + CNetMessage::kHeaderSize);
    if (!(entry->senders & SentByPlayer))
    {
        refusals.Refuse(FromText(connection, user) + " sent " + CodeText(message) +
                        ", which a player may not send; dropped");
        return 1;
    }
    if (message.GetLength() > entry->maxPayload)
    {
        refusals.Refuse(CodeText(message) + " from " + FromText(connection, user) + " is too long (" +
                        std::to_string(message.GetLength()) + " bytes); dropped");
        return 1;
    }
    return RunHandler(manager, *entry, message, connection, user);
}

int CNetMessageDispatcher::RunHandler(CNetManager& manager, const NetMessageEntry& entry,
                                      CNetMessage& message, CNetConnection* connection, CNetUser* user)
{
    if (!entry.handler)
    {
        static std::set<std::string> told;
        if (told.insert(entry.code).second)
            LogConsoleFormat(LogNetwork, LogNotice, "%s is not handled yet; dropped", entry.code);
        return 1;
    }

    message.SetReadPosition(0);
    NetIncoming incoming{manager, message, connection, user};
    switch (entry.handler(incoming))
    {
    case NetHandled::ConnectionTaken:
        return 0;
    case NetHandled::RefuseAndClose:
        manager.CloseConnection(connection, true);
        return 0;
    case NetHandled::Dropped:
        return 1;
    case NetHandled::Applied:
        break;
    }
    if (message.IsBad())
    {
        LogConsoleFormat(LogNetwork, LogWarning, "Malformed %s from %s; dropped", CodeText(message).c_str(),
                         FromText(connection, user).c_str());
        // A player's counts as its message's refusal; a connection's before login here.
        if (manager.IsHost() && !user)
            manager.AddOffence(connection, "malformed messages");
        return 1;
    }
    if (manager.IsHost() && entry.relay != NetRelay::None)
        manager.Relay(message, static_cast<int>(entry.relay), user);
    return 1;
}
