// The system cursor made from the program's own pictures, and moving the pointer.
#pragma once

#include <cstdint>
#include <vector>

namespace qv
{
class Window;

// Shows a cursor made from 32-bit pixels (blue, green, red, alpha) with its hot spot; the
// cursor of an id is made once and kept. False when the system refuses the picture.
bool ShowPictureCursor(int id, int width, int height, const std::vector<uint8_t>& bgra, int hotX, int hotY);
// Shows the cursor of an id made before; false when there is none.
bool ShowKnownCursor(int id);
// Forgets the cursors made so far: SDL freed them when its video stopped.
void ForgetCursors();
// Moves the pointer by a distance inside the window.
void MovePointerBy(Window& window, int dx, int dy);
} // namespace qv
