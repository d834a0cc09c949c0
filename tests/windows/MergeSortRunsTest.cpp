// The list's merge sort: stable like std::stable_sort for a consistent comparator, and for any
// comparator at all a permutation of its input after a bounded number of calls.
#include "windows/MergeSortRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
struct SItem
{
    int key;
    int id;
};
} // namespace

TEST(MergeSortRuns, StableForAConsistentComparator)
{
    std::mt19937 random(7);
    for (int size = 0; size < 70; ++size)
    {
        std::vector<SItem> items;
        for (int i = 0; i < size; ++i)
            items.push_back(SItem{int(random() % 5), i});
        std::vector<SItem> expected = items;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const SItem& a, const SItem& b) { return a.key < b.key; });
        MergeSortRuns(items, [](const SItem& a, const SItem& b) { return a.key > b.key; });
        for (int i = 0; i < size; ++i)
            EXPECT_EQ(items[i].id, expected[i].id) << "size " << size << " at " << i;
    }
}

TEST(MergeSortRuns, AnyComparatorGivesAPermutationInBoundedCalls)
{
    std::mt19937 random(11);
    // Answers at random, always yes, always no, and one that flips each call.
    for (int kind = 0; kind < 4; ++kind)
        for (int size : {1, 2, 3, 17, 64, 1000})
        {
            std::vector<int> items(size);
            for (int i = 0; i < size; ++i)
                items[i] = i;
            long calls = 0;
            bool flip = false;
            MergeSortRuns(
                items,
                [&](int, int)
                {
                    ++calls;
                    flip = !flip;
                    return kind == 0 ? (random() & 1) != 0 : kind == 1 ? true : kind == 2 ? false : flip;
                });
            std::vector<int> sorted = items;
            std::sort(sorted.begin(), sorted.end());
            for (int i = 0; i < size; ++i)
                ASSERT_EQ(sorted[i], i) << "kind " << kind << " size " << size;
            EXPECT_LE(calls, long(size) * long(std::ceil(std::log2(std::max(size, 2)))))
                << kind << " " << size;
        }
}
