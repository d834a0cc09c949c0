// The login exchange of a joining player.
#include "net/NetLoginHandshake.h"

#include "net/NetManager.h"
#include "net/NetMessage.h"
#include "net/NetUser.h"
#include "platform/ConsoleLog.h"
#include "platform/net/NetConnection.h"

#include <cstring>

namespace
{
// The client installation's login value: any stable 20 bytes. This program's says that its
// client puts back what it kept of a value when the host refuses its change and announces the
// node; a program that does not keeps its refused value on an announcement.
const char kLoginValue[CNetLoginHandshake::kLoginValueSize + 1] = "Quorvik 2.2 putback";

std::string AddressText(CNetConnection* connection)
{
    uint32_t a = connection ? connection->GetRemoteAddress() : 0;
    return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
           std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255);
}

// Compares without stopping at the first difference, so the time taken tells nothing about
// how much of a guess was right.
bool SamePassword(const std::string& given, const std::string& expected)
{
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i] ^ (expected.empty() ? 0 : expected[i % expected.size()]));
    return difference == 0;
}
} // namespace

bool CNetLoginHandshake::IsAcceptableUserName(const std::string& name)
{
    // Names become file names and chat senders: no control characters, no separators, and
    // never cut to fit, so two names cannot become one.
    if (name.empty() || name.size() > CNetUser::kMaxNameLength)
        return false;
    for (unsigned char c : name)
        if (c < 32 || c == 127 || c == '/' || c == '\\')
            return false;
    return true;
}

NetCampaignInfo& CNetLoginHandshake::HostCampaign()
{
    static NetCampaignInfo info;
    return info;
}

void CNetLoginHandshake::BuildLoginRequest(CNetMessage& message, const std::string& name,
                                           const std::string& password)
{
    message.SetCode("CONNQ");
    message.SetLength(0);
    message.WriteBytes(kLoginValue, kLoginValueSize);
    message.WriteStdString(name);
    message.WriteStdString(password);
}

bool CNetLoginHandshake::PutsBackRefusedChanges(const uint8_t* loginValue)
{
    return loginValue && std::memcmp(loginValue, kLoginValue, kLoginValueSize) == 0;
}

NetHandled CNetLoginHandshake::HandleLoginRequest(NetIncoming& in)
{
    CNetManager& manager = in.manager;
    CNetMessage& message = in.message;
    const bool putsBack = PutsBackRefusedChanges(message.ReadBytes(kLoginValueSize));
    std::string name = message.ReadString();
    std::string password = message.ReadString();
    if (message.IsBad())
    {
        manager.LogRefusal("Malformed login from " + AddressText(in.connection) + "; connection closed");
        return NetHandled::RefuseAndClose;
    }

    int result = LoginWaiting;
    if (!SamePassword(password, manager.SessionPassword()))
        result = LoginPasswordRefused;
    if (name == LocalUserName() || !IsAcceptableUserName(name))
        result = LoginNameRefused;
    if (manager.FindUser(name.c_str()))
        result = LoginNameRefused;

    // An address that logs in again and again is paced, and one that has as many names logged
    // in as an address may have takes no more: the login is closed unanswered, as a connection
    // the host cannot take (the answer has no word for either).
    if (result == LoginWaiting)
    {
        switch (manager.TakeLogin(in.connection))
        {
        case CNetManager::LoginRoom::Taken:
            break;
        case CNetManager::LoginRoom::AddressFull:
            manager.LogRefusal("Refused the login of '" + name + "' from " + AddressText(in.connection) +
                               ": " + std::to_string(CNetManager::kUsersPerAddress) +
                               " players are logged in from that address, as many as one address may have; "
                               "connection closed");
            return NetHandled::RefuseAndClose;
        case CNetManager::LoginRoom::Paced:
            manager.LogRefusal("Too many logins from " + AddressText(in.connection) + "; connection closed");
            return NetHandled::RefuseAndClose;
        }
    }

    CNetMessage answer("CONNR");
    uint8_t head[3] = {kVersionMajor, kVersionMinor, static_cast<uint8_t>(static_cast<int8_t>(result))};
    answer.WriteBytes(head, 3);
    if (result == LoginWaiting)
    {
        const NetCampaignInfo& info = HostCampaign();
        answer.WriteStdString(info.campaign);
        answer.WriteStdString(info.setting);
        answer.WriteStdString(info.ruleset);
        answer.WriteStdString(info.package);
        answer.WriteBytes(info.packageDigest, sizeof info.packageDigest);
    }
    manager.Send(answer, in.connection);

    if (result == LoginPasswordRefused)
    {
        // The peer may try again on the same connection, a few times.
        if (manager.CountPasswordAttempt(in.connection, password) >= CNetManager::kMaxPasswordAttempts)
        {
            manager.LogRefusal("Too many wrong passwords from " + AddressText(in.connection) +
                               "; connection closed");
            return NetHandled::RefuseAndClose;
        }
        return NetHandled::Dropped;
    }
    if (result != LoginWaiting)
        return NetHandled::RefuseAndClose;
    manager.AcceptUser(in.connection, name, putsBack);
    return NetHandled::ConnectionTaken;
}

bool CNetLoginHandshake::ReadLoginReply(CNetMessage& message, NetLoginReply& reply)
{
    const uint8_t* head = message.ReadBytes(3);
    if (!head)
        return false;
    reply.major = head[0];
    reply.minor = head[1];
    reply.result = static_cast<int8_t>(head[2]);
    if (reply.result == LoginWaiting)
    {
        reply.info.campaign = message.ReadString();
        reply.info.setting = message.ReadString();
        reply.info.ruleset = message.ReadString();
        reply.info.package = message.ReadString();
        if (const uint8_t* digest = message.ReadBytes(20))
            std::memcpy(reply.info.packageDigest, digest, 20);
    }
    return !message.IsBad();
}
