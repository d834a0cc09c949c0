// The campaign database file "db.xml" of the host, and its restore copy "db.restore.xml".
#pragma once

#include <string>

class CDataBaseNode;

// The whole file text of a campaign tree: the declaration, <root version="2.2">, every
// child of the root at depth 1, </root>; lines end with CR LF.
std::string BuildCampaignDatabaseText(CDataBaseNode& root);

// Writes the campaign tree to the file (host only; elsewhere returns 0 and writes nothing).
// The file is written through a temporary file renamed into place. Returns 0 when written,
// -1 when the file could not be written (the old file is left as it was), -2 when saving
// over that file is blocked because it failed to load.
int SaveCampaignDatabase(const std::string& filePath, CDataBaseNode& root);

// Opening a campaign: on the host reads campaignFolder/db.xml into the campaign tree and
// scans the image update folders; on every side then copies db.xml over db.restore.xml.
// Returns 0 (also when there is no db.xml yet). A db.xml that cannot be read or parsed, or
// from which nothing could be loaded although it holds elements (a root without its
// version, say), returns -1: the error is shown (message box and console), no restore copy
// is made, and every later save over that file is refused, so the file stays as it is; the
// caller must not open the campaign. When only part of it could be loaded, the file is
// first kept aside as "db.kept-<time>.xml" (qv::KeepFileAside) and a Database warning names
// the copy; when no copy can be made, it fails as above.
int LoadCampaignDatabase(const std::string& campaignFolder);

// Shutdown of the host: saves the campaign tree and deletes the restore copy, the latter
// only when the save succeeded. Returns the result of the save.
int CloseCampaignDatabase(const std::string& campaignFolder, CDataBaseNode& root);

// Whether saving over that database file is refused (it failed to load this run).
bool IsCampaignDatabaseSaveBlocked(const std::string& filePath);
// Forgets every refusal (a new campaign session, and tests).
void ResetCampaignDatabaseSaveBlocks();

std::string CampaignDatabasePath(const std::string& campaignFolder);
std::string CampaignRestoreCopyPath(const std::string& campaignFolder);
