// The refusals of one player's message on the host.
#include "net/PlayerRequestScope.h"

#include "net/NetManager.h"

CPlayerRequestScope::CPlayerRequestScope(CNetManager& manager, CNetConnection* connection)
    : m_manager(manager), m_connection(connection), m_previous(SetConsoleLogGate(this))
{
}

CPlayerRequestScope::~CPlayerRequestScope()
{
    SetConsoleLogGate(m_previous);
}

void CPlayerRequestScope::Refuse(const std::string& text)
{
    LogConsoleMessage(text, LogNetwork, LogWarning);
}

bool CPlayerRequestScope::Admit(LogCategory category, LogLevel level, std::string& text)
{
    if (category != LogNetwork && category != LogDatabase)
        return !m_previous || m_previous->Admit(category, level, text);
    // A notice says the message came too soon or too often, not that it was wrong: it is held
    // to the rate like every refusal, but is no offence.
    if (level != LogNotice && !m_counted)
    {
        m_counted = true;
        m_manager.AddOffence(m_connection, "refused messages");
    }
    return m_manager.AllowRefusalLine(text);
}
