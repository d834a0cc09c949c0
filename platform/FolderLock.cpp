// An advisory lock on a folder.
#include "platform/FolderLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace qv
{
FolderLock::~FolderLock() { Release(); }

FolderLock::Outcome FolderLock::Take(const std::string& folder)
{
    Release();
    // Not inherited by programs this one starts: the lock ends with this process.
    int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return Outcome::NotAvailable;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0)
    {
        bool held = errno == EWOULDBLOCK;
        ::close(descriptor);
        return held ? Outcome::HeldElsewhere : Outcome::NotAvailable;
    }
    m_descriptor = descriptor;
    return Outcome::Taken;
}

void FolderLock::Release()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}
} // namespace qv
