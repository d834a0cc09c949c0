// The names of the built-in dice.
#include "chat/DieType.h"

#include <cstring>

namespace
{
// Indexed by the DieType values, so this order must match the enum: index 4 is "d6" and index 6 is
// "d100".
const char* const kDieTypeNames[kDieTypeCount] = {"d20", "d12", "d10", "d8", "d6", "d4", "d100"};
}

const char* GetDieTypeName(int type)
{
    // The unsigned cast makes a negative type a huge value, so the one comparison also turns away
    // values below zero.
    if (static_cast<unsigned>(type) >= static_cast<unsigned>(kDieTypeCount))
        return "";
    return kDieTypeNames[type];
}

int GetDieTypeIndex(const char* name)
{
    if (!name)
        return DieTypeD20;
    // Plain linear search of seven names; on no match the loop falls through to the d20 fallback.
    for (int i = 0; i < kDieTypeCount; ++i)
        if (std::strcmp(kDieTypeNames[i], name) == 0)
            return i;
    return DieTypeD20;
}
