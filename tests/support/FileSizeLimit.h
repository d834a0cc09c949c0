// While one lives, no file of this process grows past a size: a write beyond it fails as on a
// full disk (instead of the signal that would end the process).
#pragma once

#include <csignal>
#include <cstddef>
#include <sys/resource.h>

namespace qvtest
{
class FileSizeLimit
{
public:
    explicit FileSizeLimit(size_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_before);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_before;
        limit.rlim_cur = static_cast<rlim_t>(bytes);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_before{};
    void (*m_handler)(int) = nullptr;
};
} // namespace qvtest
