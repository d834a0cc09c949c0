// Colours in ruleset XML: hexadecimal text with an optional leading '#'.
#pragma once

#include <cstdint>

// Reads "AARRGGBB" or "RRGGBB" and returns it with red and blue swapped (0xAABBGGRR), the
// form the line operations take; six digits give alpha 0. Unreadable text gives 0.
uint32_t ParseColor(const char* text);
// The hexadecimal value as written (0xAARRGGBB or 0x00RRGGBB); 0 when unreadable.
uint32_t ParseHexColor(const char* text);
// Swaps red and blue: 0xAABBGGRR <-> 0xAARRGGBB.
uint32_t SwapRedBlue(uint32_t colour);
