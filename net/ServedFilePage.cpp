// A file on disk sent a piece at a time.
#include "net/ServedFilePage.h"

#include "platform/Files.h"

#include <algorithm>

namespace
{
// Each read from the disk fills this much: the server asks for a few kilobytes at a time.
constexpr size_t kReadAhead = 1u << 16;
} // namespace

std::unique_ptr<CServedFilePage> CServedFilePage::Open(const std::string& path)
{
    std::FILE* file = qv::OpenRegularFile(path);
    if (!file)
        return nullptr;
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        length = std::ftell(file);
    if (length < 0 || uint64_t(length) >= UINT32_MAX || std::fseek(file, 0, SEEK_SET) != 0)
    {
        std::fclose(file);
        return nullptr;
    }
    std::setvbuf(file, nullptr, _IOFBF, kReadAhead);
    return std::unique_ptr<CServedFilePage>(new CServedFilePage(file, uint32_t(length)));
}

CServedFilePage::~CServedFilePage()
{
    std::fclose(m_file);
}

size_t CServedFilePage::GetData(void* out, size_t size)
{
    size_t wanted = std::min<size_t>(size, m_length - m_position);
    if (wanted == 0)
        return 0;
    size_t got = std::fread(out, 1, wanted, m_file);
    m_position += uint32_t(got);
    return got;
}
