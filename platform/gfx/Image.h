// Pictures in memory and their input and output through FreeImage: decoding by content
// with the header checked first, conversion to 32 bits, rescaling, PNG.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::gfx
{
// Pictures arrive from other users: larger ones are refused before they are decoded.
constexpr int kMaxImageSide = 16384;
constexpr int64_t kMaxImagePixels = 64ll * 1024 * 1024;

// A 32-bit picture: blue, green, red, alpha per pixel, rows top first.
struct Image
{
    int width = 0, height = 0;
    std::vector<uint8_t> bgra;

    uint8_t* Row(int y) { return bgra.data() + static_cast<size_t>(y) * width * 4; }
    const uint8_t* Row(int y) const { return bgra.data() + static_cast<size_t>(y) * width * 4; }
    // 0xAARRGGBB of one pixel.
    uint32_t Pixel(int x, int y) const;
};

// True when a picture of this size may be decoded.
bool ImageSizeAllowed(int64_t width, int64_t height);

// Decodes a PNG, JPEG, GIF, BMP or TGA picture, the format recognised from its bytes
// (never from a name). Every other format is refused, and so is a picture whose header
// declares a size over the cap (for GIF any frame's) or more pixels than its bytes can
// hold; the header is read before anything is decoded. On refusal error (when given) says
// why, in words for the user.
std::optional<Image> DecodeImageFromMemory(const void* data, size_t size, std::string* error = nullptr);
std::optional<Image> DecodeImageFile(const std::string& path, std::string* error = nullptr);
// True when the file's contents are a picture that passes the header checks.
bool IsImageFile(const std::string& path);
// The size from a picture's header without decoding its pixels; nothing when refused.
std::optional<std::pair<int, int>> PeekImageSize(const void* data, size_t size);

// Resamples with the bicubic filter; nothing for sizes of 0 or over the cap.
std::optional<Image> RescaleImage(const Image& image, int width, int height);
// Writes a PNG with alpha (through a temporary file); false on failure.
bool SaveImagePng(const Image& image, const std::string& path);
// How hard the PNG compressor works: the smallest file, or the fastest write (a screenshot,
// taken at a key press during play).
enum class PngCompression
{
    Smallest,
    Fastest,
};
// The PNG bytes of a picture.
std::optional<std::string> EncodeImagePng(const Image& image, PngCompression compression = PngCompression::Smallest);
// The PNG bytes of a grey picture of one byte per pixel, rows top first. Safe to call from
// any thread: it touches nothing but its arguments.
std::optional<std::string> EncodeGreyPng(int width, int height, const std::vector<uint8_t>& grey);
} // namespace qv::gfx
