// One token's state on the wire: TOKUQ and TOKUR, written, read and applied.
#include "table/TokenInstance.h"

#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "platform/ConsoleLog.h"
#include "table/TableNetwork.h"
#include "table/TokenContainer.h"
#include "table/TokenEventScope.h"

#include <cstring>

namespace
{
// The parts in the order they follow each other.
constexpr int32_t kPartOrder[] = {TokenUpdatePosition, TokenUpdateOrientation, TokenUpdateScale,
                                  TokenUpdateName,     TokenUpdateState,       TokenUpdateTargets,
                                  TokenUpdateUnderlays};

// A count, then x and y of each point: 8 bytes a point, the size ReadPoints checks against what
// remains.
void WritePoints(CNetMessage& message, const std::vector<TokenPoint>& points)
{
    message.WriteInt(static_cast<int32_t>(points.size()));
    for (const TokenPoint& point : points)
    {
        message.WriteInt(point.x);
        message.WriteInt(point.y);
    }
}

// A count read from the payload: refused past the limit or past what the payload still holds.
bool ReadCount(CNetMessage& message, size_t limit, size_t bytesEach, size_t& count)
{
    int32_t n = message.ReadInt();
    // The size test stops a forged count from making the caller allocate: 1000 points claimed with
    // 400 bytes left need 8000 bytes and are refused.
    if (message.IsBad() || n < 0 || static_cast<size_t>(n) > limit ||
        static_cast<size_t>(n) * bytesEach > static_cast<size_t>(message.Remaining()))
        return false;
    count = static_cast<size_t>(n);
    return true;
}

bool ReadPoints(CNetMessage& message, size_t limit, std::vector<TokenPoint>& points)
{
    size_t count = 0;
    if (!ReadCount(message, limit, 8, count))
        return false;
    // A point with an impossible coordinate refuses the whole list, leaving points partly filled.
    points.resize(count);
    for (TokenPoint& point : points)
    {
        point.x = message.ReadInt();
        point.y = message.ReadInt();
        if (!CTokenInstance::IsSaneCoordinate(point.x) || !CTokenInstance::IsSaneCoordinate(point.y))
            return false;
    }
    return !message.IsBad();
}

// A text field of at most limit bytes (the terminating zero must lie within the payload).
bool ReadText(CNetMessage& message, size_t limit, std::string& text)
{
    const char* read = message.ReadString();
    // A text longer than limit bytes refuses the field; text is only set when it passes.
    if (message.IsBad() || std::strlen(read) > limit)
        return false;
    text = read;
    return true;
}

bool Refuse(CNetMessage& message)
{
    // Marks the message bad so that the dispatcher logs it and counts the offence.
    message.SetReadPosition(message.GetLength());
    // Reading an integer at the very end of the payload is what fails and leaves the message bad;
    // the function then reports failure to its caller.
    message.ReadInt();
    return false;
}
} // namespace

bool CTokenInstance::WriteUpdate(CNetMessage& message, int32_t flags, const CNetUser* user)
{
    // Host here means a program that asks no host; this writer and ReadUpdate must keep the same
    // order of parts.
    const bool host = !TableAsksHost();
    // Flags come first, then each flagged part in the order of kPartOrder, the order ReadUpdate
    // reads them in.
    message.WriteInt(flags);
    if (flags & TokenUpdatePosition)
    {
        message.WriteInt(m_position.x);
        message.WriteInt(m_position.y);
        WritePoints(message, m_pending);
        WritePoints(message, m_path);
    }
    if (flags & TokenUpdateOrientation)
        message.WriteInt(m_orientation);
    if (flags & TokenUpdateScale)
        message.WriteFloat(m_scale);
    if (flags & TokenUpdateName)
        message.WriteStdString(m_name);
    if (flags & TokenUpdateState)
        message.WriteInt(StateWordFor(user));
    if (flags & TokenUpdateTargets)
    {
        message.WriteInt(m_active ? 1 : 0);
        // The host writes its whole target set, each with flag 1; a player writes only its pending
        // changes, each flagged by whether it now targets that id.
        const std::set<std::string>& entries = host ? m_targets : m_pendingTargets;
        message.WriteInt(static_cast<int32_t>(entries.size()));
        for (const std::string& id : entries)
        {
            message.WriteStdString(id);
            message.WriteInt(host || m_targets.count(id) ? 1 : 0);
        }
    }
    // A player's program has no underlays to tell: its message ends before them.
    if ((flags & TokenUpdateUnderlays) && host)
    {
        message.WriteInt(static_cast<int32_t>(m_underlays.size()));
        for (const TokenUnderlay& underlay : m_underlays)
        {
            message.WriteInt(underlay.size);
            message.WriteInt(static_cast<int32_t>(underlay.colour));
            message.WriteInt(underlay.flags);
        }
    }
    // False once the message has gone bad, which SendUpdateTo takes to mean the parts did not fit
    // in one message.
    return !message.IsBad();
}

bool CTokenInstance::SendUpdate(int32_t flags, CNetUser* user)
{
    // True means nothing had to be sent or all was sent; the checks run in this order: no network
    // role, hidden on the host, held, per-user state.
    if (m_deleted || !m_container || !(TableTellsUsers() || TableAsksHost()))
        return true;
    // A token hidden from the players stays on the host: they hear of it when it shows.
    if (TableTellsUsers() && !m_visible)
        return true;
    if (m_holding && TableTellsUsers())
    {
        // Held parts gather here until ReleaseHeldUpdates hands them back and stops holding.
        m_heldParts |= flags;
        return true;
    }
    // An owned token the others may not move: each user hears its own modifiable bit.
    if (TableTellsUsers() && !user && (flags & TokenUpdateState) && !m_modifiable && !m_ownerIdentity.empty())
    {
        bool all = true;
        for (CNetUser* each : NetSender()->LoggedInUsers())
            all = SendUpdateTo(flags, each) && all;
        return all;
    }
    return SendUpdateTo(flags, user);
}

bool CTokenInstance::SendUpdateTo(int32_t flags, CNetUser* user)
{
    // The node path and token id address the token in every message, whole or part.
    const std::string path = m_container->GetNodePath();
    auto build = [&](CNetMessage& message, int32_t parts)
    {
        message.SetCode(TableAsksHost() ? "TOKUQ" : "TOKUR");
        message.WriteStdString(path);
        message.WriteInt(m_id);
        return WriteUpdate(message, parts, user);
    };
    // Pending target changes are cleared only once a message carrying the targets part has gone
    // out; a targets part too large to send keeps them.
    auto sent = [&](int32_t parts)
    {
        // What the host has been told of this program's own target changes is done with.
        if ((parts & TokenUpdateTargets) && TableAsksHost())
            m_pendingTargets.clear();
    };
    CNetMessage whole;
    if (build(whole, flags))
    {
        SendPictureMessage(whole, m_container->GetNode(), user);
        sent(flags);
        return true;
    }
    // Too much for one message: part by part, never a part cut short.
    bool all = true;
    // Each flagged part goes in its own message; one that does not fit alone is logged and
    // skipped, and the rest are still sent.
    for (int32_t part : kPartOrder)
    {
        if (!(flags & part))
            continue;
        CNetMessage one;
        if (!build(one, part))
        {
            LogConsoleFormat(LogNetwork, LogWarning, "Token %d of \"%s\" is too large to send (part 0x%02x)",
                             m_id, path.c_str(), part);
            all = false;
            continue;
        }
        SendPictureMessage(one, m_container->GetNode(), user);
        sent(part);
    }
    return all;
}

// Fills update from a message laid out as WriteUpdate writes it; invalid values go through Refuse,
// while a read that already failed returns false directly.
bool CTokenInstance::ReadUpdate(CNetMessage& message, bool fromHost, TokenUpdate& update)
{
    update = TokenUpdate{};
    update.flags = message.ReadInt();
    if (message.IsBad())
        return false;
    if (update.Has(TokenUpdatePosition))
    {
        update.position.x = message.ReadInt();
        update.position.y = message.ReadInt();
        if (message.IsBad() || !IsSaneCoordinate(update.position.x) || !IsSaneCoordinate(update.position.y) ||
            !ReadPoints(message, kMaxSteps, update.steps) ||
            !ReadPoints(message, kMaxPathPoints, update.path))
            return Refuse(message);
    }
    if (update.Has(TokenUpdateOrientation))
    {
        update.orientation = message.ReadInt();
        // Eight orientations: anything outside 0 to 7 is refused.
        if (message.IsBad() || update.orientation < 0 || update.orientation > 7)
            return Refuse(message);
    }
    if (update.Has(TokenUpdateScale))
    {
        update.scale = message.ReadFloat();
        if (message.IsBad() || !IsSaneScale(update.scale))
            return Refuse(message);
    }
    if (update.Has(TokenUpdateName) && !ReadText(message, kMaxNameLength, update.name))
        return Refuse(message);
    if (update.Has(TokenUpdateState))
    {
        // The state word is taken as read, with no bits checked.
        update.state = message.ReadInt();
        if (message.IsBad())
            return false;
    }
    if (update.Has(TokenUpdateTargets))
    {
        update.active = message.ReadInt();
        size_t count = 0;
        // Each entry holds at least its zero and its flag.
        if (message.IsBad() || !ReadCount(message, kMaxTargets, 5, count))
            return Refuse(message);
        for (size_t i = 0; i < count; ++i)
        {
            std::string id;
            if (!ReadText(message, kMaxIdentityLength, id))
                return Refuse(message);
            int32_t flag = message.ReadInt();
            if (message.IsBad())
                return false;
            // Flags are kept as read; ApplyUpdate treats any non-zero flag as set.
            update.targets.emplace_back(std::move(id), flag);
        }
    }
    // Only the host's messages carry a list of underlays.
    if (update.Has(TokenUpdateUnderlays) && fromHost)
    {
        size_t count = 0;
        // Each underlay is three integers, 12 bytes, checked against what remains before the list
        // is sized.
        if (!ReadCount(message, kMaxUnderlays, 12, count))
            return Refuse(message);
        // hasUnderlays tells ApplyUpdate that a list, even an empty one, was read.
        update.hasUnderlays = true;
        update.underlays.resize(count);
        for (TokenUnderlay& underlay : update.underlays)
        {
            underlay.size = message.ReadInt();
            underlay.colour = static_cast<uint32_t>(message.ReadInt());
            underlay.flags = message.ReadInt();
        }
    }
    return !message.IsBad();
}

// A player applies everything with local set and sends nothing; a host applying part of an update
// leaves local clear so its setters pass the change on, and resends state and targets itself since
// those setters get true; a whole update on the host is applied locally and sent once at the end.
void CTokenInstance::ApplyUpdate(const TokenUpdate& update)
{
    if (m_deleted)
        return;
    CTokenEventScope scope;
    const bool host = !TableAsksHost();
    const bool whole = update.flags == TokenUpdateAll;
    // A player's program takes the host's word; the host's own setters tell everyone.
    const bool local = !host || whole;
    if (update.Has(TokenUpdatePosition))
    {
        m_pending = update.steps;
        m_path = update.path;
        SetPosition(update.position.x, update.position.y, local);
        // Setters may fire script events whose handlers delete the token, so the token is checked
        // after each such step.
        if (m_deleted)
            return;
    }
    if (update.Has(TokenUpdateOrientation))
        SetOrientation(update.orientation, local);
    if (update.Has(TokenUpdateScale))
        SetScale(update.scale, local);
    if (update.Has(TokenUpdateName))
        SetName(update.name, local);
    if (update.Has(TokenUpdateState))
    {
        SetTargetable(update.state & TokenStateTargetable, true);
        SetModifiable(update.state & TokenStateModifiable, true);
        SetVisibility(update.state & TokenStateVisible, update.state & TokenStateVisibilityLocked, true);
        // The activable flag stays where the host's scripts set it.
        if (host && !whole)
            SendUpdate(TokenUpdateState, nullptr);
    }
    if (update.Has(TokenUpdateTargets))
    {
        const bool wasActive = m_active;
        bool changed = false;
        if (!host)
        {
            m_active = update.active != 0;
            std::set<std::string> before;
            // On a player the set is rebuilt from the host's list: the old set is swapped out and
            // each entry is applied again through SetTarget.
            before.swap(m_targets);
            for (const auto& [id, flag] : update.targets)
            {
                // A change is an entry that targets an id not in the old set, an old id missing
                // from the set when checked, or an empty list replacing a non-empty set.
                if (flag && !before.count(id))
                    changed = true;
                SetTarget(id, flag != 0, true);
                if (m_deleted)
                    return;
                for (const std::string& old : before)
                    if (!m_targets.count(old))
                        changed = true;
            }
            if (!before.empty() && update.targets.empty())
                changed = true;
        }
        else
            for (const auto& [id, flag] : update.targets)
            {
                // On the host a change is an entry with a non-empty id whose flag differs from the
                // current set.
                if (!id.empty() && (flag != 0) != (m_targets.count(id) != 0))
                    changed = true;
                SetTarget(id, flag != 0, true);
                if (m_deleted)
                    return;
            }
        if (changed)
        {
            FireScriptEvent("onTargetUpdate", {this});
            if (m_deleted)
                return;
        }
        // A changed active flag rebuilds the rings before the event fires.
        if (m_active != wasActive)
        {
            BuildRings();
            FireScriptEvent("onActivation", {this});
            if (m_deleted)
                return;
        }
        if (host && !whole)
            SendUpdate(TokenUpdateTargets, nullptr);
    }
    if (update.Has(TokenUpdateUnderlays) && update.hasUnderlays)
        SetUnderlays(update.underlays, true);
    if (host && whole)
        SendUpdate(TokenUpdateAll, nullptr);
}
