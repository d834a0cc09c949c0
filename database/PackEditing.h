// Operations on whole packs: finding, adding and removing entries, making folders for a pack
// and the package digest that a client and its host compare at login.
#pragma once

#include <minizip/zip.h>
#include <string>
#include <string_view>
#include <vector>

// 1 when the entry ('\' read as '/', without regard to case) is in the pack, or in the
// current ruleset's package when no pack is given; else 0.
int PackHasEntry(const std::string& entry, const std::string& pack = std::string());

// Creates every folder named in a path before its last component (a leading '+' ignored).
// Existing folders stay; failures are ignored.
void CreateParentFolders(const std::string& path);

// One entry to be written into a pack: its name ('/' between folders) and its bytes.
struct SPackEntryBytes
{
    std::string name;
    std::string_view bytes;
};

// Adds an entry to a pack open for writing, deflated or stored as told; false on failure.
bool AddPackEntry(zipFile zip, const SPackEntryBytes& entry, bool compress);

// Rebuilds the pack with the entries in it, in one pass: every other entry of the pack (none
// when it is missing) is copied raw into the pack name + ".tmp", the entries are added, and
// that is synced and renamed over the pack; an entry of the same name is replaced. True when
// written; on failure the pack is untouched.
bool RewritePackWith(const std::string& pack, const std::vector<SPackEntryBytes>& entries, bool compress);

// Rebuilds the pack without the entry (every other entry copied raw) into the pack name
// + ".tmp" and renames that over the pack. 1 when the entry was removed and the pack became
// empty and was deleted, 0 when the entry was removed, -1 when it was not there or anything
// failed (the pack is then untouched).
int RemovePackEntry(const std::string& pack, const std::string& entry);

// The SHA-1 of the sorted, distinct SHA-1s (40 lower-case hexadecimal digits each) of the
// entries' contents: independent of names, order, compression and the packed form. 20 zero
// bytes when the pack cannot be opened.
void ComputePackDigest(const std::string& pack, unsigned char out[20]);
