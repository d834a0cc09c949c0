// Die type names and their indices.
#include "chat/DieType.h"

#include <gtest/gtest.h>
#include <string>

TEST(DieType, NamesAndIndicesRoundTrip)
{
    const char* names[] = {"d20", "d12", "d10", "d8", "d6", "d4", "d100"};
    for (int i = 0; i < kDieTypeCount; ++i)
    {
        EXPECT_STREQ(GetDieTypeName(i), names[i]);
        EXPECT_EQ(GetDieTypeIndex(names[i]), i);
    }
}

TEST(DieType, UnknownValuesAndNames)
{
    EXPECT_STREQ(GetDieTypeName(7), "");
    EXPECT_STREQ(GetDieTypeName(-1), "");
    // Any other text counts as a d20: exact and case-sensitive.
    for (const char* name : {"D20", "d6 ", "d", "", "d1000"})
        EXPECT_EQ(GetDieTypeIndex(name), DieTypeD20) << '"' << name << '"';
    EXPECT_EQ(GetDieTypeIndex(nullptr), DieTypeD20);
}
