// The host's answers to players' snapshot requests.
#include "table/LayerSnapshots.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "table/ImageLayerFiles.h"
#include "table/ImageValue.h"
#include "table/SnapshotFiles.h"

#include <algorithm>
#include <set>

namespace
{
// Writes the picture under the name below the campaign folder.
bool WriteSnapshot(const std::string& name, const std::string& png)
{
    const std::string folder = HostCampaignFolder();
    std::optional<std::string> path = folder.empty() ? std::nullopt : qv::ResolveUnder(folder, name);
    if (!path)
        return false;
    qv::CreateFolders(path->substr(0, path->find_last_of('/')));
    return qv::WriteFileAtomic(*path, png);
}
} // namespace

CLayerSnapshots& CLayerSnapshots::Instance()
{
    // Never destroyed: users may leave while the network goes at exit; its worker waits idle.
    static auto* snapshots = new CLayerSnapshots();
    return *snapshots;
}

bool CLayerSnapshots::Ask(const std::string& nodePath, int layer, CNetUser* user)
{
    if (!user)
        return true;
    if (WaitingFor(user) >= kWaitingPerUser)
        return false;
    m_waiting.push_back({user, nodePath, layer});
    return true;
}

size_t CLayerSnapshots::WaitingFor(const CNetUser* user) const
{
    return static_cast<size_t>(
        std::count_if(m_waiting.begin(), m_waiting.end(), [&](const Request& r) { return r.user == user; }));
}

void CLayerSnapshots::Run(uint64_t now)
{
    TakeEncoded();
    const bool wasCopying = m_copying.has_value();
    CopySlice();
    // The pictures of images that went, and those nobody asked for in a while, are let go.
    for (auto it = m_made.begin(); it != m_made.end();)
    {
        const bool idle = !it->second.name.empty() && it->second.lastAsked + kKeepMs < now;
        if (!idle && CImageValue::AtPath(it->first.first))
        {
            ++it;
            continue;
        }
        if (!it->second.name.empty())
            CSnapshotFiles::Instance().Release(it->second.name);
        it = m_made.erase(it);
    }
    if (m_waiting.empty())
        return;
    // Each user's requests are answered in the order it asked: once one of them waits, so do
    // the rest of that user's.
    std::set<const CNetUser*> waits;
    bool copied = wasCopying; // one slice or one new picture per step
    CSnapshotFiles& files = CSnapshotFiles::Instance();
    for (auto it = m_waiting.begin(); it != m_waiting.end();)
    {
        if (waits.count(it->user) || files.InFlight(it->user, now) >= kInFlightPerUser)
        {
            waits.insert(it->user);
            ++it;
            continue;
        }
        switch (Serve(*it, now, copied))
        {
        case Step::Answered:
        case Step::Dropped:
            it = m_waiting.erase(it);
            break;
        case Step::Waits:
            waits.insert(it->user);
            ++it;
            break;
        }
    }
}

CLayerSnapshots::Step CLayerSnapshots::Serve(const Request& request, uint64_t now, bool& copied)
{
    CImageValue* image = CImageValue::AtPath(request.nodePath);
    if (!image)
        return Step::Dropped;
    const Key key{request.nodePath, request.layer};
    const uint64_t version = image->LayerVersion(request.layer);
    auto found = m_made.find(key);
    if (found != m_made.end() && found->second.version == version)
    {
        const Made& made = found->second;
        if (made.failed)
            return Step::Dropped;
        if (made.name.empty())
            return Step::Waits; // being written
        found->second.lastAsked = now;
        Answer(request, made.name);
        return Step::Answered;
    }
    // A new picture: one started per step, one layer copied at a time, a few written at once.
    if (copied || m_copying || m_encoder.Unfinished() >= kEncodingAtOnce)
        return Step::Waits;
    const CImageValue::SnapshotSource source = image->SnapshotSourceOf(request.layer);
    if (source.kind == CImageValue::SnapshotSource::None)
        return Step::Dropped; // no such layer: no answer
    copied = true;
    CSnapshotEncoder::Job job;
    job.id = m_nextJob++;
    job.width = source.width;
    job.height = source.height;
    Made& made = m_made[key];
    if (!made.name.empty())
        CSnapshotFiles::Instance().Release(made.name);
    made = Made{version, job.id, request.user, now, std::string(), false};
    if (source.kind == CImageValue::SnapshotSource::Pixels)
    {
        job.grey.resize(static_cast<size_t>(job.width) * job.height);
        m_copying = Copying{key, version, std::move(job), 0};
        CopySlice();
        return Step::Waits;
    }
    job.file = source.file;
    job.blank = source.kind == CImageValue::SnapshotSource::Blank;
    m_encoder.Submit(std::move(job));
    return Step::Waits;
}

void CLayerSnapshots::CopySlice()
{
    if (!m_copying)
        return;
    Copying& copying = *m_copying;
    CImageValue* image = CImageValue::AtPath(copying.key.first);
    auto made = m_made.find(copying.key);
    const bool current = made != m_made.end() && made->second.job == copying.job.id;
    // A layer that changed meanwhile is copied again from the start by the next request.
    if (!image || !current || image->LayerVersion(copying.key.second) != copying.version)
    {
        if (current)
            m_made.erase(made);
        m_copying.reset();
        return;
    }
    CSnapshotEncoder::Job& job = copying.job;
    const int rows = static_cast<int>(
        std::clamp<int64_t>(kCopyPixelsPerStep / std::max(job.width, 1), 1, job.height - copying.nextRow));
    if (!image->CopyLayerRows(copying.key.second, copying.nextRow, rows, job.width, job.height,
                              job.grey.data() + static_cast<size_t>(copying.nextRow) * job.width))
    {
        made->second.failed = true;
        m_copying.reset();
        return;
    }
    copying.nextRow += rows;
    if (copying.nextRow < job.height)
        return;
    m_encoder.Submit(std::move(job));
    m_copying.reset();
}

void CLayerSnapshots::TakeEncoded()
{
    for (CSnapshotEncoder::Result& result : m_encoder.TakeFinished())
    {
        auto made = std::find_if(m_made.begin(), m_made.end(), [&](const auto& entry)
                                 { return entry.second.job == result.id && entry.second.name.empty(); });
        if (made == m_made.end())
            continue; // the image went meanwhile
        const auto& [nodePath, layer] = made->first;
        std::string name =
            CSnapshotFiles::Instance().InventName(layer, *made->second.firstAsker, nodePath);
        if (!result.png || name.empty() || !WriteSnapshot(name, *result.png))
        {
            LogConsoleFormat(LogRuntime, LogError, "The snapshot \"%s\" could not be written", name.c_str());
            made->second.failed = true;
            continue;
        }
        CSnapshotFiles::Instance().Keep(name);
        made->second.name = name;
    }
}

void CLayerSnapshots::Answer(const Request& request, const std::string& name)
{
    CNetMessage message("IMSSR");
    message.WriteStdString(request.nodePath);
    message.WriteInt(request.layer);
    message.WriteStdString(CSnapshotFiles::Instance().Announce(request.user, name));
    if (INetSender* sender = NetSender())
        sender->Send(message, request.user);
}

void CLayerSnapshots::Finish()
{
    for (int round = 0; round < 100000; ++round)
    {
        m_encoder.WaitIdle();
        const size_t before = m_waiting.size();
        Run(qv::NowMs());
        if (m_encoder.Unfinished() == 0 && !m_copying && m_waiting.size() == before)
            return;
    }
}

void CLayerSnapshots::ForgetUser(const CNetUser* user)
{
    std::erase_if(m_waiting, [&](const Request& r) { return r.user == user; });
}

void CLayerSnapshots::Reset()
{
    m_waiting.clear();
    m_copying.reset();
    m_encoder.WaitIdle();
    m_encoder.TakeFinished();
    for (auto& [key, made] : m_made)
        if (!made.name.empty())
            CSnapshotFiles::Instance().Release(made.name);
    m_made.clear();
}
