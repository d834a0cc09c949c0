// Decoding through FreeImage: the header read first, then the picture at the depth it has.
#include "platform/gfx/FreeImageDib.h"

#include "platform/gfx/Image.h"
#include "platform/gfx/ImageHeader.h"

#include <mutex>

namespace qv::gfx
{
namespace
{
struct MemoryImage
{
    FIMEMORY* memory;
    explicit MemoryImage(const void* data, size_t size)
        : memory(FreeImage_OpenMemory(static_cast<BYTE*>(const_cast<void*>(data)), static_cast<DWORD>(size)))
    {
    }
    ~MemoryImage()
    {
        if (memory)
            FreeImage_CloseMemory(memory);
    }
};

FREE_IMAGE_FORMAT LibraryFormat(ImageFormat format)
{
    switch (format)
    {
    case ImageFormat::Png:
        return FIF_PNG;
    case ImageFormat::Jpeg:
        return FIF_JPEG;
    case ImageFormat::Gif:
        return FIF_GIF;
    case ImageFormat::Bmp:
        return FIF_BMP;
    case ImageFormat::Tga:
        return FIF_TARGA;
    case ImageFormat::Unknown:
        break;
    }
    return FIF_UNKNOWN;
}

// The bytes the library is given: the picture's without the spans its header left out. A span
// at the end shortens them; others are cut out of a copy.
struct DecodedBytes
{
    const void* data;
    size_t size;
    std::string copy;

    DecodedBytes(const void* bytes, size_t length, const std::vector<ImageHeader::Span>& leftOut)
        : data(bytes), size(length)
    {
        if (leftOut.empty())
            return;
        const ImageHeader::Span& last = leftOut.back();
        if (leftOut.size() == 1 && last.at + last.length == length)
        {
            size = static_cast<size_t>(last.at);
            return;
        }
        const char* from = static_cast<const char*>(bytes);
        size_t at = 0;
        for (const ImageHeader::Span& span : leftOut)
        {
            copy.append(from + at, static_cast<size_t>(span.at) - at);
            at = static_cast<size_t>(span.at + span.length);
        }
        copy.append(from + at, length - at);
        data = copy.data();
        size = copy.size();
    }
};

// The picture at 24 or 32 bits: as decoded when it has either (keeping it is no copy), else
// converted once.
DibPointer AtKeptDepth(DibPointer dib)
{
    const unsigned bits = FreeImage_GetBPP(dib.get());
    if (FreeImage_GetImageType(dib.get()) == FIT_BITMAP && (bits == 24 || bits == 32))
        return dib;
    return DibPointer(FreeImage_ConvertTo32Bits(dib.get()));
}
} // namespace

void DibRelease::operator()(FIBITMAP* dib) const
{
    if (dib)
        FreeImage_Unload(dib);
}

void EnsureFreeImage()
{
    static std::once_flag once;
    std::call_once(once, [] { FreeImage_Initialise(FALSE); });
}

void RefusePicture(std::string* error, const std::string& why)
{
    if (error)
        *error = "Picture refused: " + why;
}

DibPointer DecodeDib(const void* data, size_t size, std::string* error)
{
    EnsureFreeImage();
    if (size > 0x7FFFFFFFu)
    {
        RefusePicture(error, "the file is too large");
        return nullptr;
    }
    ImageHeader header = ReadImageHeader(data, size);
    if (!header.problem.empty())
    {
        RefusePicture(error, header.problem);
        return nullptr;
    }
    DecodedBytes bytes(data, size, header.leftOut);
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        MemoryImage memory(bytes.data, bytes.size);
        DibPointer dib(FreeImage_LoadFromMemory(LibraryFormat(header.format), memory.memory, 0));
        if (!dib)
            continue;
        dib = AtKeptDepth(std::move(dib));
        if (!dib)
            break;
        const int width = static_cast<int>(FreeImage_GetWidth(dib.get()));
        const int height = static_cast<int>(FreeImage_GetHeight(dib.get()));
        if (width > 0 && height > 0 && ImageSizeAllowed(width, height))
            return dib;
        break;
    }
    RefusePicture(error,
                  std::string("a damaged ") + ImageFormatName(header.format) + " picture: it cannot be decoded");
    return nullptr;
}
} // namespace qv::gfx
