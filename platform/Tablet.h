// The pen tablet as the program sees it: a context on the main window that delivers packets
// (buttons, position, pressure). Linux has no tablet interface: the null tablet; tests put in
// a fake.
#pragma once

#include <cstdint>
#include <map>

namespace qv
{
struct TabletPacket
{
    uint32_t buttons = 0;
    int32_t x = 0, y = 0;
    uint32_t pressure = 0;
};

class ITablet
{
public:
    virtual ~ITablet() = default;
    // Opens a context on the main window; false when there is no tablet.
    virtual bool Open() = 0;
    // The packet of that serial number; false when the context no longer has it.
    virtual bool ReadPacket(uint32_t serial, TabletPacket& out) = 0;
    // Forgets the queued packets.
    virtual void FlushQueue() = 0;
    // Enables or disables the context; on activation it goes on top of the other contexts.
    virtual void Enable(bool active) = 0;
    virtual void BringToTop() = 0;
};

// No tablet: nothing opens, no packet arrives.
class CNullTablet : public ITablet
{
public:
    bool Open() override { return false; }
    bool ReadPacket(uint32_t, TabletPacket&) override { return false; }
    void FlushQueue() override {}
    void Enable(bool) override {}
    void BringToTop() override {}
};

// A tablet a test drives: packets by serial number, and what the program asked of it.
class CFakeTablet : public ITablet
{
public:
    bool Open() override
    {
        opened = true;
        return present;
    }
    bool ReadPacket(uint32_t serial, TabletPacket& out) override
    {
        auto it = packets.find(serial);
        if (it == packets.end())
            return false;
        out = it->second;
        return true;
    }
    void FlushQueue() override { packets.clear(); }
    void Enable(bool active) override { enabled = active; }
    void BringToTop() override { ++broughtToTop; }

    std::map<uint32_t, TabletPacket> packets;
    bool present = true, opened = false, enabled = false;
    int broughtToTop = 0;
};

// The tablet in use (the null tablet unless a test installed another).
ITablet& Tablet();
// Installs a tablet; nullptr restores the null tablet. The caller keeps it alive.
void SetTablet(ITablet* tablet);
} // namespace qv
