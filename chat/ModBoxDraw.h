// The drawing of the modifier box on the desktop, next to the dice tray.
#pragma once

#include "render/RenderTypes.h"

class CGraphics;
class CModCollector;

// Draws the box's base with the adjusted total, and one counter per entry with its value and
// label, for a client area of the given size; nothing while the box is empty.
void DrawModifierBox(CGraphics& graphics, const CModCollector& box, int clientWidth, int clientHeight);

// Where the base's picture lies in a client area of the given size; empty without a picture.
RECT ModifierBoxBaseRect(const CModCollector& box, int clientWidth, int clientHeight);
