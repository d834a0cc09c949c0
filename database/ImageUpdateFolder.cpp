// Image update folders.
#include "database/ImageUpdateFolder.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataNode.h"
#include "database/NodeDeletionScope.h"
#include "database/StringValue.h"
#include "net/ProgramMode.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"

#include <unistd.h>

namespace
{
// Set through SetImageFolderHook; while it is null, CollectImageFiles adds no file and
// ScanCampaignImageFolders returns at once.
IImageFolderHook* g_hook = nullptr;
bool g_enabled = true;

// The picture's base name: without the folders and without the extension from the last '.'
// of the file name (a '.' at its very start does not count).
std::string BaseName(const std::string& relativePath)
{
    // Both separators count. Example: "maps/cave.old.png" gives the name "cave.old.png" and, cut
    // at its last '.', "cave.old"; ".hidden" has its only '.' at 0 and stays whole.
    size_t slash = relativePath.find_last_of("/\\");
    std::string name = slash == std::string::npos ? relativePath : relativePath.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.resize(dot);
    return name;
}
} // namespace

IImageFolderHook* ImageFolderHook()
{
    return g_hook;
}
void SetImageFolderHook(IImageFolderHook* hook)
{
    g_hook = hook;
}

std::vector<CImageUpdateFolder>& ImageUpdateFolders()
{
    // Built on the first call and kept until exit; ReadImageUpdateFolder appends to it and the
    // scan reads a copy of it.
    static std::vector<CImageUpdateFolder> folders;
    return folders;
}

void ReadImageUpdateFolder(CDataNode& element)
{
    const char* rootNode = element.GetChildText("rootnode");
    const char* folder = element.GetChildText("folder");
    const char* field = element.GetChildText("field");
    const char* nameField = element.GetChildText("namefield");
    // An element without rootnode, folder or field adds nothing; a missing namefield is stored as
    // "".
    if (!rootNode || !folder || !field)
        return;
    // Leading separators are stripped so the folder stays relative to the campaign folder:
    // "/pictures" and ":\pictures" both become "pictures".
    while (*folder == '/' || *folder == '\\' || *folder == ':')
        ++folder;
    ImageUpdateFolders().push_back({rootNode, folder, field, nameField ? nameField : ""});
}

bool ImageFolderUpdatesEnabled()
{
    return g_enabled;
}
void SetImageFolderUpdatesEnabled(bool enabled)
{
    g_enabled = enabled;
}

void CollectImageFiles(const std::string& folderPath, std::map<std::string, bool>& found,
                       const std::string& relativePrefix)
{
    for (const std::string& name : qv::ListFolder(folderPath, qv::ListKind::All))
    {
        // Skips hidden entries and the "." and ".." entries, so the recursion never climbs back.
        if (name.empty() || name[0] == '.')
            continue;
        std::string full = folderPath + "/" + name;
        std::string relative = relativePrefix + "/" + name;
        // A subfolder extends the key: prefix "images" and the file "a/b.png" below it give the
        // key "images/a/b.png".
        if (qv::FolderExists(full))
            CollectImageFiles(full, found, relative);
        else if (!found.count(relative) && g_hook && g_hook->IsPictureFile(full))
            found.emplace(relative, true);
    }
}

void ScanCampaignImageFolders(const std::string& campaignFolder)
{
    if (ProgramMode != ModeHost || !g_enabled || !g_hook)
        return;
    CNodeDeletionScope scope;
    // Iterates a copy, so a change to the list during the scan cannot invalidate this loop.
    for (const CImageUpdateFolder& entry : std::vector<CImageUpdateFolder>(ImageUpdateFolders()))
    {
        // Trailing '/' are trimmed so keys get a single separator: "images/" becomes "images" and
        // the keys "images/x.png", the form compared with the file names on image nodes.
        std::string relativeFolder = qv::ToForwardSlashes(entry.folder);
        while (!relativeFolder.empty() && relativeFolder.back() == '/')
            relativeFolder.pop_back();
        // Nothing when the folder would lie outside campaignFolder; the folder is then logged and
        // its records left alone.
        std::optional<std::string> folderPath = qv::ResolveUnder(campaignFolder, relativeFolder);
        if (!folderPath)
        {
            LogConsoleFormat(LogDatabase, LogWarning,
                             "The image update folder \"%s\" lies outside the campaign folder",
                             entry.folder.c_str());
            continue;
        }
        // A missing folder (not yet made, or on a drive that is not there) deletes nothing.
        if (!qv::FolderExists(*folderPath))
            continue;
        CDataBaseNode* records = CampaignRoot().FindOrCreateNode(entry.rootNode, false, NodeTypePlain);
        if (!records)
            continue;
        std::map<std::string, bool> found;
        CollectImageFiles(*folderPath, found, relativeFolder);

        std::vector<CDataBaseNode*> children;
        // Collected first because the loop deletes records while it walks them.
        records->CollectChildren(children);
        for (CDataBaseNode* record : children)
        {
            // Skips records already being deleted or no longer under records.
            if (record->IsDeleting() || record->GetParent() != records)
                continue;
            CDataBaseNode* image = record->GetChild(entry.field);
            if (!image || image->GetType() != NodeTypeImage)
                continue;
            std::string fileName = g_hook->GetPictureFileName(*image);
            if (fileName.empty())
                continue;
            // A record whose picture was found keeps it, and the file leaves found, so only
            // pictures without a record remain. Example: found {"images/a.png", "images/b.png"}
            // and one record on "images/a.png" leave one record to create.
            if (found.erase(fileName))
                continue;
            std::optional<std::string> filePath = qv::ResolveUnder(campaignFolder, fileName);
            // A picture not in the folder but still readable under the campaign folder also keeps
            // its record.
            if (filePath && access(filePath->c_str(), R_OK) == 0)
                continue;
            record->ReleaseImages();
            record->Delete();
        }
        // If the list node itself is being deleted, no records are added to it.
        if (records->IsDeleting())
            continue;
        for (const auto& [relativePath, unused] : found)
        {
            (void)unused;
            CDataBaseNode* record =
                records->CreateChildInCategory(records->MakeUniqueChildName(), NodeTypePlain);
            if (!record)
                continue;
            if (CDataBaseNode* image = record->CreateChild(entry.field, NodeTypeImage))
                if (image->GetType() == NodeTypeImage)
                    g_hook->SetPictureFileName(*image, relativePath);
            if (!entry.nameField.empty())
                if (CDataBaseNode* name = record->CreateChild(entry.nameField, NodeTypeString))
                    if (CStringValue* value = name->GetValueAs<CStringValue>())
                        value->SetText(BaseName(relativePath));
            if (records->IsDeleting())
                break;
        }
        // One notification per folder, after all its deletions and additions.
        if (!records->IsDeleting())
            records->NotifyChildUpdated(0);
    }
}
