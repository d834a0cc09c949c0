// A drag that neither the dice tray nor a target took ends on the empty desktop: a window
// shortcut brings up its window there, a token leaves its map or floats on the desktop.
#pragma once

#include <cstdint>
#include <functional>

class CDragDropToken;
class CTokenInstance;
class CTokenPrototype;

struct DesktopDropTokens
{
    // A prototype's picture floats on the desktop, centred on the point.
    std::function<void(CTokenPrototype& prototype, int x, int y)> floatToken;
    // Deletes a token lying on a map.
    std::function<void(CTokenInstance* instance)> deleteToken;
};

void SetDesktopDropTokens(DesktopDropTokens tokens);
// True when the desktop took the drop. A token let go over a window (that did not take it) is
// not the desktop's: it goes back where it came from.
bool DropOnDesktop(intptr_t point, CDragDropToken* data);
