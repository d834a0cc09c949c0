// One connection as the network manager keeps it.
#include "net/NetPeer.h"

#include "net/NetFrame.h"
#include "net/NetMessage.h"
#include "platform/net/NetConnection.h"

CNetPeer::CNetPeer(std::unique_ptr<CNetConnection> connection, Role role, uint64_t now)
    : role(role), lastLoginStep(now), m_connection(std::move(connection))
{
}

CNetPeer::~CNetPeer() = default;

std::unique_ptr<CNetConnection> CNetPeer::TakeConnection()
{
    return std::move(m_connection);
}

bool CNetPeer::TryWriteNow(const CNetMessage& message)
{
    if (!m_connection || !m_queue.empty())
        return false;
    if (!CNetFrame::Write(*m_connection, message))
    {
        // Make room by handing what is buffered to the socket, then try once more.
        m_connection->FlushSend();
        if (!CNetFrame::Write(*m_connection, message))
            return false;
    }
    // Out now rather than at the next pump: a line then waits only for the pumps of those who
    // read it. Whatever the buffer held before it goes first.
    m_connection->FlushSend();
    return true;
}

bool CNetPeer::Enqueue(const CNetMessage& message, size_t limit)
{
    size_t size = static_cast<size_t>(CNetFrame::FrameSize(message));
    if (m_queuedBytes + size > limit)
        return false;
    m_queue.emplace_back();
    CNetFrame::Encode(message, m_queue.back());
    m_queuedBytes += size;
    return true;
}

void CNetPeer::DiscardQueue()
{
    m_queue.clear();
    m_queuedBytes = 0;
}

void CNetPeer::FlushQueue()
{
    if (!m_connection)
        return;
    while (!m_queue.empty())
    {
        while (!m_queue.empty() && m_connection->SendBytesAvailable() >= m_queue.front().size())
        {
            const std::vector<uint8_t>& frame = m_queue.front();
            m_connection->SendBytes(frame.data(), frame.size());
            m_queuedBytes -= frame.size();
            m_queue.pop_front();
        }
        if (m_queue.empty() || m_connection->FlushSend() == 0)
            break;
    }
    m_connection->FlushSend();
}
