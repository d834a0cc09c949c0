// Host-name resolution on one worker thread with a 64-entry cache; the main thread only
// polls, so a slow name server never holds up the loop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CNameResolver
{
public:
    static constexpr size_t kCacheSize = 64;
    static constexpr size_t kMaxNameLength = 255;

    enum Result
    {
        Failed = -1,
        Resolved = 0,
        Pending = 1,
    };

    CNameResolver();
    ~CNameResolver();
    CNameResolver(const CNameResolver&) = delete;
    CNameResolver& operator=(const CNameResolver&) = delete;

    // Never blocks. A dotted IPv4 address answers at once; a name is looked up in the cache
    // and, when missing, handed to the worker. On Resolved, *address holds the IPv4 address
    // in host byte order.
    Result Resolve(const std::string& name, uint32_t* address);

private:
    enum class State
    {
        Empty,
        Waiting,
        Done,
        Failed,
    };
    struct Entry
    {
        std::string name;
        State state = State::Empty;
        uint32_t address = 0;
        uint64_t lastUse = 0;
    };

    void Work();
    Entry* FindSlot(); // an entry to reuse, or nullptr when all are waiting

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<Entry> m_entries;
    uint64_t m_useCounter = 0;
    bool m_stop = false;
    std::thread m_worker;
};

// The one resolver shared by every connection.
CNameResolver& SharedNameResolver();
