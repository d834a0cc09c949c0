// A file on disk handed to the file server as it is sent, a piece at a time: a large picture is
// neither held whole once for each player who fetches it nor read in one piece on the host's
// thread when a request comes.
#pragma once

#include "platform/net/HttpServerBase.h"

#include <cstdint>
#include <cstdio>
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
    // The next bytes of the file; 0 at its announced end, or earlier when it was cut meanwhile.
    size_t GetData(void* out, size_t size) override;

private:
    CServedFilePage(std::FILE* file, uint32_t length) : m_file(file), m_length(length) {}

    std::FILE* m_file;
    uint32_t m_length;
    uint32_t m_position = 0;
};
