// The SHA-1 of files read whole from disk, kept for the run by where each was read from and
// checked against the file's identity, size and modification time: the host lists every file
// of its ruleset with its digest to each joining player, and hashes each only once.
#pragma once

#include <cstdint>
#include <string>

struct SFileStamp
{
    std::string source; // the path read, or the pack's path and the entry
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modifiedNs = 0;

    bool Known() const { return !source.empty(); }
    bool operator==(const SFileStamp& other) const = default;
};

// The stamp of a file on disk as it is now (source: the path); unknown when it cannot be read.
SFileStamp StampOfFile(const std::string& path);

// The kept digest of what was read from the stamp's source while it had this stamp; false
// when none is kept.
bool FindKeptDigest(const SFileStamp& stamp, unsigned char digest[20]);
void KeepDigest(const SFileStamp& stamp, const unsigned char digest[20]);
