// One whole file held in memory: its contents (always followed by a 0 byte so that text can
// be parsed in place), the pack it is read from and its SHA-1, computed on first request.
#pragma once

#include "database/FileDigestCache.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CDataFile
{
public:
    static constexpr size_t kDigestSize = 20;

    CDataFile();
    virtual ~CDataFile();
    CDataFile(const CDataFile&) = delete;
    CDataFile& operator=(const CDataFile&) = delete;

    // The pack the file is read from; empty clears it ("resource.pak" is read then).
    void SetPackName(const std::string& pack);
    const std::string& GetPackName() const { return m_packName; }

    // Loads one entry of the pack, looked up without regard to case with '\' read as '/';
    // the name as given becomes the entry name. 0 when the pack or entry is missing, the
    // name is too long, or the entry cannot be read whole or is larger than maxLength once
    // inflated (then the contents are empty).
    int LoadFromPack(const std::string& entry, uint64_t maxLength = UINT64_MAX);
    // Loads a whole file from disk; 0 when it cannot be read. The entry name is not touched.
    int LoadPlainFile(const std::string& path);

    // Replaces the contents by a copy of length bytes (length zero bytes without a buffer).
    void SetContents(const void* bytes, uint32_t length);
    // Takes a buffer of length + 1 bytes whose last byte is 0.
    void AdoptContents(std::unique_ptr<char[]> buffer, uint32_t length);
    void Clear();

    const char* GetContents() const { return m_contents.get(); }
    // Writing into the contents makes them the program's own: no file on disk stands for them.
    char* GetContents()
    {
        m_stamp = SFileStamp{};
        m_digestValid = false;
        return m_contents.get();
    }
    uint32_t GetLength() const { return m_length; }
    std::string_view View() const { return {m_contents.get(), m_length}; }

    const std::string& GetEntryName() const { return m_entryName; }
    void SetEntryName(const std::string& name) { m_entryName = name; }

    // The SHA-1 of the contents, computed once until the contents change; for contents read
    // from a file that has not changed since it was last hashed, the digest kept then.
    void GetDigest(unsigned char out[kDigestSize]);
    // The length and digest, as GetDigest gives it.
    SFileSummary GetSummary();

    // Writes the contents as an entry of a pack, replacing an entry of that name and creating
    // the pack (packed when its name starts with '+') and its folders when missing. Stored
    // without compression when told (what is written in bulk and read back soon).
    int WriteIntoPack(const std::string& entry, const std::string& pack, bool compress = true) const;
    // Campaign flag clear: data folder + path. Set, on the host: the campaign folder + path.
    // Set elsewhere: the entry ("campaign/" + path with the prefix flag, else path) of the
    // session cache pack, compressed unless told not to. Names that would leave their folder
    // are refused.
    int Save(const std::string& path, bool campaign, bool prefix, bool compress = true) const;
    // WriteIntoPack into the client's cache pack of the module.
    int SaveToModuleCache(const std::string& entry, const std::string& module, bool compress = true) const;

private:
    std::string m_packName;
    unsigned char m_digest[kDigestSize] = {};
    bool m_digestValid = false;
    std::unique_ptr<char[]> m_contents;
    uint32_t m_length = 0;
    std::string m_entryName;
    SFileStamp m_stamp; // of the file the contents were read from
};

// On the host: the path of a campaign file (below the campaign folder), or nothing when the name
// would leave it.
std::optional<std::string> HostCampaignFilePath(const std::string& name);

// The stamp of an entry as LoadFromPack reads it: the pack's on disk, with the entry's name.
SFileStamp StampOfPackEntry(const std::string& pack, const std::string& entry);

// Saves files (path and contents) as campaign files, as Save with the campaign flag and no prefix
// does one; a player's go into the session cache together, in one rewrite of its pack. The
// paths that could not be saved.
std::vector<std::string> SaveCampaignFiles(const std::vector<std::pair<std::string, const CDataFile*>>& files,
                                           bool compress);
