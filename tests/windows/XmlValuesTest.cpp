// Values read out of window definitions' XML text.
#include "windows/XmlValues.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

TEST(XmlValues, ANumberListReadsAsTheCLibraryScanReadsIt)
{
    // Bounds, offsets and frame margins are written by hand in rulesets: whatever their text, the
    // numbers read are the ones sscanf with "%lld,%lld,%lld,%lld" reads.
    const char* texts[] = {
        "24,2,-4,20",
        " 1, 2,\t3,\n4",
        "1 ,2,3,4",
        "1,,3,4",
        "",
        "abc",
        "+5,-0,007,9",
        "1,2",
        "1;2,3,4",
        "99999999999999999999,1,-99999999999999999999,2",
        "1,2,3,4,5",
        "-,1",
        "0x10,2",
        "12abc,4",
        "7,",
        "1,2,3,x",
    };
    for (const char* text : texts)
    {
        long long scanned[4] = {11, 12, 13, 14};
        long long read[4] = {11, 12, 13, 14};
        std::sscanf(text, "%lld,%lld,%lld,%lld", &scanned[0], &scanned[1], &scanned[2], &scanned[3]);
        qv::xmlvalues::ReadLongList(text, read, 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(read[i], scanned[i]) << '"' << text << "\" value " << i;
        long long scannedPair[2] = {21, 22};
        long long pair[2] = {21, 22};
        std::sscanf(text, "%lld,%lld", &scannedPair[0], &scannedPair[1]);
        qv::xmlvalues::ReadLongList(text, pair, 2);
        EXPECT_EQ(pair[0], scannedPair[0]) << '"' << text << '"';
        EXPECT_EQ(pair[1], scannedPair[1]) << '"' << text << '"';
    }
}
