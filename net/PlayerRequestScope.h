// The refusals of one player's message on the host: whatever refuses it (the table's checks,
// the handler, the database below it) is reported the same way, through the one limiter of
// refusal lines, and the message counts once as an offence of the player's connection.
#pragma once

#include "platform/ConsoleLog.h"

#include <string>

class CNetConnection;
class CNetManager;

class CPlayerRequestScope : public IConsoleLogGate
{
public:
    // While the scope lives, every Network or Database line is held to the one rate of
    // refusal lines, and a warning or error among them is the message's one offence.
    CPlayerRequestScope(CNetManager& manager, CNetConnection* connection);
    ~CPlayerRequestScope() override;
    CPlayerRequestScope(const CPlayerRequestScope&) = delete;
    CPlayerRequestScope& operator=(const CPlayerRequestScope&) = delete;

    // A refusal the dispatcher itself makes (a code the player may not send, a payload too
    // long or malformed): logged as a Network warning.
    void Refuse(const std::string& text);

    bool Admit(LogCategory category, LogLevel level, std::string& text) override;

private:
    CNetManager& m_manager;
    CNetConnection* m_connection;
    IConsoleLogGate* m_previous;
    bool m_counted = false;
};
