// The bytes the process allocates while a CAllocatedBytes lives: what a piece of work builds,
// whatever it frees again. Counted through the sanitizers' allocation hooks, so only in the
// sanitizer builds the tests are made in; elsewhere Counts() is false.
#pragma once

#include <atomic>
#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_TEST_ALLOCATION_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(QV_TEST_ALLOCATION_HOOKS)
#define QV_TEST_ALLOCATION_HOOKS 1
#endif

#ifdef QV_TEST_ALLOCATION_HOOKS
#include <sanitizer/allocator_interface.h>
#endif

namespace qvtest
{
class CAllocatedBytes
{
public:
    CAllocatedBytes()
    {
        Installed();
        Total() = 0;
        Counting() = true;
    }
    ~CAllocatedBytes() { Counting() = false; }
    CAllocatedBytes(const CAllocatedBytes&) = delete;
    CAllocatedBytes& operator=(const CAllocatedBytes&) = delete;

    size_t Bytes() const { return Total(); }
    static bool Counts() { return Installed(); }

private:
    static std::atomic<size_t>& Total()
    {
        static std::atomic<size_t> total{0};
        return total;
    }
    static std::atomic<bool>& Counting()
    {
        static std::atomic<bool> counting{false};
        return counting;
    }
#ifdef QV_TEST_ALLOCATION_HOOKS
    static void OnAllocate(const volatile void*, size_t size)
    {
        if (Counting())
            Total() += size;
    }
    static void OnFree(const volatile void*) {}
    // The hooks stay for the process: they cannot be taken out again.
    static bool Installed()
    {
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnAllocate, &OnFree) != 0;
        return installed;
    }
#else
    static bool Installed() { return false; }
#endif
};
} // namespace qvtest
