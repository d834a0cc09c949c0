// User records as the core sees them.
#include "net/NetUser.h"

std::list<std::unique_ptr<CNetUser>>& KnownUsers()
{
    static std::list<std::unique_ptr<CNetUser>> users;
    return users;
}

CNetUser* FindKnownUser(const std::string& name)
{
    for (auto& user : KnownUsers())
        if (user->GetName() == name)
            return user.get();
    return nullptr;
}

CNetUser* FindOrAddKnownUser(const std::string& name)
{
    if (CNetUser* user = FindKnownUser(name))
        return user;
    KnownUsers().push_back(std::make_unique<CNetUser>(name));
    return KnownUsers().back().get();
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
