// The Windows-shaped input messages the program routes: message numbers, virtual keys,
// button flags, scan-code bits and packed points keep their Windows values.
#pragma once

#include <cstdint>

namespace qv
{
enum WindowMessageId : uint32_t
{
    kWmKeyDown = 0x100,
    kWmKeyUp = 0x101,
    kWmChar = 0x102,
    kWmSysKeyDown = 0x104,
    kWmSysKeyUp = 0x105,
    kWmSysChar = 0x106,
    kWmMouseMove = 0x200,
    kWmLButtonDown = 0x201,
    kWmLButtonUp = 0x202,
    kWmRButtonDown = 0x204,
    kWmRButtonUp = 0x205,
    kWmMButtonDown = 0x207,
    kWmMButtonUp = 0x208,
    kWmMouseWheel = 0x20A,
};

// Button and modifier flags of mouse messages (wParam).
enum MouseKeyFlags : uint32_t
{
    kMkLButton = 0x01,
    kMkRButton = 0x02,
    kMkShift = 0x04,
    kMkControl = 0x08,
    kMkMButton = 0x10,
};

// Virtual-key codes.
enum VirtualKey : uint32_t
{
    kVkLButton = 0x01,
    kVkRButton = 0x02,
    kVkMButton = 0x04,
    kVkBack = 0x08,
    kVkTab = 0x09,
    kVkReturn = 0x0D,
    kVkShift = 0x10,
    kVkControl = 0x11,
    kVkMenu = 0x12, // Alt
    kVkPause = 0x13,
    kVkCapital = 0x14,
    kVkEscape = 0x1B,
    kVkSpace = 0x20,
    kVkPrior = 0x21,
    kVkNext = 0x22,
    kVkEnd = 0x23,
    kVkHome = 0x24,
    kVkLeft = 0x25,
    kVkUp = 0x26,
    kVkRight = 0x27,
    kVkDown = 0x28,
    kVkSnapshot = 0x2C,
    kVkInsert = 0x2D,
    kVkDelete = 0x2E,
    kVk0 = 0x30,
    kVkA = 0x41,
    kVkLWin = 0x5B,
    kVkRWin = 0x5C,
    kVkApps = 0x5D,
    kVkNumpad0 = 0x60,
    kVkMultiply = 0x6A,
    kVkAdd = 0x6B,
    kVkSubtract = 0x6D,
    kVkDecimal = 0x6E,
    kVkDivide = 0x6F,
    kVkF1 = 0x70,
    kVkF12 = 0x7B,
    kVkNumLock = 0x90,
    kVkScroll = 0x91,
    kVkOem1 = 0xBA,      // ;
    kVkOemPlus = 0xBB,   // =
    kVkOemComma = 0xBC,  // ,
    kVkOemMinus = 0xBD,  // -
    kVkOemPeriod = 0xBE, // .
    kVkOem2 = 0xBF,      // /
    kVkOem3 = 0xC0,      // `
    kVkOem4 = 0xDB,      // [
    kVkOem5 = 0xDC,      // backslash
    kVkOem6 = 0xDD,      // ]
    kVkOem7 = 0xDE,      // '
};

// Bits of a key message's lParam.
constexpr uint32_t kKeyRepeatCountMask = 0xFFFF;
constexpr int kKeyScanCodeShift = 16;
constexpr uint32_t kKeyExtendedBit = 1u << 24;
constexpr uint32_t kKeyContextBit = 1u << 29;  // Alt held
constexpr uint32_t kKeyPreviousBit = 1u << 30; // the key was down before: auto-repeat
constexpr uint32_t kKeyTransitionBit = 1u << 31;

// One input message as the window procedure receives it.
struct WindowMessage
{
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    bool operator==(const WindowMessage&) const = default;
};

// Packs a point as signed 16-bit x (low) and y (high).
inline intptr_t PackPoint(int x, int y)
{
    return static_cast<intptr_t>(static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(x))) |
                                 static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(y))) << 16);
}
inline int PointX(intptr_t lParam) { return static_cast<int16_t>(static_cast<uint16_t>(lParam & 0xFFFF)); }
inline int PointY(intptr_t lParam) { return static_cast<int16_t>(static_cast<uint16_t>((lParam >> 16) & 0xFFFF)); }
// The scan code (without the extended bit) and the extended flag of a key message.
inline unsigned KeyScanCode(intptr_t lParam) { return static_cast<unsigned>((lParam >> kKeyScanCodeShift) & 0xFF); }
inline bool KeyIsExtended(intptr_t lParam) { return (static_cast<uint32_t>(lParam) & kKeyExtendedBit) != 0; }
inline bool KeyIsRepeat(intptr_t lParam) { return (static_cast<uint32_t>(lParam) & kKeyPreviousBit) != 0; }
} // namespace qv
