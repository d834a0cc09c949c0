// The window list's sort: a stable bottom-up merge sort whose comparator may be a script.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Runs of length 1, 2, 4, ... are merged pairwise from the front, a whole pass of one length
// before the next; in each merge the right run's head is taken only when after (left head,
// right head) is true, so equal items keep their order, and once one run is used up the rest of
// the other follows without a call. The passes repeat with doubled run length until a pass
// merges at most one pair of runs. A comparator may count or log its calls, or answer by what
// it saw before: it sees exactly these calls in exactly this order. Whatever it answers (an
// inconsistent comparator included) the result is a permutation of the input and the number of
// calls is bounded by n log n.
template <class T, class After> void MergeSortRuns(std::vector<T>& items, After after)
{
    const size_t count = items.size();
    if (count < 2)
        return;
    std::vector<T> merged(count);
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
