// The mouse routing's dice hooks on the program's scene: a press takes a tray die into the hand,
// the hand follows the pointer, a release throws, a cancel puts the dice back; the dice tray's
// menu and drops on the tray.
#pragma once

#include <functional>
#include <memory>

class CDragDropToken;
class CScene;
struct InputRoutingHooks;

// Fills the dice hooks (and lets drag data that names dice put them into the hand); a release
// where withResults holds throws with results (the chat window), elsewhere the dice roll and
// report nothing.
void ConnectSceneToMouse(InputRoutingHooks& hooks, std::function<bool(int x, int y)> withResults);
// Whether the point lies inside the chat window.
bool InsideChatWindow(int x, int y);
// The dice in the hand are thrown with results from a spot in the lower half of the chat window
// (spread over 100 by 100 pixels), carrying the drag data to their results.
void ThrowHandIntoChat(CScene& scene, std::unique_ptr<CDragDropToken> data);
