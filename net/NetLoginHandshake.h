// The login exchange of a joining player: CONNQ from the client, CONNR from the host.
// The host side checks the password and the name and makes the connection a user's; the
// client side reads the answer.
#pragma once

#include "net/NetMessageTable.h"

#include <cstdint>
#include <string>

class CNetMessage;

// Results of the client's login wait and the result byte of CONNR.
enum LoginResult
{
    LoginDone = 1,
    LoginWaiting = 0,          // also "accepted" in CONNR
    LoginNameRefused = -1,     // the host's own name or that of a logged-in user
    LoginPasswordRefused = -2, // or: cannot connect, version mismatch
    LoginClosed = -5,
    LoginPackageMismatch = -6,
    // Of the login wait only, never in CONNR:
    LoginWrongPassword = -7,   // the host gave up after the last wrong password
    LoginPromptCancelled = -8, // the person cancelled the password prompt
};

// The campaign fields of an accepted login's answer.
struct NetCampaignInfo
{
    std::string campaign;
    std::string setting;
    std::string ruleset;
    std::string package;
    uint8_t packageDigest[20] = {};
};

struct NetLoginReply
{
    int major = 0;
    int minor = 0;
    int result = 0;
    NetCampaignInfo info;
};

class CNetLoginHandshake
{
public:
    static constexpr int kVersionMajor = 2;
    static constexpr int kVersionMinor = 2;
    static constexpr size_t kLoginValueSize = 20;
    static constexpr size_t kMaxPasswordLength = 49;

    // The rule for user names on both sides: not empty, at most 19 characters, no control
    // characters or path separators.
    static bool IsAcceptableUserName(const std::string& name);
    // Host: the CONNQ handler.
    static NetHandled HandleLoginRequest(NetIncoming& in);
    // Client: the CONNQ payload (login value, name, password).
    static void BuildLoginRequest(CNetMessage& message, const std::string& name, const std::string& password);
    // Host: whether the login value is this program's, whose client puts back the copy of a
    // value it kept when the host refuses its change and announces the node.
    static bool PutsBackRefusedChanges(const uint8_t* loginValue);
    // Client: reads a CONNR; false when the payload is malformed.
    static bool ReadLoginReply(CNetMessage& message, NetLoginReply& reply);

    // What the host's accepted logins carry (filled from the session record by the host).
    static NetCampaignInfo& HostCampaign();
};
