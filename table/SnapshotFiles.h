// The host's layer snapshots for players: files in the campaign's "temp/" folder, each
// announced to one user and deleted when that user acknowledges it, leaves, or has too many
// waiting; the folder is emptied when the host starts.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class CNetUser;

class CSnapshotFiles
{
public:
    // Snapshots one user may have waiting; the oldest goes when another is announced.
    static constexpr size_t kMaxPerUser = 16;

    static CSnapshotFiles& Instance();

    // A free name below the campaign folder for a snapshot of a layer (0 drawing, 1 mask) of
    // the image at that node path for the user: "temp/drawing_snapshot_<user>_<image>_<time>"
    // or "temp/mask_snapshot_...", the user name made safe as a file name and the image a
    // short digest of its path; "" when none is free.
    std::string InventName(int layer, const CNetUser& user, const std::string& nodePath) const;
    // Remembers a snapshot written under that name for the user; returns the path announced
    // for it ("campaign/" and the name).
    std::string Announce(CNetUser* user, const std::string& name);
    // The user acknowledged an announced path: its file is deleted. False for any other path.
    bool Acknowledge(CNetUser* user, const std::string& path);
    // Whether a path ("campaign/temp/...") was announced and not yet acknowledged: the file
    // server gives players these files of "temp/" and no others.
    bool IsAnnounced(const std::string& path) const;
    // A user left: its snapshots are deleted.
    void ForgetUser(CNetUser* user);
    // Deletes every file of the campaign's "temp/" folder and forgets every announcement.
    void EmptyFolder();
    size_t CountFor(const CNetUser* user) const;

private:
    struct Announced
    {
        CNetUser* user;
        std::string name; // below the campaign folder
    };
    void Delete(const Announced& entry);
    std::vector<Announced> m_announced; // oldest first
};
