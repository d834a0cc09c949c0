// The window list's sort: a stable merge sort of runs 1, 2, 4, ... long whose comparator may be
// a script.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace mergesortruns
{
// Sorts the block of width items from low (clipped at the end): its two halves first, then
// their merge.
template <class T, class After>
void SortBlock(std::vector<T>& items, std::vector<T>& merged, size_t low, size_t width, After& after)
{
    const size_t count = items.size();
    const size_t half = width / 2;
    const size_t middle = std::min(low + half, count), high = std::min(low + width, count);
    if (half > 1)
    {
        SortBlock(items, merged, low, half, after);
        if (middle < high)
            SortBlock(items, merged, middle, half, after);
    }
    if (middle >= high)
        return;
    size_t left = low, right = middle, out = low;
    while (left < middle && right < high)
        merged[out++] = after(items[left], items[right]) ? items[right++] : items[left++];
    while (left < middle)
        merged[out++] = items[left++];
    std::copy(merged.begin() + low, merged.begin() + out, items.begin() + low);
}
} // namespace mergesortruns

// The runs are those of a bottom-up merge sort: 1, 2, 4, ... long, from the front, each pair
// merged once; in each merge the right run's head is taken only when after (left head, right
// head) is true, so equal items keep their order. The merges are made block by block (both
// halves of a block, then the block) rather than a whole pass of one run length at a time:
// each merge gets the same two runs and makes the same calls, but a block's items are still
// in the processor's caches when its next merge reads them. A comparator that reads script
// objects touches kilobytes per item, so on a long list a pass of one length at a time would
// fetch every item from memory again at each length. Whatever after answers (an inconsistent
// comparator included) the result is a permutation of the input and the number of calls is
// bounded by n log n.
template <class T, class After> void MergeSortRuns(std::vector<T>& items, After after)
{
    const size_t count = items.size();
    if (count < 2)
        return;
    std::vector<T> merged(count);
    size_t width = 2;
    while (width < count)
        width *= 2;
    mergesortruns::SortBlock(items, merged, 0, width, after);
}
