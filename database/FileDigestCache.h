// The length and SHA-1 of files read whole from disk, kept for the run by where each was read
// from and checked against the file's identity, size and modification time: the host lists
// every file of its ruleset with its length and digest to each joining player, and reads and
// hashes each only once. Workers that read a file keep what they learn too: the table is
// shared between threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct SFileStamp
{
    std::string source; // the path read, or the pack's path and the entry
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modifiedNs = 0;

    bool Known() const { return !source.empty(); }
    bool operator==(const SFileStamp& other) const = default;
};

struct SFileSummary
{
    uint64_t length = 0;
    std::array<unsigned char, 20> digest{};

    bool operator==(const SFileSummary& other) const = default;
};

// The length and digest of the bytes.
SFileSummary SummaryOfBytes(const void* data, size_t length);

// The stamp of a file on disk as it is now (source: the path); unknown when it cannot be read
// or is no regular file. Nothing is opened: a pipe or a device cannot hold the caller.
SFileStamp StampOfFile(const std::string& path);
// Reads the regular file at the path in pieces and sums it (and keeps the summary): nothing when
// it cannot be read or changed while it was read. stamp: the file's stamp as it was summed.
std::optional<SFileSummary> SummarizeFile(const std::string& path, SFileStamp& stamp);

// The kept length and digest of what was read from the stamp's source while it had this
// stamp; nothing when none is kept.
std::optional<SFileSummary> FindKeptSummary(const SFileStamp& stamp);
void KeepSummary(const SFileStamp& stamp, const SFileSummary& summary);
