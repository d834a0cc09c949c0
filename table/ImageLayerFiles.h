// The files of image values in the host's campaign folder: which names may be used, the
// folders the program may delete in, the names it invents, and what happens to a layer file
// that does not load. Names come from the database and from other users: every one passes
// the path guard before it touches the disk.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// The host's campaign folder with a trailing '/', or "" where this program keeps no
// campaign files (a player, local mode, no campaign).
std::string HostCampaignFolder();

// A picture, mask or drawing name as the value keeps it: '\' read as '/'. "" (with a Database
// warning naming what it was for) for a name that would leave the campaign folder or does
// not fit the 259-character name fields; an empty name stays empty without a word.
std::string CleanImageFileName(std::string_view name, const char* what);

// The folders the image values write their own files in.
constexpr const char* kMaskFolder = "maskedimages/";
constexpr const char* kDrawingFolder = "drawings/";
constexpr const char* kSnapshotFolder = "temp/";
// True when a name lies inside one of those folders (one level below it, nothing else).
bool IsOwnLayerFileName(std::string_view name);

// Deletes a mask, drawing or snapshot file of the host's campaign. Only names inside the
// value's own folders are deleted; anything else is left alone. A missing file is no error.
void DeleteLayerFile(const std::string& name);
// A layer file that did not load, or does not match its picture, is moved aside under a
// name that no save writes (see qv::KeepFileAside) and a Database warning says where. A
// file outside the layer folders is left where it is.
void KeepFailedLayerAside(const std::string& name, const char* what, const char* why);

// The first of nameOf(1), nameOf(2), ... that no file of the campaign has and that taken()
// does not claim; "" when a thousand are taken.
std::string InventFreeLayerName(const std::function<std::string(unsigned)>& nameOf,
                                const std::function<bool(const std::string&)>& taken);
// The invented names: "maskedimages/%08x.png" and "drawings/drawing_%ld.png" for the time
// in seconds, with "-2", "-3" ... before the extension for the second and later names.
std::string MaskFileName(long seconds, unsigned number);
std::string DrawingFileName(long seconds, unsigned number);
// Seconds since the epoch, for the invented names.
long FileNameSeconds();
