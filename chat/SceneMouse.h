// The mouse routing's dice hooks on the program's scene: a press takes a tray die into the hand,
// the hand follows the pointer, a release throws, a cancel puts the dice back; the dice tray's
// menu and drops on the tray.
#pragma once

#include <functional>

struct InputRoutingHooks;

// Fills the dice hooks (and lets drag data that names dice put them into the hand); a release
// where withResults holds throws with results (the chat window), elsewhere the dice roll and
// report nothing.
void ConnectSceneToMouse(InputRoutingHooks& hooks, std::function<bool(int x, int y)> withResults);
// Whether the point lies inside the chat window.
bool InsideChatWindow(int x, int y);
