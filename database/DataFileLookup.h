// Opening files by kind: each kind resolves a name to the data folder, the campaign folder,
// the ruleset or extension folder, a pack or the client's session cache. Every name from
// outside passes the path guard first; a refused name opens nothing.
#pragma once

#include "database/DataFile.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// A file of the current ruleset, or of the current extension while one is being read (then
// falling back to the ruleset's file of that name). The ruleset flag skips the extension.
std::unique_ptr<CDataFile> OpenRulesetFile(const std::string& name, bool rulesetOnly = false);
// The length and digest of the file OpenRulesetFile would open, found the same way; the file
// is read only when they are not kept for it as it is on disk now.
std::optional<SFileSummary> SummarizeRulesetFile(const std::string& name, bool rulesetOnly = false);
// The host's campaign folder; elsewhere the entry "campaign/" + name of the session cache.
std::unique_ptr<CDataFile> OpenCampaignFile(const std::string& name);
// Campaign flag: the campaign's "portraits/" (host) or "campaign/portraits/" of the session
// cache; else the data folder's "portraits/".
std::unique_ptr<CDataFile> OpenPortraitFile(const std::string& name, bool campaign);
// Host and local mode: the data folder's "tokens/"; a client: the entry of the session cache.
std::unique_ptr<CDataFile> OpenTokenFile(const std::string& name);
// A client first tries its cache pack of the module; then the module's own archive. A file
// larger than maxLength once inflated is not read (a Runtime error says so).
std::unique_ptr<CDataFile> OpenModuleFile(const std::string& name, const std::string& module,
                                          uint64_t maxLength = UINT64_MAX);
// Where a file lies: a plain file's path, or a pack and the entry of it.
struct SFilePlace
{
    std::string path;  // the plain file, or the pack
    std::string entry; // the entry of the pack; empty for a plain file
};
// Where OpenRulesetFile, OpenCampaignFile, OpenPortraitFile, OpenTokenFile and OpenModuleFile find
// the file, looked up the same way, without reading it; nothing when there is none.
std::optional<SFilePlace> PlaceOfRulesetFile(const std::string& name, bool rulesetOnly = false);
std::optional<SFilePlace> PlaceOfCampaignFile(const std::string& name);
std::optional<SFilePlace> PlaceOfPortraitFile(const std::string& name, bool campaign);
std::optional<SFilePlace> PlaceOfTokenFile(const std::string& name);
std::optional<SFilePlace> PlaceOfModuleFile(const std::string& name, const std::string& module);
// The host's campaign file when it is a plain file on disk (its header or digest is taken from it
// without reading it whole); nothing on a player's program.
std::optional<std::string> CampaignFilePath(const std::string& name);
// The path as given (the program's own path) with the absolute flag, else data folder + path.
std::unique_ptr<CDataFile> OpenPlainFile(const std::string& path, bool absolute);
// The entry of a pack; "resource.pak" in the current folder when no pack is given.
std::unique_ptr<CDataFile> OpenPackEntry(const std::string& entry, const std::string& pack = std::string());

// A module file reference is the file name, '@' and the module name, split at the first '@'.
// 1 when there is an '@'; 0 with the whole reference as the file and an empty module.
int SplitModuleReference(const std::string& reference, std::string& file, std::string& module);
