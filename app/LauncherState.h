// The values shared by the command line, the launcher and start-up: the mode being prepared,
// the user name, the host's address, the campaign or ruleset, the session history.
#pragma once

#include "app/SessionFiles.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>

struct CLauncherState
{
    // Field limits of the launcher's buffers (52 and 260 bytes).
    static constexpr size_t kMaxUserName = 51;
    static constexpr size_t kMaxAddress = 51;
    static constexpr size_t kMaxCampaignName = 259;
    static constexpr size_t kMaxPassword = 51;
    static constexpr size_t kMaxSessionKey = 49;
    static constexpr uint16_t kDefaultPort = 1802;

    int mode = -1; // ProgramMode values; -1 until chosen
    std::string userName;
    std::string enteredAddress;
    std::string connectAddress;
    std::string campaignName;
    std::string password; // never stored in the settings
    std::string sessionKey;
    uint32_t sessionKeyDisabled = 0;
    std::string ruleset;
    Sha1Digest updateDigest{};
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    // Set by the command line; read by the network and the drawing device.
    uint16_t port = kDefaultPort;
    bool fullScreen = false;
};

CLauncherState& LauncherState();

// (host address, user name), most recent first.
using SessionHistoryList = std::list<std::pair<std::string, std::string>>;
SessionHistoryList& SessionHistory();

// Campaign name -> ruleset name, as the host page lists them.
std::map<std::string, std::string>& CampaignRulesets();
