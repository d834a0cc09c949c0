// FreeImage's side of decoding, shared by the picture classes: a picture's bytes, checked by
// their header first, into a FreeImage bitmap of 24 or 32 bits a pixel.
#pragma once

#include <FreeImage.h>
#include <cstddef>
#include <memory>
#include <string>

namespace qv::gfx
{
struct DibRelease
{
    void operator()(FIBITMAP* dib) const;
};
using DibPointer = std::unique_ptr<FIBITMAP, DibRelease>;

void EnsureFreeImage();
// The picture as FreeImage decodes it, kept at 24 or 32 bits a pixel (other depths are brought
// to 32); null when refused (error, when given, says why in words for the user).
DibPointer DecodeDib(const void* data, size_t size, std::string* error);
// Why a picture is refused, in the words the user reads.
void RefusePicture(std::string* error, const std::string& why);
} // namespace qv::gfx
