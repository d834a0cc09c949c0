// A number of bytes as people read it.
#include "platform/ByteCount.h"

#include <cinttypes>
#include <cstdio>

namespace qv
{
std::string ByteCountText(int64_t bytes)
{
    char text[48];
    // From one mebibyte up, one decimal is shown. Kilobytes round to the nearest one: 1536 bytes
    // gives (1536 + 512) / 1024 = 2 KB.
    if (bytes >= (int64_t(1) << 20))
        std::snprintf(text, sizeof text, "%.1f MB", double(bytes) / double(1 << 20));
    else if (bytes >= 1024)
        std::snprintf(text, sizeof text, "%" PRId64 " KB", (bytes + 512) / 1024);
    else
        std::snprintf(text, sizeof text, "%" PRId64 " bytes", bytes);
    return text;
}

std::string ExactByteCountText(int64_t bytes)
{
    std::string digits = std::to_string(bytes < 0 ? -bytes : bytes);
    // Commas go in from the right: 1048576 becomes 1048,576 and then 1,048,576.
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return (bytes < 0 ? "-" : "") + digits + " bytes";
}
} // namespace qv
