// Draws one frame of the main window when something is dirty: every layer in order,
// limited to the dirty rectangle, then presents it; starts the recovery on a lost device.
#pragma once

// 1 when a frame was drawn, 0 otherwise (the main loop then sleeps).
int RenderFrame();
