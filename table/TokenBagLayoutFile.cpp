// Reading, storing and keeping aside the token bag's layout file.
#include "table/TokenBagLayoutFile.h"

#include "database/DataFile.h"
#include "database/DataFileContext.h"
#include "database/DataFileLookup.h"
#include "database/NameGuard.h"
#include "net/ProgramMode.h"
#include "platform/ConsoleLog.h"
#include "platform/KeptAsideFile.h"
#include "platform/Paths.h"

#include <ctime>

namespace
{
// Local mode opens no campaign: its layout is a file of the data folder.
bool InDataFolder()
{
    return ProgramMode == ModeLocal;
}

// Where the file lies on disk (the host's campaign folder, local mode's data folder); nothing
// on a player's program, whose file is an entry of the session cache pack.
std::optional<std::string> DiskPath(const std::string& name)
{
    if (InDataFolder())
        return GuardName(qv::DataFolderPath(), name);
    const std::string& campaign = DataFileContext().campaignFolder;
    if (!FilesOnHost() || !GuardSingleName(campaign, "campaign"))
        return std::nullopt;
    return GuardName(qv::DataFolderPath() + "campaigns/" + campaign, name);
}

// A copy as another entry of the session cache pack, under a name no entry has yet.
std::optional<std::string> KeepEntryAside(const std::string& name, const std::string& text)
{
    char stamp[32];
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local) || std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local) == 0)
        return std::nullopt;
    CDataFile file;
    file.SetContents(text.data(), uint32_t(text.size()));
    for (int number = 1; number <= 100; ++number)
    {
        std::string kept = name + ".kept-" + stamp + (number > 1 ? "-" + std::to_string(number) : "");
        if (OpenCampaignFile(kept))
            continue;
        return file.Save(kept, true, true) ? std::optional(kept) : std::nullopt;
    }
    return std::nullopt;
}
} // namespace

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
    std::unique_ptr<CDataFile> file = InDataFolder() ? OpenPlainFile(*name, false) : OpenCampaignFile(*name);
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
    if (file.Save(*name, !InDataFolder(), true))
        return true;
    LogConsoleFormat(LogRuntime, LogError, "Could not save the token bag layout '%s'", name->c_str());
    return false;
}

std::optional<std::string> KeepTokenBagLayoutAside(const std::string& userName, const std::string& text)
{
    std::optional<std::string> name = TokenBagLayoutFileName(userName);
    if (!name)
        return std::nullopt;
    if (std::optional<std::string> path = DiskPath(*name))
        return qv::KeepFileAside(*path, text);
    return KeepEntryAside(*name, text);
}
