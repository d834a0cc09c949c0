// Picture input and output through FreeImage.
#include "platform/gfx/Image.h"

#include "platform/Files.h"

#include <FreeImage.h>
#include <cstring>
#include <mutex>

namespace qv::gfx
{
namespace
{
void EnsureFreeImage()
{
    static std::once_flag once;
    std::call_once(once, [] { FreeImage_Initialise(FALSE); });
}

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

struct Dib
{
    FIBITMAP* dib = nullptr;
    explicit Dib(FIBITMAP* d = nullptr) : dib(d) {}
    ~Dib()
    {
        if (dib)
            FreeImage_Unload(dib);
    }
    Dib(const Dib&) = delete;
    Dib& operator=(const Dib&) = delete;
};

std::optional<Image> FromDib(FIBITMAP* source)
{
    Dib converted(FreeImage_ConvertTo32Bits(source));
    if (!converted.dib)
        return std::nullopt;
    int width = static_cast<int>(FreeImage_GetWidth(converted.dib));
    int height = static_cast<int>(FreeImage_GetHeight(converted.dib));
    if (!ImageSizeAllowed(width, height) || width <= 0 || height <= 0)
        return std::nullopt;
    Image image;
    image.width = width;
    image.height = height;
    image.bgra.resize(static_cast<size_t>(width) * height * 4);
    // FreeImage rows run bottom-up.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.Row(y), FreeImage_GetScanLine(converted.dib, height - 1 - y),
                    static_cast<size_t>(width) * 4);
    return image;
}

FIBITMAP* ToDib(const Image& image)
{
    FIBITMAP* dib = FreeImage_Allocate(image.width, image.height, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK,
                                       FI_RGBA_BLUE_MASK);
    if (!dib)
        return nullptr;
    for (int y = 0; y < image.height; ++y)
        std::memcpy(FreeImage_GetScanLine(dib, image.height - 1 - y), image.Row(y),
                    static_cast<size_t>(image.width) * 4);
    return dib;
}

std::optional<Image> DecodeAs(FREE_IMAGE_FORMAT fif, const void* data, size_t size)
{
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(fif))
        return std::nullopt;
    // The header first: a picture over the cap is refused before its pixels are decoded.
    {
        MemoryImage header(data, size);
        if (!header.memory)
            return std::nullopt;
        Dib probe(FreeImage_LoadFromMemory(fif, header.memory, FIF_LOAD_NOPIXELS));
        if (probe.dib)
        {
            if (!ImageSizeAllowed(FreeImage_GetWidth(probe.dib), FreeImage_GetHeight(probe.dib)))
                return std::nullopt;
        }
        else if (FreeImage_FIFSupportsNoPixels(fif))
            return std::nullopt; // a header it cannot read
    }
    if (!FreeImage_FIFSupportsNoPixels(fif))
    {
        // GIF's plugin cannot read the header alone: its logical screen size is read here.
        // Other formats whose size cannot be had before decoding are not accepted.
        if (fif != FIF_GIF || size < 10)
            return std::nullopt;
        const auto* b = static_cast<const uint8_t*>(data);
        if (!ImageSizeAllowed(b[6] | (b[7] << 8), b[8] | (b[9] << 8)))
            return std::nullopt;
    }
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        MemoryImage memory(data, size);
        Dib dib(FreeImage_LoadFromMemory(fif, memory.memory, 0));
        if (dib.dib)
            return FromDib(dib.dib);
    }
    return std::nullopt;
}

FREE_IMAGE_FORMAT FormatOf(const void* data, size_t size)
{
    if (!data || size == 0 || size > 0x7FFFFFFFu)
        return FIF_UNKNOWN;
    MemoryImage memory(data, size);
    if (!memory.memory)
        return FIF_UNKNOWN;
    return FreeImage_GetFileTypeFromMemory(memory.memory, static_cast<int>(size));
}
} // namespace

uint32_t Image::Pixel(int x, int y) const
{
    uint32_t v;
    std::memcpy(&v, Row(y) + static_cast<size_t>(x) * 4, 4);
    return v;
}

bool ImageSizeAllowed(int64_t width, int64_t height)
{
    return width >= 0 && height >= 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

std::optional<Image> DecodeImageFromMemory(const void* data, size_t size)
{
    EnsureFreeImage();
    return DecodeAs(FormatOf(data, size), data, size);
}

std::optional<Image> DecodeImageFile(const std::string& path)
{
    EnsureFreeImage();
    std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes || bytes->empty())
        return std::nullopt;
    FREE_IMAGE_FORMAT fif = FormatOf(bytes->data(), bytes->size());
    if (fif == FIF_UNKNOWN)
        fif = FreeImage_GetFIFFromFilename(path.c_str());
    return DecodeAs(fif, bytes->data(), bytes->size());
}

bool IsImageFile(const std::string& path)
{
    EnsureFreeImage();
    std::optional<std::string> bytes = ReadWholeFile(path);
    return bytes && FormatOf(bytes->data(), bytes->size()) != FIF_UNKNOWN;
}

std::optional<std::pair<int, int>> PeekImageSize(const void* data, size_t size)
{
    EnsureFreeImage();
    FREE_IMAGE_FORMAT fif = FormatOf(data, size);
    if (fif == FIF_UNKNOWN || !FreeImage_FIFSupportsNoPixels(fif))
        return std::nullopt;
    MemoryImage memory(data, size);
    Dib probe(FreeImage_LoadFromMemory(fif, memory.memory, FIF_LOAD_NOPIXELS));
    if (!probe.dib)
        return std::nullopt;
    return std::make_pair(static_cast<int>(FreeImage_GetWidth(probe.dib)),
                          static_cast<int>(FreeImage_GetHeight(probe.dib)));
}

std::optional<Image> RescaleImage(const Image& image, int width, int height)
{
    EnsureFreeImage();
    if (width <= 0 || height <= 0 || !ImageSizeAllowed(width, height) || image.width <= 0 ||
        image.height <= 0)
        return std::nullopt;
    Dib source(ToDib(image));
    if (!source.dib)
        return std::nullopt;
    Dib scaled(FreeImage_Rescale(source.dib, width, height, FILTER_BICUBIC));
    if (!scaled.dib)
        return std::nullopt;
    return FromDib(scaled.dib);
}

std::optional<std::string> EncodeImagePng(const Image& image)
{
    EnsureFreeImage();
    if (image.width <= 0 || image.height <= 0)
        return std::nullopt;
    Dib dib(ToDib(image));
    if (!dib.dib)
        return std::nullopt;
    FIMEMORY* memory = FreeImage_OpenMemory();
    std::optional<std::string> result;
    if (FreeImage_SaveToMemory(FIF_PNG, dib.dib, memory, 0))
    {
        BYTE* bytes = nullptr;
        DWORD length = 0;
        if (FreeImage_AcquireMemory(memory, &bytes, &length))
            result = std::string(reinterpret_cast<const char*>(bytes), length);
    }
    FreeImage_CloseMemory(memory);
    return result;
}

bool SaveImagePng(const Image& image, const std::string& path)
{
    std::optional<std::string> png = EncodeImagePng(image);
    return png && WriteFileAtomic(path, *png);
}
} // namespace qv::gfx
