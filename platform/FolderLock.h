// An advisory lock on a folder, held for as long as this process keeps it: the kernel lets it
// go when the process ends, however it ends (kill -9 included). It creates no file and blocks
// no reading or writing: it only tells a second program that the folder is in use.
#pragma once

#include <string>

namespace qv
{
class FolderLock
{
public:
    enum class Outcome
    {
        Taken,
        HeldElsewhere, // by another process (or another FolderLock of this one)
        NotAvailable,  // the folder cannot be opened, or its file system keeps no such locks
    };

    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock on the folder, letting go of the one held before.
    Outcome Take(const std::string& folder);
    void Release();

private:
    int m_descriptor = -1;
};
} // namespace qv
