// The seven built-in dice and their names ("d20" ... "d100").
#pragma once

enum DieType : int
{
    DieTypeD20 = 0,
    DieTypeD12 = 1,
    DieTypeD10 = 2,
    DieTypeD8 = 3,
    DieTypeD6 = 4,
    DieTypeD4 = 5,
    DieTypeD100 = 6,
};

constexpr int kDieTypeCount = 7;

// The name of a die type; "" for any value outside 0..6.
const char* GetDieTypeName(int type);
// The type whose name is exactly the given text (case-sensitive); 0 (a d20) for any other text.
int GetDieTypeIndex(const char* name);
