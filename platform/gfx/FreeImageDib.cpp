// Decoding through FreeImage: the header read first, then the picture at the depth it has.
#include "platform/gfx/FreeImageDib.h"

#include "platform/gfx/DecoderInput.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/ImageHeader.h"

#include <mutex>

namespace qv::gfx
{
namespace
{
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

// The picture at 24 or 32 bits: as decoded when it has either (keeping it is no copy), else
// converted once. A grey of 16 bits a pixel is brought to 8 first: the library converts it to
// nothing else.
DibPointer AtKeptDepth(DibPointer dib)
{
    const unsigned bits = FreeImage_GetBPP(dib.get());
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(dib.get());
    if (type == FIT_BITMAP && (bits == 24 || bits == 32))
        return dib;
    if (type == FIT_UINT16)
    {
        dib = DibPointer(FreeImage_ConvertTo8Bits(dib.get()));
        if (!dib)
            return nullptr;
    }
    return DibPointer(FreeImage_ConvertTo32Bits(dib.get()));
}

// The library reads a 32-bit BMP's fourth bytes as alpha whatever its header says: they are
// shown opaque where the header declares no alpha, or cannot and every one is 0.
void ShowDeclaredAlpha(FIBITMAP* dib, PictureAlpha alpha)
{
    if (FreeImage_GetBPP(dib) != 32 ||
        (alpha != PictureAlpha::None && alpha != PictureAlpha::FourthBytesUnlessAllZero))
        return;
    const unsigned width = FreeImage_GetWidth(dib), height = FreeImage_GetHeight(dib);
    if (alpha == PictureAlpha::FourthBytesUnlessAllZero)
        for (unsigned y = 0; y < height; ++y)
        {
            const BYTE* row = FreeImage_GetScanLine(dib, static_cast<int>(y));
            for (unsigned x = 0; x < width; ++x)
                if (row[x * 4 + FI_RGBA_ALPHA] != 0)
                    return;
        }
    for (unsigned y = 0; y < height; ++y)
    {
        BYTE* row = FreeImage_GetScanLine(dib, static_cast<int>(y));
        for (unsigned x = 0; x < width; ++x)
            row[x * 4 + FI_RGBA_ALPHA] = 255;
    }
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
    DecoderInput input(data, size, header);
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        DibPointer dib(input.Load(LibraryFormat(header.format)));
        if (!dib)
            continue;
        dib = AtKeptDepth(std::move(dib));
        if (!dib)
            break;
        ShowDeclaredAlpha(dib.get(), header.alpha);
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
