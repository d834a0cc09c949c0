// The program's built-in resources (pictures made at build time), looked up by type and number.
#pragma once

#include <cstddef>

struct SResource
{
    const char* type;
    int number;
    const unsigned char* data;
    size_t size;
};

// The table, ending with an entry whose type is null.
extern const SResource kResources[];

// The resource of that type and number, or nullptr.
const SResource* FindResource(const char* type, int number);

// A cursor resource ("CURSOR"): its hot spot (two 16-bit little-endian numbers) and a PNG.
struct SCursorPicture
{
    int hotX = 0, hotY = 0;
    const unsigned char* png = nullptr;
    size_t size = 0;
};
// False when there is no such cursor.
bool FindCursorPicture(int number, SCursorPicture& out);
