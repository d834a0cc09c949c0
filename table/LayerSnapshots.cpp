// The host's answers to players' snapshot requests.
#include "table/LayerSnapshots.h"

#include "database/DataBaseManager.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "platform/Clock.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "table/ImageLayerFiles.h"
#include "table/ImageValue.h"
#include "table/LayerFileReader.h"
#include "table/LayerFileWriter.h"
#include "table/SnapshotFiles.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <set>
#include <thread>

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
    auto [queue, added] = m_waiting.try_emplace(user);
    if (added)
        m_turns.push_back(user);
    queue->second.push_back(Request{user, Key{nodePath, layer}});
    // Promised a picture now if it can be: what changes the layer from here on follows the answer.
    bool started = false;
    ServeUser(user, qv::NowMs(), started);
    if (queue->second.empty())
    {
        m_waiting.erase(queue);
        std::erase(m_turns, user);
    }
    return true;
}

size_t CLayerSnapshots::WaitingFor(const CNetUser* user) const
{
    auto found = m_waiting.find(const_cast<CNetUser*>(user));
    return found == m_waiting.end() ? 0 : found->second.size();
}

size_t CLayerSnapshots::PromisedTo(const CNetUser* user) const
{
    auto found = m_waiting.find(const_cast<CNetUser*>(user));
    if (found == m_waiting.end())
        return 0;
    return static_cast<size_t>(
        std::count_if(found->second.begin(), found->second.end(), [](const Request& r) { return r.job != 0; }));
}

bool CLayerSnapshots::HasRoom(const CNetUser* user, uint64_t now) const
{
    return CSnapshotFiles::Instance().InFlight(user, now) + PromisedTo(user) < kInFlightPerUser;
}

size_t CLayerSnapshots::StartedFor(const CNetUser* user) const
{
    return static_cast<size_t>(
        std::count_if(m_making.begin(), m_making.end(), [&](const auto& m) { return m.second.startedFor == user; }));
}

void CLayerSnapshots::Run(uint64_t now)
{
    TakeEncoded(now);
    CopySlices();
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
    // Users take turns: one who starts a picture goes to the back. One picture is started a step.
    bool started = false;
    const std::vector<CNetUser*> turns(m_turns.begin(), m_turns.end());
    for (CNetUser* user : turns)
    {
        const bool before = started;
        ServeUser(user, now, started);
        if (started && !before)
        {
            std::erase(m_turns, user);
            m_turns.push_back(user);
        }
    }
    for (auto it = m_waiting.begin(); it != m_waiting.end();)
        if (it->second.empty())
        {
            std::erase(m_turns, it->first);
            it = m_waiting.erase(it);
        }
        else
            ++it;
}

void CLayerSnapshots::ServeUser(CNetUser* user, uint64_t now, bool& started)
{
    auto found = m_waiting.find(user);
    if (found == m_waiting.end())
        return;
    std::deque<Request>& queue = found->second;
    // A user's requests of one layer are answered in the order it asked; those of other
    // layers do not wait for them.
    std::set<Key> waits;
    for (auto it = queue.begin(); it != queue.end();)
    {
        if (it->job != 0 || waits.count(it->key))
        {
            ++it;
            continue;
        }
        switch (Serve(*it, now, started))
        {
        case Step::Answered:
        case Step::Dropped:
            it = queue.erase(it);
            break;
        case Step::Waits:
            if (it->job == 0)
                waits.insert(it->key);
            ++it;
            break;
        }
    }
}

CLayerSnapshots::Step CLayerSnapshots::Serve(Request& request, uint64_t now, bool& started)
{
    CImageValue* image = CImageValue::AtPath(request.key.first);
    if (!image)
        return Step::Dropped;
    const int layer = request.key.second;
    const uint64_t version = image->LayerVersion(layer);
    if (!HasRoom(request.user, now))
        return Step::Waits;
    // The game master's stroke under way is in the drawing in part: the snapshot holds all of it
    // or none, as its stroke, which follows, holds all of it.
    if (layer == ImageLayerDrawing && !image->UnsentInk().empty())
        return Step::Waits;
    auto made = m_made.find(request.key);
    if (made != m_made.end() && made->second.version == version)
    {
        if (made->second.failed)
            return Step::Dropped;
        made->second.lastAsked = now;
        Answer(request.user, request.key, made->second.name);
        return Step::Answered;
    }
    // The picture being made of the layer: promised when it shows the layer as it is now,
    // otherwise the next one is made once it is written.
    for (const auto& [id, making] : m_making)
        if (making.key == request.key)
        {
            if (making.version == version)
                request.job = id;
            return Step::Waits;
        }
    if (started || StartedFor(request.user) >= kMakingPerUser || m_making.size() >= kMakingAtOnce)
        return Step::Waits;
    const CImageValue::SnapshotSource source = image->SnapshotSourceOf(layer);
    if (source.kind == CImageValue::SnapshotSource::None)
        return Step::Dropped; // no such layer: no answer
    if (source.kind == CImageValue::SnapshotSource::Later)
        return Step::Waits;
    started = true;
    const uint64_t id = m_nextJob++;
    Making making;
    making.key = request.key;
    making.version = version;
    making.startedFor = request.user;
    making.job.id = id;
    making.job.width = source.width;
    making.job.height = source.height;
    if (source.kind == CImageValue::SnapshotSource::Pixels)
    {
        making.copy.emplace(image, layer, source.width, source.height);
        ++m_copying;
    }
    else
    {
        making.job.file = source.file;
        making.job.blank = source.kind == CImageValue::SnapshotSource::Blank;
        m_encoder.Submit(std::move(making.job));
    }
    m_making.emplace(id, std::move(making));
    request.job = id;
    return Step::Waits;
}

void CLayerSnapshots::CopySlices()
{
    int64_t budget = kCopyPixelsPerStep;
    // The pictures being copied take turns: the one after the last copied goes first.
    std::vector<uint64_t> order;
    for (const auto& [id, making] : m_making)
        if (making.copy)
            order.push_back(id);
    std::rotate(order.begin(), std::upper_bound(order.begin(), order.end(), m_lastCopied), order.end());
    for (uint64_t id : order)
    {
        if (budget <= 0)
            break;
        budget -= m_making.at(id).copy->CopySlice(budget);
        m_lastCopied = id;
        CopyDone(id);
    }
}

void CLayerSnapshots::CopyDone(uint64_t id)
{
    auto found = m_making.find(id);
    if (found == m_making.end() || !found->second.copy)
        return;
    Making& making = found->second;
    if (making.copy->Failed())
    {
        // The layer could not be read as it was: those waiting get no answer, as for a
        // layer that does not exist.
        LogConsoleFormat(LogRuntime, LogError, "A snapshot of \"%s\" could not be copied", making.key.first.c_str());
        --m_copying;
        Failed(id);
        return;
    }
    if (!making.copy->Done())
        return;
    making.job.grey = making.copy->TakePixels();
    making.copy.reset();
    --m_copying;
    m_encoder.Submit(std::move(making.job));
}

void CLayerSnapshots::BeforeChange(const CImageValue* image, int layer, const RECT* area)
{
    if (!m_copying)
        return;
    std::vector<uint64_t> ids;
    for (const auto& [id, making] : m_making)
        if (making.copy && making.copy->Image() == image && making.copy->Layer() == layer)
            ids.push_back(id);
    for (uint64_t id : ids)
    {
        if (area)
        {
            m_making.at(id).copy->CopyRows(area->top, area->bottom);
            CopyDone(id);
            continue;
        }
        // The layer goes or is replaced: those promised this picture wait for a later one.
        --m_copying;
        m_making.erase(id);
        Unpromise(id);
    }
}

void CLayerSnapshots::TakeEncoded(uint64_t now)
{
    for (CSnapshotEncoder::Result& result : m_encoder.TakeFinished())
    {
        auto found = m_making.find(result.id);
        if (found == m_making.end())
            continue; // nobody waits for it any more
        const Making& making = found->second;
        const auto& [nodePath, layer] = making.key;
        std::string name;
        if (making.startedFor)
            name = CSnapshotFiles::Instance().InventName(layer, *making.startedFor, nodePath);
        if (!result.png || name.empty() || !WriteSnapshot(name, *result.png))
        {
            LogConsoleFormat(LogRuntime, LogError, "The snapshot \"%s\" could not be written", name.c_str());
            Failed(result.id);
            continue;
        }
        CSnapshotFiles::Instance().Keep(name);
        Made& made = m_made[making.key];
        if (!made.name.empty())
            CSnapshotFiles::Instance().Release(made.name);
        made = Made{making.version, now, name, false};
        const Key key = making.key;
        m_making.erase(found);
        for (auto& [user, queue] : m_waiting)
            for (auto it = queue.begin(); it != queue.end();)
                if (it->job == result.id)
                {
                    it = queue.erase(it);
                    Answer(user, key, name);
                }
                else
                    ++it;
    }
}

void CLayerSnapshots::Failed(uint64_t id)
{
    auto found = m_making.find(id);
    if (found == m_making.end())
        return;
    const Key key = found->second.key;
    m_made[key] = Made{found->second.version, 0, std::string(), true};
    m_making.erase(found);
    for (auto& [user, queue] : m_waiting)
    {
        const size_t before = queue.size();
        std::erase_if(queue, [&](const Request& r) { return r.job == id; });
        if (queue.size() != before)
            SendHeldBack(user, key);
    }
}

void CLayerSnapshots::Unpromise(uint64_t id)
{
    for (auto& [user, queue] : m_waiting)
    {
        std::set<Key> keys;
        for (Request& request : queue)
            if (request.job == id)
            {
                request.job = 0;
                keys.insert(request.key);
            }
        for (const Key& key : keys)
            SendHeldBack(user, key);
    }
}

void CLayerSnapshots::Answer(CNetUser* user, const Key& key, const std::string& name)
{
    CNetMessage message("IMSSR");
    message.WriteStdString(key.first);
    message.WriteInt(key.second);
    message.WriteStdString(CSnapshotFiles::Instance().Announce(user, name));
    if (INetSender* sender = NetSender())
        sender->Send(message, user);
    SendHeldBack(user, key);
}

bool CLayerSnapshots::HoldBack(const std::string& nodePath, int layer, CNetUser* user, const CNetMessage& message,
                               uint64_t version)
{
    auto found = m_waiting.find(user);
    if (!user || found == m_waiting.end())
        return false;
    const Key key{nodePath, layer};
    // The oldest picture of the layer promised to the user: a change it does not hold follows
    // its answer.
    uint64_t oldest = std::numeric_limits<uint64_t>::max();
    for (const Request& request : found->second)
        if (request.job != 0 && request.key == key)
            if (auto making = m_making.find(request.job); making != m_making.end())
                oldest = std::min(oldest, making->second.version);
    if (version <= oldest)
        return false;
    size_t bytes = size_t(message.GetLength());
    for (const HeldBack& held : m_heldBack)
        if (held.user == user)
            bytes += held.payload.size();
    if (bytes > kHeldBackBytesPerUser)
    {
        // Too much to hold: the user's requests of the layer wait for later pictures, which
        // hold all of it.
        for (Request& request : found->second)
            if (request.key == key)
                request.job = 0;
        SendHeldBack(user, key);
        return false;
    }
    m_heldBack.push_back(HeldBack{user, key, version, message.CodeString(),
                                  std::string(reinterpret_cast<const char*>(message.Payload()),
                                              size_t(message.GetLength()))});
    return true;
}

void CLayerSnapshots::SendHeldBack(CNetUser* user, const Key& key)
{
    // What the user's next promised picture of the layer holds goes now; the rest follows it.
    uint64_t upTo = std::numeric_limits<uint64_t>::max();
    if (auto found = m_waiting.find(user); found != m_waiting.end())
        for (const Request& request : found->second)
            if (request.job != 0 && request.key == key)
                if (auto making = m_making.find(request.job); making != m_making.end())
                {
                    upTo = making->second.version;
                    break;
                }
    INetSender* sender = NetSender();
    for (auto it = m_heldBack.begin(); it != m_heldBack.end();)
        if (it->user == user && it->key == key && it->version <= upTo)
        {
            if (sender)
            {
                CNetMessage message(it->code.c_str());
                message.WriteBytes(it->payload.data(), static_cast<int>(it->payload.size()));
                sender->Send(message, user);
            }
            it = m_heldBack.erase(it);
        }
        else
            ++it;
}

void CLayerSnapshots::WaitForWriting()
{
    for (auto& [id, making] : m_making)
        if (making.copy)
            making.copy->WaitForMemory();
    m_encoder.WaitIdle();
}

void CLayerSnapshots::Finish()
{
    for (int round = 0; round < 100000; ++round)
    {
        // The layers read or written off the pump thread that snapshots wait for.
        CLayerFileReader::Instance().Finish();
        CLayerFileWriter::Instance().Finish();
        m_encoder.WaitIdle();
        size_t before = 0;
        for (const auto& [user, queue] : m_waiting)
            before += queue.size();
        Run(qv::NowMs());
        size_t after = 0;
        for (const auto& [user, queue] : m_waiting)
            after += queue.size();
        if (m_encoder.Unfinished() == 0 && m_making.empty() && after == before)
            return;
        // A copy's memory is being made on a worker.
        if (m_copying > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CLayerSnapshots::ForgetUser(const CNetUser* user)
{
    auto found = m_waiting.find(const_cast<CNetUser*>(user));
    if (found != m_waiting.end())
        m_waiting.erase(found);
    std::erase(m_turns, user);
    std::erase_if(m_heldBack, [&](const HeldBack& held) { return held.user == user; });
    // A picture started for the user goes on for the others promised it, named for one of them;
    // nobody else waiting for it, it goes.
    for (auto it = m_making.begin(); it != m_making.end();)
    {
        if (it->second.startedFor != user)
        {
            ++it;
            continue;
        }
        it->second.startedFor = nullptr;
        for (auto& [other, queue] : m_waiting)
            if (std::any_of(queue.begin(), queue.end(), [&](const Request& r) { return r.job == it->first; }))
                it->second.startedFor = other;
        if (it->second.startedFor)
        {
            ++it;
            continue;
        }
        if (it->second.copy)
            --m_copying;
        it = m_making.erase(it);
    }
}

void CLayerSnapshots::Reset()
{
    m_waiting.clear();
    m_turns.clear();
    m_heldBack.clear();
    m_making.clear();
    m_copying = 0;
    m_encoder.WaitIdle();
    m_encoder.TakeFinished();
    for (auto& [key, made] : m_made)
        if (!made.name.empty())
            CSnapshotFiles::Instance().Release(made.name);
    m_made.clear();
}
