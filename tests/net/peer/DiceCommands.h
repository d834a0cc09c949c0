// The dice scene of a test peer: throws started from standard input, received throws replayed,
// and every die's landed value printed.
//   throw SEED NAME...   the scene's source seeded, the named dice thrown for results
//   throws DICE COUNT    COUNT throws of DICE d6 each sent at once, past this scene's hand
// Prints "LANDED v1 v2 ..." when one's own throw has landed, "DIE n v" when the n-th received die
// (from 0, in the order received) has settled showing v, and "THROWN n" when a throw of n
// records arrives.
#pragma once

#include <string>

void InstallDiceScene(bool isHost);
// True when the line was a dice command.
bool RunDiceCommand(const std::string& line);
// Advances the scene by the time since the last call and prints what settled.
void StepDiceScene();
