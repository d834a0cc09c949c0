// The dice tray's own pointer operations: the radial menu of a tray die (several dice of its
// kind, a percentile roll, custom dice), that menu's commands, and drops on a tray die.
#pragma once

#include <memory>

class CDragDropToken;
class CRadialMenu;
class CScene;

// Menu command values.
enum DiceTrayCommand : int
{
    DiceTrayPercentile = 100,
    // A custom die: this plus its place among the registry's die shapes in name order.
    DiceTrayCustomBase = 1000,
};

// The menu of the tray die under the point (remembered for the command), or null when no tray
// die is within reach there.
std::unique_ptr<CRadialMenu> BuildDiceTrayRadialMenu(CScene& scene, int x, int y);
// Carries out a command of the last tray menu, which is then forgotten: the dice go into the
// hand under the pointer.
void OnDiceTrayMenuCommand(CScene& scene, int command, int pointerX, int pointerY);
// Makes the drag data of the dice in the hand: type "dice" with their names in slot 0.
void BeginDiceDrag(const CScene& scene);
// The dice named by drag data that was just set go into the hand under the pointer.
void TakeDragDataDiceIntoHand(CScene& scene, const CDragDropToken& data);
// One more die like the one the hand took first, in the hand and in the drag data.
void AddDieToHand(CScene& scene, int x, int y);
// True when the point is on a tray die and there is drag data; a number dropped there becomes a
// modifier of the modifier box.
bool DropOnDiceTray(const CScene& scene, int x, int y, CDragDropToken* data);
