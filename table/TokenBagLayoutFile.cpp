// Reading and storing the token bag's layout file.
#include "table/TokenBagLayoutFile.h"

#include "database/DataFile.h"
#include "database/DataFileLookup.h"
#include "database/NameGuard.h"
#include "platform/ConsoleLog.h"

std::optional<std::string> TokenBagLayoutFileName(const std::string& userName)
{
    // The host's own user may have no name: its file is "tokens_".
    if (!userName.empty() && !GuardSingleName(userName, "user"))
        return std::nullopt;
    return "usersettings/tokens_" + userName;
}

std::string ReadTokenBagLayout(const std::string& userName)
{
    std::optional<std::string> name = TokenBagLayoutFileName(userName);
    if (!name)
        return std::string();
    std::unique_ptr<CDataFile> file = OpenCampaignFile(*name);
    return file ? std::string(file->View()) : std::string();
}

bool SaveTokenBagLayout(const std::string& userName, const std::string& text)
{
    std::optional<std::string> name = TokenBagLayoutFileName(userName);
    if (!name)
        return false;
    CDataFile file;
    file.SetContents(text.data(), uint32_t(text.size()));
    // Save writes a temporary file and renames it, so a failure leaves the old layout whole.
    if (file.Save(*name, true, true))
        return true;
    LogConsoleFormat(LogRuntime, LogError, "Could not save the token bag layout '%s'", name->c_str());
    return false;
}
