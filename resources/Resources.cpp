// Looking up the program's built-in resources.
#include "resources/Resources.h"

#include <cstring>

const SResource* FindResource(const char* type, int number)
{
    // Linear scan up to the null-type entry; a null type matches nothing.
    for (const SResource* r = kResources; r->type; ++r)
        if (r->number == number && type && std::strcmp(r->type, type) == 0)
            return r;
    return nullptr;
}

bool FindCursorPicture(int number, SCursorPicture& out)
{
    const SResource* resource = FindResource("CURSOR", number);
    // More than four bytes are needed: the two hot spot numbers, then a PNG; bytes 0x10 0x01 give
    // 272.
    if (!resource || resource->size <= 4)
        return false;
    const unsigned char* d = resource->data;
    out.hotX = d[0] | d[1] << 8;
    out.hotY = d[2] | d[3] << 8;
    out.png = d + 4;
    out.size = resource->size - 4;
    return true;
}
