// Host-name resolution on one worker thread with a 64-entry cache.
#include "platform/net/NameResolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

// All kCacheSize entries start Empty.
CNameResolver::CNameResolver() : m_entries(kCacheSize) {}

// m_stop is set under the lock so the worker's wait sees it; the join waits for a lookup already
// running to return.
CNameResolver::~CNameResolver()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

// The first Empty entry is taken at once; otherwise the least recently used Done or Failed entry
// is reused. Waiting entries are never taken, so nullptr means all 64 are waiting.
CNameResolver::Entry* CNameResolver::FindSlot()
{
    Entry* best = nullptr;
    for (Entry& entry : m_entries)
    {
        if (entry.state == State::Empty)
            return &entry;
        if (entry.state != State::Waiting && (!best || entry.lastUse < best->lastUse))
            best = &entry;
    }
    return best;
}

CNameResolver::Result CNameResolver::Resolve(const std::string& name, uint32_t* address)
{
    // A name with an embedded NUL is refused, since c_str would cut it short.
    if (name.empty() || name.size() > kMaxNameLength || name.find('\0') != std::string::npos)
        return Failed;
    in_addr numeric{};
    // A numeric address is answered without touching the cache or the worker.
    if (::inet_pton(AF_INET, name.c_str(), &numeric) == 1)
    {
        *address = ntohl(numeric.s_addr);
        return Resolved;
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    for (Entry& entry : m_entries)
    {
        if (entry.state == State::Empty || entry.name != name)
            continue;
        // Each lookup of a cached name refreshes lastUse, so a name asked for every step stays in
        // the cache.
        entry.lastUse = ++m_useCounter;
        if (entry.state == State::Done)
        {
            *address = entry.address;
            return Resolved;
        }
        if (entry.state == State::Failed)
        {
            // A failed name is tried again by the next request after this answer.
            entry.state = State::Empty;
            return Failed;
        }
        return Pending;
    }
    Entry* slot = FindSlot();
    if (!slot)
        return Pending; // every entry is being looked up; ask again later
    slot->name = name;
    slot->state = State::Waiting;
    slot->address = 0;
    slot->lastUse = ++m_useCounter;
    // The worker thread is started only when the first name needs looking up.
    if (!m_worker.joinable())
        m_worker = std::thread([this] { Work(); });
    m_wake.notify_one();
    return Pending;
}

void CNameResolver::Work()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;)
    {
        Entry* job = nullptr;
        // The worker takes the first Waiting entry in vector order, one at a time.
        m_wake.wait(lock,
                    [&]
                    {
                        if (m_stop)
                            return true;
                        for (Entry& entry : m_entries)
                            if (entry.state == State::Waiting)
                            {
                                job = &entry;
                                return true;
                            }
                        return false;
                    });
        if (m_stop)
            return;
        // The name is copied so that getaddrinfo runs with the lock released; Resolve may read and
        // change entries meanwhile.
        std::string name = job->name;
        lock.unlock();

        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        uint32_t address = 0;
        bool ok = ::getaddrinfo(name.c_str(), nullptr, &hints, &found) == 0 && found;
        // Only the first address of the result is kept.
        if (ok)
            address = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
        if (found)
            ::freeaddrinfo(found);

        lock.lock();
        // The entry cannot have been reused while it was waiting.
        if (job->state == State::Waiting && job->name == name)
        {
            job->state = ok ? State::Done : State::Failed;
            job->address = address;
        }
    }
}

CNameResolver& SharedNameResolver()
{
    // Built on first call; at exit its destructor stops and joins the worker.
    static CNameResolver resolver;
    return resolver;
}
