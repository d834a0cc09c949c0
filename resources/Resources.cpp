// Looking up the program's built-in resources.
#include "resources/Resources.h"

#include <cstring>

const SResource* FindResource(const char* type, int number)
{
    for (const SResource* r = kResources; r->type; ++r)
        if (r->number == number && type && std::strcmp(r->type, type) == 0)
            return r;
    return nullptr;
}
