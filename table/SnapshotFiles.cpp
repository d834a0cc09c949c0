// The host's layer snapshots for players.
#include "table/SnapshotFiles.h"

#include "database/SHA1.h"
#include "net/NetUser.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "table/ImageLayerFiles.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>

namespace
{
// A user name as part of a file name: letters, digits, '-' and '_' stay, the rest is '_'.
std::string SafeUserPart(const std::string& name)
{
    // At most 32 characters are kept. Example: "Ann Lee!" becomes "Ann_Lee_", and an empty name
    // becomes "_".
    std::string safe = name.substr(0, 32);
    for (char& c : safe)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_')
            c = '_';
    return safe.empty() ? std::string("_") : safe;
}

std::string ImagePart(const std::string& nodePath)
{
    // The first four bytes of the path's SHA-1 digest become eight hex digits, so the same node
    // path always gives the same part.
    CSHA1 sha;
    sha.Update(nodePath.data(), nodePath.size());
    sha.Final();
    unsigned char digest[CSHA1::kDigestSize];
    sha.GetDigest(digest);
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", digest[0], digest[1], digest[2], digest[3]);
    return text;
}

// 64 bits from the system's random source: a name another player cannot work out.
std::string RandomPart()
{
    static std::random_device source;
    // Two draws are joined, the first shifted into the high half, then printed as 16 zero-padded
    // hex digits.
    const uint64_t value = (uint64_t(source()) << 32) ^ source();
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

constexpr const char* kServerStore = "campaign/";
} // namespace

CSnapshotFiles& CSnapshotFiles::Instance()
{
    // Never destroyed: users may leave while the network goes at exit.
    static auto* files = new CSnapshotFiles();
    return *files;
}

std::string CSnapshotFiles::InventName(int layer, const CNetUser& user, const std::string& nodePath) const
{
    std::string stem = std::string(kSnapshotFolder) + (layer == 0 ? "drawing_snapshot_" : "mask_snapshot_") +
                       SafeUserPart(user.GetName()) + "_" + ImagePart(nodePath) + "_" +
                       std::to_string(FileNameSeconds()) + "_" + RandomPart();
    // Candidates are the stem, then "stem-2", "stem-3" and so on. A candidate counts as taken when
    // it is kept or is named by any user's announcement.
    return InventFreeLayerName(
        [&](unsigned n) { return n <= 1 ? stem : stem + "-" + std::to_string(n); },
        [&](const std::string& name)
        {
            return std::find(m_kept.begin(), m_kept.end(), name) != m_kept.end() ||
                   std::any_of(m_announced.begin(), m_announced.end(), [&](const Announced& a) { return a.name == name; });
        });
}

std::string CSnapshotFiles::Announce(CNetUser* user, const std::string& name)
{
    // A player that never acknowledges cannot fill the folder.
    while (CountFor(user) >= kMaxPerUser)
    {
        auto oldest = std::find_if(m_announced.begin(), m_announced.end(),
                                   [&](const Announced& a) { return a.user == user; });
        std::string gone = oldest->name;
        m_announced.erase(oldest);
        DeleteIfUnused(gone);
    }
    m_announced.push_back({user, name, qv::NowMs()});
    return kServerStore + name;
}

bool CSnapshotFiles::Acknowledge(CNetUser* user, const std::string& path)
{
    auto found = std::find_if(m_announced.begin(), m_announced.end(),
                              [&](const Announced& a) { return a.user == user && kServerStore + a.name == path; });
    if (found == m_announced.end())
        return false;
    std::string name = found->name;
    m_announced.erase(found);
    DeleteIfUnused(name);
    return true;
}

bool CSnapshotFiles::IsAnnounced(const std::string& path) const
{
    // The comparison includes the "campaign/" prefix, so a bare name never matches.
    return std::any_of(m_announced.begin(), m_announced.end(),
                       [&](const Announced& a) { return kServerStore + a.name == path; });
}

bool CSnapshotFiles::IsAnnouncedTo(const std::string& path, const std::vector<const CNetUser*>& users) const
{
    return std::any_of(m_announced.begin(), m_announced.end(),
                       [&](const Announced& a)
                       {
                           return kServerStore + a.name == path &&
                                  std::find(users.begin(), users.end(), a.user) != users.end();
                       });
}

size_t CSnapshotFiles::InFlight(const CNetUser* user, uint64_t now) const
{
    // Example: an announcement at 1000 counts at now = 60999 but not at 61000, since 1000 + 60000
    // > 61000 is false.
    return static_cast<size_t>(std::count_if(m_announced.begin(), m_announced.end(), [&](const Announced& a)
                                             { return a.user == user && a.at + kInFlightMs > now; }));
}

void CSnapshotFiles::Keep(const std::string& name)
{
    // Duplicates are allowed. Each Keep needs its own Release, because Release removes a single
    // entry.
    m_kept.push_back(name);
}

void CSnapshotFiles::Release(const std::string& name)
{
    auto found = std::find(m_kept.begin(), m_kept.end(), name);
    if (found == m_kept.end())
        return;
    m_kept.erase(found);
    DeleteIfUnused(name);
}

void CSnapshotFiles::ForgetUser(CNetUser* user)
{
    // Names are gathered before the erase because DeleteIfUnused checks m_announced. A file
    // another user still waits for therefore stays.
    std::vector<std::string> names;
    for (const Announced& entry : m_announced)
        if (entry.user == user)
            names.push_back(entry.name);
    std::erase_if(m_announced, [&](const Announced& a) { return a.user == user; });
    for (const std::string& name : names)
        DeleteIfUnused(name);
}

void CSnapshotFiles::EmptyFolder()
{
    // Both lists are cleared even when there is no campaign folder. In that case no file is
    // touched.
    m_announced.clear();
    m_kept.clear();
    std::string folder = HostCampaignFolder();
    if (folder.empty())
        return;
    std::string temp = folder + kSnapshotFolder;
    // Every file in the folder is removed directly, whether or not it was ever announced.
    for (const std::string& name : qv::ListFolder(temp, qv::ListKind::Files))
        qv::RemoveFile(temp + name);
}

size_t CSnapshotFiles::CountFor(const CNetUser* user) const
{
    return static_cast<size_t>(
        std::count_if(m_announced.begin(), m_announced.end(), [&](const Announced& a) { return a.user == user; }));
}

void CSnapshotFiles::DeleteIfUnused(const std::string& name)
{
    // Checks both the kept list and every user's announcements before removing the layer file.
    if (std::find(m_kept.begin(), m_kept.end(), name) != m_kept.end() ||
        std::any_of(m_announced.begin(), m_announced.end(), [&](const Announced& a) { return a.name == name; }))
        return;
    DeleteLayerFile(name);
}
