// The host's layer snapshots for players: files in the campaign's "temp/" folder, each
// announced to the users it was made for and deleted once none of them still waits for it
// (acknowledged, left, or too many waiting) and the image no longer keeps it as its current
// snapshot; the folder is emptied when the host starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CNetUser;

class CSnapshotFiles
{
public:
    // Snapshots one user may have waiting; the oldest goes when another is announced.
    static constexpr size_t kMaxPerUser = 16;
    // An announcement counts as still being fetched for this long (see InFlight).
    static constexpr uint64_t kInFlightMs = 60000;

    static CSnapshotFiles& Instance();

    // A free name below the campaign folder for a snapshot of a layer (0 drawing, 1 mask) of
    // the image at that node path made for the user: "temp/drawing_snapshot_<user>_<image>_
    // <time>_<random>" or "temp/mask_snapshot_...", the user name made safe as a file name, the
    // image a short digest of its path and a random part that nobody can guess; "" when none
    // is free.
    std::string InventName(int layer, const CNetUser& user, const std::string& nodePath) const;
    // Remembers a snapshot written under that name for the user; returns the path announced
    // for it ("campaign/" and the name).
    std::string Announce(CNetUser* user, const std::string& name);
    // The user acknowledged a path announced to it: the user no longer waits for it. False for
    // any other path.
    bool Acknowledge(CNetUser* user, const std::string& path);
    // Whether a path ("campaign/temp/...") was announced and not yet acknowledged.
    bool IsAnnounced(const std::string& path) const;
    // Whether it was announced to one of the users and not yet acknowledged by that user: the
    // file server gives a snapshot only to those it was made for.
    bool IsAnnouncedTo(const std::string& path, const std::vector<const CNetUser*>& users) const;
    // The snapshots announced to the user in the last kInFlightMs that it has not acknowledged.
    size_t InFlight(const CNetUser* user, uint64_t now) const;
    // An image keeps its current snapshot for the next askers: the file stays while kept.
    void Keep(const std::string& name);
    void Release(const std::string& name);
    // A user left: what it waited for is let go.
    void ForgetUser(CNetUser* user);
    // Deletes every file of the campaign's "temp/" folder and forgets every announcement.
    void EmptyFolder();
    size_t CountFor(const CNetUser* user) const;

private:
    struct Announced
    {
        CNetUser* user;
        std::string name; // below the campaign folder
        uint64_t at;      // when it was announced
    };
    // Deletes the file when no announcement names it and nothing keeps it.
    void DeleteIfUnused(const std::string& name);
    std::vector<Announced> m_announced; // oldest first
    std::vector<std::string> m_kept;
};
