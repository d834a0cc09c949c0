// The launcher's remembered values.
#include "app/LauncherSettings.h"

#include "app/LauncherState.h"
#include "app/ProgramState.h"
#include "platform/Settings.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <strings.h>

const char* const kLauncherSettingsKey = "Software\\Quorvik\\2.0";

namespace
{
const char* const kHistoryKey = "Software\\Quorvik\\2.0\\History";
constexpr size_t kHistoryEntries = 5;
// The launcher's value buffers hold 50 bytes (the campaign 260): a longer value is not one
// the launcher wrote and is ignored rather than cut into another name.
constexpr size_t kMaxRememberedText = 49;

void ReadText(const char* name, std::string& field, size_t limit = kMaxRememberedText)
{
    std::optional<std::string> value = qv::Settings().GetString(kLauncherSettingsKey, name);
    if (value && value->size() <= limit)
        field = *value;
}

std::string DigestText(const Sha1Digest& digest)
{
    std::string text;
    char pair[3];
    for (uint8_t byte : digest)
    {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

// 40 hexadecimal digits; anything else reads as no digest.
Sha1Digest DigestFromText(const std::string& text)
{
    Sha1Digest digest{};
    if (text.size() != 40 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return digest;
    for (size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<uint8_t>(std::stoul(text.substr(i * 2, 2), nullptr, 16));
    return digest;
}

bool HistoryKeyExists()
{
    for (const std::string& key : qv::Settings().SubKeys(kLauncherSettingsKey))
        if (::strcasecmp(key.c_str(), "History") == 0)
            return true;
    return false;
}

// An entry's own key, beside its "address:user" value: the address may carry a port after a
// colon and the user name may hold colons, so only the two apart read back for certain.
std::string EntryKey(const std::string& number)
{
    return std::string(kHistoryKey) + "\\" + number;
}

// An entry written only as "address:user": the address ends at the first colon, unless a port
// follows it ("192.0.2.2:12601:Pia").
std::optional<std::pair<std::string, std::string>> SplitHistoryText(const std::string& text)
{
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return std::nullopt;
    size_t next = text.find(':', colon + 1);
    if (next != std::string::npos && next + 1 < text.size())
    {
        const std::string port = text.substr(colon + 1, next - colon - 1);
        if (!port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos &&
            port[0] != '0' && std::stoul(port) <= 65535)
            colon = next;
    }
    return std::make_pair(text.substr(0, colon), text.substr(colon + 1));
}

std::optional<std::pair<std::string, std::string>> ReadHistoryEntry(const std::string& number)
{
    const qv::ISettingsStore& settings = qv::Settings();
    std::optional<std::string> address = settings.GetString(EntryKey(number), "Address");
    std::optional<std::string> user = settings.GetString(EntryKey(number), "User");
    if (address && user)
    {
        if (address->empty() || user->empty())
            return std::nullopt;
        return std::make_pair(*address, *user);
    }
    std::optional<std::string> text = settings.GetString(kHistoryKey, number);
    return text ? SplitHistoryText(*text) : std::nullopt;
}

void LoadHistory()
{
    if (!HistoryKeyExists())
        return;
    std::map<unsigned long, std::pair<std::string, std::string>> ordered;
    for (const std::string& name : qv::Settings().ValueNames(kHistoryKey))
    {
        if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (auto entry = ReadHistoryEntry(name))
            ordered[std::stoul(name)] = std::move(*entry);
    }
    SessionHistoryList& history = SessionHistory();
    history.clear();
    for (auto& [number, entry] : ordered)
        history.push_back(std::move(entry));
}

void SaveHistory()
{
    CLauncherState& state = LauncherState();
    SessionHistoryList& history = SessionHistory();
    // Only a session that names both an address and a user goes to the front: a join page
    // left without an address would otherwise push a real entry out of the list.
    if (state.mode == ModeClient && !state.enteredAddress.empty() && !state.userName.empty())
    {
        std::pair<std::string, std::string> used{state.enteredAddress, state.userName};
        history.remove(used);
        history.push_front(used);
    }
    qv::ISettingsStore& settings = qv::Settings();
    settings.DeleteKey(kHistoryKey);
    size_t index = 0;
    for (const auto& [address, user] : history)
    {
        if (index == kHistoryEntries)
            break;
        const std::string number = std::to_string(index++);
        // The value of old, which earlier versions read; the entry's key, which this one reads.
        settings.SetString(kHistoryKey, number, address + ":" + user);
        settings.SetString(EntryKey(number), "Address", address);
        settings.SetString(EntryKey(number), "User", user);
    }
}
} // namespace

void LoadLauncherSettings()
{
    CLauncherState& state = LauncherState();
    qv::ISettingsStore& settings = qv::Settings();
    ReadText("LastUsername", state.userName);
    ReadText("LastSession", state.campaignName, CLauncherState::kMaxCampaignName);
    ReadText("SessionKey", state.sessionKey);
    if (std::optional<uint32_t> disabled = settings.GetDword(kLauncherSettingsKey, "DisableSessionKey"))
        state.sessionKeyDisabled = *disabled;
    if (std::optional<std::string> digest = settings.GetString(kLauncherSettingsKey, "UpdateCheck"))
        state.updateDigest = DigestFromText(*digest);
    LoadHistory();
}

void SaveLauncherSettings()
{
    CLauncherState& state = LauncherState();
    qv::ISettingsStore& settings = qv::Settings();
    settings.SetString(kLauncherSettingsKey, "LastUsername", state.userName.substr(0, kMaxRememberedText));
    if (state.campaignName.size() <= CLauncherState::kMaxCampaignName)
        settings.SetString(kLauncherSettingsKey, "LastSession", state.campaignName);
    if (!state.sessionKey.empty())
    {
        settings.SetString(kLauncherSettingsKey, "SessionKey",
                           state.sessionKey.substr(0, kMaxRememberedText));
        settings.SetDword(kLauncherSettingsKey, "DisableSessionKey", state.sessionKeyDisabled);
    }
    SaveHistory();
}

void RememberUpdateDigest(const Sha1Digest& digest)
{
    LauncherState().updateDigest = digest;
    qv::Settings().SetString(kLauncherSettingsKey, "UpdateCheck", DigestText(digest));
}
