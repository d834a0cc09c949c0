// User records as the core sees them: a connected or remembered peer, the list of every
// user ever known, and the local user's name.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

class CNetConnection; // owned by the network manager

class CNetUser
{
public:
    static constexpr size_t kMaxNameLength = 19;
    explicit CNetUser(std::string name, CNetConnection* connection = nullptr)
        : m_name(std::move(name)), m_connection(connection)
    {
    }
    virtual ~CNetUser() = default;
    const std::string& GetName() const { return m_name; }
    CNetConnection* GetConnection() const { return m_connection; }
    void SetConnection(CNetConnection* connection) { m_connection = connection; }
    // The id of the identity the peer speaks as, empty when none (at most 119 characters).
    const std::string& GetCurrentIdentity() const { return m_currentIdentity; }
    void SetCurrentIdentity(const std::string& id) { m_currentIdentity = id.substr(0, 119); }
    // The IPv4 address (host order) the user last logged in from, kept after it leaves; 0 for
    // a user who has not logged in since the program started.
    uint32_t GetAddress() const { return m_address; }
    void SetAddress(uint32_t address) { m_address = address; }
    // Whether the program the user logged in with keeps the host's copy of what it changes and
    // puts it back when the host, refusing the change, announces the node (its login said so).
    // Another program keeps its refused value on an announcement: it needs the value itself.
    bool PutsBackRefusedChanges() const { return m_putsBackRefusedChanges; }
    void SetPutsBackRefusedChanges(bool putsBack) { m_putsBackRefusedChanges = putsBack; }

private:
    std::string m_name;
    CNetConnection* m_connection;
    std::string m_currentIdentity;
    uint32_t m_address = 0;
    bool m_putsBackRefusedChanges = false;
};

// Every user record, kept after disconnection; records are never removed while the
// program runs, so pointers to them stay valid.
const std::list<std::unique_ptr<CNetUser>>& KnownUsers();
// The record of that exact name, or nullptr (a hash lookup: files may name many users).
CNetUser* FindKnownUser(const std::string& name);
// The record of that exact name, appended (without connection) when missing.
CNetUser* FindOrAddKnownUser(const std::string& name);
// Drops every record (benchmarks that start over without users; nothing may point to them).
void ForgetKnownUsers();

// The local user's name ("" for the host's own user where a name travels).
const std::string& LocalUserName();
void SetLocalUserName(const std::string& name);
