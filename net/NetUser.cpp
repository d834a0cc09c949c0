// User records as the core sees them.
#include "net/NetUser.h"

#include <string_view>
#include <unordered_map>

namespace
{
// The list owns the records, and byName indexes them by a view of each record's own name. A record
// never moves and its name has no setter, so a key stays valid for as long as its record lives.
struct SKnownUsers
{
    std::list<std::unique_ptr<CNetUser>> list;
    std::unordered_map<std::string_view, CNetUser*> byName; // keys point into the records' names
};

SKnownUsers& Known()
{
    static SKnownUsers users;
    return users;
}
} // namespace

std::string AddressText(uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

const std::list<std::unique_ptr<CNetUser>>& KnownUsers()
{
    return Known().list;
}

CNetUser* FindKnownUser(const std::string& name)
{
    auto& byName = Known().byName;
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
}

CNetUser* FindOrAddKnownUser(const std::string& name)
{
    if (CNetUser* user = FindKnownUser(name))
        return user;
    SKnownUsers& known = Known();
    // The record goes in first so that its name has storage for the key to point into.
    CNetUser* user = known.list.emplace_back(std::make_unique<CNetUser>(name)).get();
    known.byName.emplace(user->GetName(), user);
    return user;
}

void ForgetKnownUsers()
{
    // The index is emptied before the records so that no key is left pointing into a freed name.
    Known().byName.clear();
    Known().list.clear();
}

namespace
{
std::string& LocalName()
{
    static std::string name;
    return name;
}
} // namespace

const std::string& LocalUserName() { return LocalName(); }

void SetLocalUserName(const std::string& name) { LocalName() = name; }
