// A file on disk handed to the file server as it is sent: the kernel sends it from the file a
// piece at a time, so that a large picture is neither held in memory once for each player who
// fetches it nor read in one piece on the host's thread when a request comes. A file that comes
// up short or changes while it is sent breaks its reply off: the reader never takes a mix of two
// files for one.
#pragma once

#include "platform/net/HttpServerBase.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

class CServedFilePage : public IPageGenerator
{
public:
    // nullptr when the path is no regular file that can be read, or is too long to be sent (its
    // length must fit the 32 bits a download counts in).
    static std::unique_ptr<CServedFilePage> Open(const std::string& path);
    ~CServedFilePage() override;
    CServedFilePage(const CServedFilePage&) = delete;
    CServedFilePage& operator=(const CServedFilePage&) = delete;

    // The file's length when it was opened: what the reply announces.
    uint32_t Length() const { return m_length; }
    size_t GetData(void* out, size_t size) override;
    std::optional<FileRange> Unsent() override;
    void Sent(uint64_t count) override;
    bool Broken() const override { return m_broken; }

private:
    // What tells that a file was written or replaced meanwhile: which file its path names, its
    // length and its last change.
    struct Stamp
    {
        uint64_t device = 0;
        uint64_t inode = 0;
        uint64_t size = 0;
        timespec changed{};
    };
    CServedFilePage(std::string path, int descriptor, const Stamp& stamp);
    // Breaks the page when the file, or what its path names, is no longer as it was opened.
    void CheckStamp();

    std::string m_path;
    int m_descriptor;
    Stamp m_stamp;
    uint32_t m_length;
    uint32_t m_position = 0;
    bool m_broken = false;
};
