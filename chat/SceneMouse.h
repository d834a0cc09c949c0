// The mouse routing's dice hooks on the program's scene: a press takes a tray die into the hand,
// the hand follows the pointer, a release throws, a cancel puts the dice back.
#pragma once

#include <functional>

class CScene;
struct InputRoutingHooks;

// The grabbed die's payload ("dice", its die name) becomes the mouse cursor's drag data.
void BeginDiceDrag(const CScene& scene);

// Fills the dice hooks; a release where withResults holds throws with results (the chat
// window), elsewhere the dice roll and report nothing.
void ConnectSceneToMouse(InputRoutingHooks& hooks, std::function<bool(int x, int y)> withResults);
// Whether the point lies inside the chat window.
bool InsideChatWindow(int x, int y);
