// A number of bytes as people read it ("900 KB", "35.1 MB").
#pragma once

#include <cstdint>
#include <string>

namespace qv
{
// Bytes below a kilobyte as they are, kilobytes (1024 bytes) below a megabyte in whole ones,
// megabytes with one decimal.
std::string ByteCountText(int64_t bytes);
// Every byte, in groups of three digits ("1,048,576 bytes"): where a limit is near.
std::string ExactByteCountText(int64_t bytes);
} // namespace qv
