// The hot key file: the bar's 96 slots written as XML text and read back from a parsed file.
#pragma once

#include <array>
#include <memory>
#include <string>

class CDataNode;
class CDragDropToken;

struct HotKeyLayout
{
    static constexpr int kKeys = 12; // F1 to F12
    static constexpr int kBanks = 8; // Shift adds 1, Control 2, Alt 4
    static constexpr int kSlots = kKeys * kBanks;
    static int Slot(int bank, int key) { return key + bank * kKeys; }
};

using HotKeySlots = std::array<std::unique_ptr<CDragDropToken>, HotKeyLayout::kSlots>;

// The whole file: every bank, the keys that hold a payload, their layers nested.
std::string WriteHotKeyFile(const HotKeySlots& slots);
// Every slot is emptied, then each key of the root `hotkeys` takes a new payload; banks, keys
// and slots outside their ranges are skipped.
void ReadHotKeyFile(CDataNode& root, HotKeySlots& slots);
