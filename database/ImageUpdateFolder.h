// Image update folders: folders of the campaign whose picture files the host keeps in step
// with lists of records in the database (one record per picture), as the ruleset's
// `imageupdatefolder` elements configure them.
#pragma once

#include "database/ImageFolderHook.h"

#include <map>
#include <string>
#include <vector>

class CDataNode;
class CDataBaseNode;

class CImageUpdateFolder
{
public:
    std::string rootNode;  // path of the plain node under which the records live
    std::string folder;    // folder inside the campaign folder
    std::string field;     // name of the image child of every record
    std::string nameField; // optional string child that receives the picture's base name
};

// The folders of the loaded ruleset, in the order read.
std::vector<CImageUpdateFolder>& ImageUpdateFolders();
// Reads one `imageupdatefolder` element (texts of its child elements); added only with
// rootnode, folder and field. Leading '/', '\' and ':' of the folder are dropped.
void ReadImageUpdateFolder(CDataNode& element);

// Switched by the chat command "/imagecheck"; on at start.
bool ImageFolderUpdatesEnabled();
void SetImageFolderUpdatesEnabled(bool enabled);

// Brings the records of every folder in step with its pictures (host only, while enabled).
// A folder that does not exist, or that would lie outside the campaign folder, is left out
// and none of its records is touched.
void ScanCampaignImageFolders(const std::string& campaignFolder);
// Adds every picture below folderPath (recursively, names starting with '.' skipped) to
// found, keyed by relativePrefix + '/' + the path below the folder.
void CollectImageFiles(const std::string& folderPath, std::map<std::string, bool>& found,
                       const std::string& relativePrefix);
