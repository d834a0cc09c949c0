// The list's merge sort: stable like std::stable_sort for a consistent comparator, for any
// comparator at all a permutation of its input after a bounded number of calls, and the merges
// of a sort by run length made block by block.
#include "windows/MergeSortRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace
{
struct SItem
{
    int key;
    int id;
};

// The merges of the sort one run length at a time: runs of 1, 2, 4, ... merged pairwise from the
// front, a whole pass of each length before the next.
template <class After> void SortByPasses(std::vector<int>& items, After after)
{
    const size_t count = items.size();
    std::vector<int> merged(count);
    for (size_t width = 1; width < count; width *= 2)
    {
        for (size_t low = 0; low < count; low += 2 * width)
        {
            const size_t middle = std::min(low + width, count), high = std::min(low + 2 * width, count);
            size_t left = low, right = middle, out = low;
            while (left < middle && right < high)
                merged[out++] = after(items[left], items[right]) ? items[right++] : items[left++];
            while (left < middle)
                merged[out++] = items[left++];
            while (right < high)
                merged[out++] = items[right++];
        }
        items.swap(merged);
    }
}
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

TEST(MergeSortRuns, MakesTheMergesOfASortByPassesBlockByBlock)
{
    for (int size = 0; size < 70; ++size)
    {
        // An answer that depends on the pair alone, consistent or not.
        const auto answer = [](int a, int b) { return ((a * 7 + b * 13) % 5) < 2; };
        std::vector<std::pair<int, int>> calls, expectedCalls;
        std::vector<int> items(size), expected(size);
        for (int i = 0; i < size; ++i)
            items[i] = expected[i] = i;
        MergeSortRuns(items,
                      [&](int a, int b)
                      {
                          calls.emplace_back(a, b);
                          return answer(a, b);
                      });
        SortByPasses(expected,
                     [&](int a, int b)
                     {
                         expectedCalls.emplace_back(a, b);
                         return answer(a, b);
                     });
        EXPECT_EQ(items, expected) << "size " << size;
        // The same calls...
        std::vector<std::pair<int, int>> sortedCalls = calls;
        std::sort(sortedCalls.begin(), sortedCalls.end());
        std::sort(expectedCalls.begin(), expectedCalls.end());
        EXPECT_EQ(sortedCalls, expectedCalls) << "size " << size;
        // ...but the first half of a block is sorted before its second half is read, at every
        // block size: a call that reads items of the second half is never followed by one that
        // reads the first half alone.
        for (int block = 2; block < size; block *= 2)
            for (int low = 0; low + block / 2 < size; low += block)
            {
                const int middle = low + block / 2, high = std::min(low + block, size);
                const auto inFirst = [&](int item) { return item >= low && item < middle; };
                const auto inSecond = [&](int item) { return item >= middle && item < high; };
                bool secondRead = false, firstAfter = false;
                for (const auto& [a, b] : calls)
                {
                    firstAfter = firstAfter || (secondRead && inFirst(a) && inFirst(b));
                    secondRead = secondRead || inSecond(a) || inSecond(b);
                }
                EXPECT_FALSE(firstAfter) << "size " << size << " block " << low << "+" << block;
            }
    }
}
