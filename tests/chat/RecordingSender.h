// A network sender that records what it is asked to send, for the chat tests.
#pragma once

#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"

#include <memory>
#include <string>
#include <vector>

// The sends a network manager makes, as the bytes of each message.
class CRecordingSender : public INetSender
{
public:
    explicit CRecordingSender(bool host) : m_host(host) {}
    struct Sent
    {
        std::string to; // "host", "all" or a user name
        CNetMessage message;
    };
    bool IsHost() const override { return m_host; }
    int Send(const CNetMessage& message, CNetUser* user) override
    {
        sent.push_back({user->GetName(), message});
        return 0;
    }
    int SendToHost(const CNetMessage& message) override
    {
        sent.push_back({"host", message});
        return 0;
    }
    int SendToAll(const CNetMessage& message) override
    {
        sent.push_back({"all", message});
        return 0;
    }
    std::vector<CNetUser*> LoggedInUsers() const override
    {
        std::vector<CNetUser*> out;
        for (auto& user : users)
            out.push_back(user.get());
        return out;
    }
    CNetUser* FindUser(const char*) const override { return nullptr; }

    std::vector<Sent> sent;
    std::vector<std::unique_ptr<CNetUser>> users;

private:
    bool m_host;
};
