// The tablet manager over the platform's tablet.
#include "desktop/TabletManager.h"

#include "platform/Tablet.h"

#include <algorithm>

void CTabletManager::Init()
{
    // Every handler below returns at once unless this open succeeded.
    present = qv::Tablet().Open();
}

void CTabletManager::OnPacket(uint32_t serial)
{
    if (!present)
        return;
    qv::TabletPacket packet;
    if (!qv::Tablet().ReadPacket(serial, packet))
        return;
    pressure = packet.pressure;
    x = uint32_t(packet.x);
    y = uint32_t(packet.y);
    buttons = packet.buttons;
}

void CTabletManager::OnProximity(uint32_t state)
{
    if (!present)
        return;
    // Only the low word is kept as the in-context flag. Queued packets are flushed whenever the
    // pen enters or leaves.
    inContext = state & 0xFFFF;
    qv::Tablet().FlushQueue();
}

void CTabletManager::OnActivate(uint32_t state)
{
    if (!present)
        return;
    // A nonzero low word enables the tablet context and raises it to the top. Zero disables it.
    const bool active = (state & 0xFFFF) != 0;
    qv::Tablet().Enable(active);
    if (active)
        qv::Tablet().BringToTop();
}

uint32_t CTabletManager::StrokeAlpha() const
{
    // Pressure 600 gives 150, and 1023 gives 255. The cap holds the result at 255 for any larger
    // pressure. Out of context every stroke is full strength.
    return inContext ? std::min(pressure / 4, 255u) : 255u;
}

CTabletManager& TabletManager()
{
    static CTabletManager manager;
    return manager;
}
