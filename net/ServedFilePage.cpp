// A file on disk sent a piece at a time.
#include "net/ServedFilePage.h"

#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Times match only when both seconds and nanoseconds do, so a rewrite within the same second still
// counts as a change.
bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Device and inode together name one file: a different file put under the same path shows a
// different pair.
bool SameFile(const struct stat& st, uint64_t device, uint64_t inode)
{
    return uint64_t(st.st_dev) == device && uint64_t(st.st_ino) == inode;
}
} // namespace

std::unique_ptr<CServedFilePage> CServedFilePage::Open(const std::string& path)
{
    int descriptor = qv::OpenRegularDescriptor(path);
    if (descriptor < 0)
        return nullptr;
    struct stat st
    {
    };
    // The length must stay below UINT32_MAX to fit the 32-bit length and position. A failed check
    // closes the descriptor here, since no page will own it.
    if (::fstat(descriptor, &st) != 0 || st.st_size < 0 || uint64_t(st.st_size) >= UINT32_MAX)
    {
        ::close(descriptor);
        return nullptr;
    }
    return std::unique_ptr<CServedFilePage>(new CServedFilePage(
        path, descriptor, Stamp{uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size), st.st_mtim}));
}

CServedFilePage::CServedFilePage(std::string path, int descriptor, const Stamp& stamp)
    : m_path(std::move(path)), m_descriptor(descriptor), m_stamp(stamp), m_length(uint32_t(stamp.size))
{
}

CServedFilePage::~CServedFilePage()
{
    ::close(m_descriptor);
}

void CServedFilePage::CheckStamp()
{
    struct stat st
    {
    };
    // Compares the open descriptor's length and change time with the stamp, then stats the path to
    // see that it still names the opened file. Any failing call also breaks the page.
    if (::fstat(m_descriptor, &st) != 0 || uint64_t(st.st_size) != m_stamp.size ||
        !SameTime(st.st_mtim, m_stamp.changed) || ::stat(m_path.c_str(), &st) != 0 ||
        !SameFile(st, m_stamp.device, m_stamp.inode))
        m_broken = true;
}

size_t CServedFilePage::GetData(void* out, size_t size)
{
    // Asks for no more than is left. With length 5000 and position 4096, a 4096-byte buffer asks
    // for 904.
    size_t wanted = std::min<size_t>(size, m_length - m_position);
    if (wanted == 0 || m_broken)
        return 0;
    ssize_t got;
    do
        got = ::pread(m_descriptor, out, wanted, off_t(m_position));
    while (got < 0 && errno == EINTR);
    // Zero bytes before the announced length means the file came up short.
    if (got <= 0)
    {
        m_broken = true;
        return 0;
    }
    Sent(uint64_t(got));
    // A piece read while the file changed is withheld, because Sent may just have broken the page.
    return m_broken ? 0 : size_t(got);
}

std::optional<IPageGenerator::FileRange> CServedFilePage::Unsent()
{
    return FileRange{m_descriptor, m_position, m_broken ? 0 : m_length - m_position};
}

void CServedFilePage::Sent(uint64_t count)
{
    m_position += uint32_t(std::min<uint64_t>(count, m_length - m_position));
    // Every piece that went is checked against the file as it was opened, the last one too.
    CheckStamp();
}
