// Picture input and output through FreeImage.
#include "platform/gfx/Image.h"

#include "platform/Files.h"
#include "platform/gfx/FreeImageDib.h"
#include "platform/gfx/ImageHeader.h"

#include <FreeImage.h>
#include <cstring>

namespace qv::gfx
{
namespace
{
// A 32-bit bitmap is read in place; any other is converted into a copy that `converted` owns and
// frees on return, after its rows are copied. It returns nothing when the conversion fails or the
// size is refused.
std::optional<Image> FromDib(FIBITMAP* source)
{
    // A 32-bit picture is read as it is; converting it would only copy it (big maps are
    // hundreds of megabytes).
    const bool ready = FreeImage_GetImageType(source) == FIT_BITMAP && FreeImage_GetBPP(source) == 32;
    DibPointer converted(ready ? nullptr : FreeImage_ConvertTo32Bits(source));
    FIBITMAP* pixels = ready ? source : converted.get();
    if (!pixels)
        return std::nullopt;
    int width = static_cast<int>(FreeImage_GetWidth(pixels));
    int height = static_cast<int>(FreeImage_GetHeight(pixels));
    // The size is checked before the buffer is allocated, so the buffer stays within 64 × 1024 ×
    // 1024 pixels × 4 bytes = 268,435,456 bytes.
    if (!ImageSizeAllowed(width, height) || width <= 0 || height <= 0)
        return std::nullopt;
    Image image;
    image.width = width;
    image.height = height;
    image.bgra.resize(static_cast<size_t>(width) * height * 4);
    // FreeImage rows run bottom-up.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.Row(y), FreeImage_GetScanLine(pixels, height - 1 - y),
                    static_cast<size_t>(width) * 4);
    return image;
}

// The caller owns the returned bitmap. Each row of width × 4 bytes is written bottom-first, so
// that FromDib's flip gives back the rows top-first. It returns null when allocation fails.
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

// DecodeDib writes its own refusal. A second reason is written only when FromDib fails on a bitmap
// that DecodeDib accepted.
std::optional<Image> Decode(const void* data, size_t size, std::string* error)
{
    DibPointer dib = DecodeDib(data, size, error);
    if (!dib)
        return std::nullopt;
    std::optional<Image> image = FromDib(dib.get());
    if (!image)
        RefusePicture(error, "the picture cannot be decoded");
    return image;
}
} // namespace

// x and y must lie inside the picture, because nothing checks them. The memcpy avoids alignment
// rules. The bytes B, G, R, A read as 0xAARRGGBB on a little-endian host.
uint32_t Image::Pixel(int x, int y) const
{
    uint32_t v;
    std::memcpy(&v, Row(y) + static_cast<size_t>(x) * 4, 4);
    return v;
}

// The product is taken in 64 bits. 8192 × 8192 = 67,108,864 pixels is exactly allowed. 16384 ×
// 16384 is refused by the pixel cap even though each side is within the side cap. A size of 0
// passes here, so callers check that sizes are positive themselves.
bool ImageSizeAllowed(int64_t width, int64_t height)
{
    return width >= 0 && height >= 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

std::optional<Image> DecodeImageFromMemory(const void* data, size_t size, std::string* error)
{
    return Decode(data, size, error);
}

std::optional<Image> DecodeImageFile(const std::string& path, std::string* error)
{
    std::optional<std::string> bytes = ReadWholeFile(path);
    if (!bytes)
    {
        RefusePicture(error, "the file cannot be read");
        return std::nullopt;
    }
    return Decode(bytes->data(), bytes->size(), error);
}

// The whole file is read, but only its header is checked; no pixels are decoded.
bool IsImageFile(const std::string& path)
{
    std::optional<std::string> bytes = ReadWholeFile(path);
    return bytes && ReadImageHeader(bytes->data(), bytes->size()).problem.empty();
}

std::optional<std::pair<int, int>> PeekImageSize(const void* data, size_t size)
{
    ImageHeader header = ReadImageHeader(data, size);
    if (!header.problem.empty())
        return std::nullopt;
    // A header with no problem holds a size that passed the cap, so the casts to int keep its
    // value.
    return std::make_pair(static_cast<int>(header.width), static_cast<int>(header.height));
}

std::optional<Image> RescaleImage(const Image& image, int width, int height)
{
    // This path skips DecodeDib, so the library is initialised here. Both temporary bitmaps are
    // freed by DibPointer on every return.
    EnsureFreeImage();
    if (width <= 0 || height <= 0 || !ImageSizeAllowed(width, height) || image.width <= 0 ||
        image.height <= 0)
        return std::nullopt;
    DibPointer source(ToDib(image));
    if (!source)
        return std::nullopt;
    DibPointer scaled(FreeImage_Rescale(source.get(), width, height, FILTER_BICUBIC));
    if (!scaled)
        return std::nullopt;
    return FromDib(scaled.get());
}

namespace
{
// The PNG bytes of a FreeImage picture.
std::optional<std::string> PngBytes(FIBITMAP* dib, PngCompression compression = PngCompression::Smallest)
{
    if (!dib)
        return std::nullopt;
    // The memory stream is closed on every path. The acquired bytes belong to the stream, so they
    // are copied into the string before it is closed.
    FIMEMORY* memory = FreeImage_OpenMemory();
    std::optional<std::string> result;
    const int flags = compression == PngCompression::Fastest ? PNG_Z_BEST_SPEED : PNG_DEFAULT;
    if (FreeImage_SaveToMemory(FIF_PNG, dib, memory, flags))
    {
        BYTE* bytes = nullptr;
        DWORD length = 0;
        if (FreeImage_AcquireMemory(memory, &bytes, &length))
            result = std::string(reinterpret_cast<const char*>(bytes), length);
    }
    FreeImage_CloseMemory(memory);
    return result;
}
} // namespace

std::optional<std::string> EncodeImagePng(const Image& image, PngCompression compression)
{
    EnsureFreeImage();
    if (image.width <= 0 || image.height <= 0)
        return std::nullopt;
    // The temporary DibPointer lives until the end of the full expression, so the bitmap outlives
    // PngBytes. A null from ToDib makes PngBytes return nothing.
    return PngBytes(DibPointer(ToDib(image)).get(), compression);
}

std::optional<std::string> EncodeGreyPng(int width, int height, const std::vector<uint8_t>& grey)
{
    EnsureFreeImage();
    // grey must hold exactly width × height bytes; for example, a 3 × 2 picture needs 6.
    if (width <= 0 || height <= 0 || grey.size() != static_cast<size_t>(width) * height)
        return std::nullopt;
    // An 8-bit picture comes with a grey ramp for its palette: it is written as a grey PNG.
    DibPointer dib(FreeImage_Allocate(width, height, 8));
    if (!dib)
        return std::nullopt;
    // The rows are flipped, as FreeImage stores them bottom-up.
    for (int y = 0; y < height; ++y)
        std::memcpy(FreeImage_GetScanLine(dib.get(), height - 1 - y), grey.data() + static_cast<size_t>(y) * width,
                    static_cast<size_t>(width));
    return PngBytes(dib.get());
}

bool SaveImagePng(const Image& image, const std::string& path)
{
    std::optional<std::string> png = EncodeImagePng(image);
    // The file is written only when encoding succeeded.
    return png && WriteFileAtomic(path, *png);
}
} // namespace qv::gfx
