// The campaign database file of the host and its restore copy.
#include "database/CampaignDataBase.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseXmlReader.h"
#include "database/DataNode.h"
#include "database/ImageUpdateFolder.h"
#include "net/ProgramMode.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/KeptAsideFile.h"
#include "platform/MessageBox.h"

#include <map>
#include <memory>
#include <set>

namespace
{
std::set<std::string>& BlockedPaths()
{
    static std::set<std::string> paths;
    return paths;
}

void ReportLoadFailure(const std::string& path, const std::string& reason)
{
    std::string text =
        "The campaign database \"" + path + "\" could not be loaded.\n\n" + reason +
        "\n\nThe campaign is not opened, and nothing will be saved over the file or its restore copy. "
        "Repair the file, or replace it with \"db.restore.xml\" or \"db.backup.xml\" of the campaign "
        "folder if one exists.";
    LogConsoleMessage(text, LogDatabase, LogError);
    qv::ShowMessageBox("Error loading data", text, unsigned(qv::kMbOk) | unsigned(qv::kMbIconError));
}
// A file the loader took only part of is never replaced silently: when it took nothing, the
// load fails like a broken file; otherwise the file is kept aside before any save. False when
// the campaign must not be opened.
bool KeepWhatWasLeftOut(const std::string& path, const std::string& text, const DataBaseLoadTally& tally,
                        const char* rootName)
{
    if (tally.dropped == 0)
        return true;
    if (tally.taken == 0)
    {
        ReportLoadFailure(
            path, std::string("Nothing in the file could be read as campaign data (the root element is <") +
                      rootName + ">, the first element left out is " + tally.firstDropped +
                      "). A campaign file starts with <root version=\"2.2\">.");
        return false;
    }
    // A data reload reads the same file again: one copy of the same bytes is enough.
    static std::map<std::string, std::string> keptBefore;
    std::optional<std::string> kept;
    auto before = keptBefore.find(path);
    if (before != keptBefore.end() && qv::ReadWholeFile(before->second) == text)
        kept = before->second;
    else if ((kept = qv::KeepFileAside(path, text)))
        keptBefore[path] = *kept;
    if (!kept)
    {
        ReportLoadFailure(path, "Part of the file could not be loaded (the first part left out is " +
                                    tally.firstDropped + "), and no copy of the file could be kept aside.");
        return false;
    }
    LogConsoleFormat(
        LogDatabase, LogWarning,
        "%zu part(s) of \"%s\" could not be loaded (the first is %s) and will be missing from the "
        "next save; the file as it was is kept as \"%s\"",
        tally.dropped, path.c_str(), tally.firstDropped.c_str(), kept->c_str());
    return true;
}
} // namespace

std::string CampaignDatabasePath(const std::string& campaignFolder)
{
    return qv::JoinPath(campaignFolder, "db.xml");
}

std::string CampaignRestoreCopyPath(const std::string& campaignFolder)
{
    return qv::JoinPath(campaignFolder, "db.restore.xml");
}

bool IsCampaignDatabaseSaveBlocked(const std::string& filePath)
{
    return BlockedPaths().count(filePath) != 0;
}

void ResetCampaignDatabaseSaveBlocks()
{
    BlockedPaths().clear();
}

std::string BuildCampaignDatabaseText(CDataBaseNode& root)
{
    std::string out;
    out.reserve(1 << 16);
    out += "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";
    out += "<root version=\"2.2\">\r\n";
    for (const auto& child : root.Children())
        child->WriteXml(out, 1);
    out += "</root>\r\n";
    return out;
}

int SaveCampaignDatabase(const std::string& filePath, CDataBaseNode& root)
{
    if (ProgramMode != ModeHost)
        return 0;
    if (IsCampaignDatabaseSaveBlocked(filePath))
    {
        LogConsoleFormat(LogDatabase, LogError,
                         "The campaign database was not saved: \"%s\" failed to load and is kept as it is",
                         filePath.c_str());
        return -2;
    }
    if (filePath.size() > qv::kMaxPathLength)
    {
        LogConsoleFormat(LogDatabase, LogError, "The campaign database was not saved: the path is too long");
        return -1;
    }
    std::string text = BuildCampaignDatabaseText(root);
    if (!qv::WriteFileAtomic(filePath, text))
    {
        LogConsoleFormat(LogDatabase, LogError, "The campaign database could not be written to \"%s\"",
                         filePath.c_str());
        return -1;
    }
    return 0;
}

int LoadCampaignDatabase(const std::string& campaignFolder)
{
    std::string path = CampaignDatabasePath(campaignFolder);
    std::string restorePath = CampaignRestoreCopyPath(campaignFolder);
    if (path.size() > qv::kMaxPathLength || restorePath.size() > qv::kMaxPathLength)
    {
        BlockedPaths().insert(path);
        ReportLoadFailure(path, "The path of the campaign folder is too long.");
        return -1;
    }
    // A save killed midway left its temporary file; the file itself is whole.
    if (ProgramMode == ModeHost)
        for (const std::string& written : {path, restorePath})
            qv::RemoveLeftoverTemporaries(written);
    std::optional<std::string> text = qv::ReadWholeFile(path);
    if (!text && qv::FileExists(path) && ProgramMode == ModeHost)
    {
        BlockedPaths().insert(path);
        ReportLoadFailure(path, "The file could not be read.");
        return -1;
    }
    if (ProgramMode == ModeHost)
    {
        if (text)
        {
            // Read whatever its size: the host wrote it, players' records included, and it must
            // open again. The limits of a document from elsewhere (CDataDocumentLimits) are not its.
            std::string error;
            bool lostCharacters = false;
            std::unique_ptr<CDataNode> document(
                ParseXmlText(text->c_str(), "db.xml", &error, &lostCharacters));
            if (!document)
            {
                BlockedPaths().insert(path);
                ReportLoadFailure(path, error);
                return -1;
            }
            DataBaseLoadTally tally;
            LoadDataBaseXml(document.get(), &CampaignRoot(), false, nullptr, -1, -1, nullptr, &tally);
            // Text the single-byte form cannot hold is lost at the next save: keep the file.
            if (lostCharacters)
            {
                ++tally.dropped;
                if (tally.firstDropped.empty())
                    tally.firstDropped = "characters that single-byte text cannot hold";
            }
            if (!KeepWhatWasLeftOut(path, *text, tally, document->GetName()))
            {
                BlockedPaths().insert(path);
                return -1;
            }
            BlockedPaths().erase(path);
        }
        ScanCampaignImageFolders(campaignFolder);
    }
    // The restore copy stands for an open campaign until the shutdown removes it.
    if (text && !qv::WriteFileAtomic(restorePath, *text))
        LogConsoleFormat(LogDatabase, LogWarning, "The restore copy \"%s\" could not be written",
                         restorePath.c_str());
    return 0;
}

int CloseCampaignDatabase(const std::string& campaignFolder, CDataBaseNode& root)
{
    int result = SaveCampaignDatabase(CampaignDatabasePath(campaignFolder), root);
    if (result == 0 && ProgramMode == ModeHost)
        qv::RemoveFile(CampaignRestoreCopyPath(campaignFolder));
    return result;
}
