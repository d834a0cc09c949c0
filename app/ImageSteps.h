// The shell steps and hooks of the maps: the image value and its messages, the image update
// folders' rescan when the main window becomes active, the layer files saved with the
// campaign, and the images' timed work in the network pump.
#pragma once

class CShellSteps;

// After the campaign, window and tablet steps: it widens those.
void InstallImageSteps(CShellSteps& steps);
