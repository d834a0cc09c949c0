// Feeds arbitrary bytes to the picture loader: it must refuse or decode, never crash, and
// a decoded picture must have the size its header declared.
#include "platform/gfx/Image.h"
#include "platform/gfx/ImageHeader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    std::optional<qv::gfx::Image> image = qv::gfx::DecodeImageFromMemory(data, size, &error);
    std::optional<std::pair<int, int>> declared = qv::gfx::PeekImageSize(data, size);
    if (image && (!declared || declared->first != image->width || declared->second != image->height))
        std::abort();
    if (!image && error.empty())
        std::abort();
    return 0;
}
