// Colours in ruleset XML: hexadecimal text with an optional leading '#'.
#pragma once

#include <cstdint>

// Reads "AARRGGBB" or "RRGGBB" and returns it with red and blue swapped (0xAABBGGRR), the
// form the line operations take; six digits give alpha 0. Unreadable text gives 0.
uint32_t ParseColor(const char* text);
// The hexadecimal value as written (0xAARRGGBB or 0x00RRGGBB); 0 when unreadable.
uint32_t ParseHexColor(const char* text);
// A colour a control takes (a text colour, an icon tint), 0xAARRGGBB: eight digits keep their
// alpha; fewer are RRGGBB and opaque, as a font's colour is. Unreadable text gives 0.
uint32_t ParseOpaqueColor(const char* text);
// Swaps red and blue: 0xAABBGGRR <-> 0xAARRGGBB. A caret or underline drawn in a font's
// colour (0xAARRGGBB) with a line operation (0xAABBGGRR) goes through this first.
uint32_t SwapRedBlue(uint32_t colour);
