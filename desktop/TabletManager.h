// The pen tablet's state for drawing: whether a tablet is there, whether the pen is in its
// context, and the last packet (buttons, position, pressure).
#pragma once

#include <cstdint>

class CTabletManager
{
public:
    // Opens the tablet context; without a tablet nothing is set.
    void Init();
    // A packet message: copies the packet of that serial number when it is still there.
    void OnPacket(uint32_t serial);
    // A proximity message (the low word of its lparam): the pen entered or left the context.
    void OnProximity(uint32_t inContext);
    // The main window was activated (nonzero) or deactivated.
    void OnActivate(uint32_t state);

    // The strength of a drawing stroke: the pressure (0-1023) scaled to 0-255 while the pen
    // is in the context, otherwise full.
    uint32_t StrokeAlpha() const;

    bool present = false;
    uint32_t inContext = 0;
    uint32_t pressure = 0, x = 0, y = 0, buttons = 0;
};

// The program's one tablet manager.
CTabletManager& TabletManager();
