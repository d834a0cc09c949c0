// Pictures kept as decoded: each depth read row by row gives the pixels the whole-picture decoder
// gives, a 24-bit picture is kept at 3 bytes a pixel, and refusals are the decoder's.
#include "platform/gfx/DecodedPicture.h"
#include "platform/gfx/Image.h"
#include "tests/gfx/TestPictures.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

using namespace qv::gfx;

namespace
{
// The picture saved by FreeImage in the format at the depth (8: grey), as file bytes.
std::string Encoded(const Image& image, FREE_IMAGE_FORMAT format, int bits)
{
    // Builds a 32-bit bitmap straight from the picture's BGRA bytes, with a pitch of width × 4 and
    // the first row taken as the top.
    FIBITMAP* full = FreeImage_ConvertFromRawBits(const_cast<BYTE*>(image.bgra.data()), image.width, image.height,
                                                  image.width * 4, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK,
                                                  FI_RGBA_BLUE_MASK, TRUE);
    // At 32 bits the same bitmap is saved; other depths save a converted copy, which must be
    // unloaded on its own, hence the check before unloading.
    FIBITMAP* dib = bits == 32 ? full : bits == 24 ? FreeImage_ConvertTo24Bits(full) : FreeImage_ConvertToGreyscale(full);
    FIMEMORY* memory = FreeImage_OpenMemory();
    std::string bytes;
    // A failed save leaves the returned bytes empty, which the test treats as a failure.
    if (FreeImage_SaveToMemory(format, dib, memory, 0))
    {
        BYTE* data = nullptr;
        DWORD size = 0;
        // The pointer refers to the memory stream's own buffer, so the bytes are copied before the
        // stream is closed.
        FreeImage_AcquireMemory(memory, &data, &size);
        bytes.assign(reinterpret_cast<const char*>(data), size);
    }
    FreeImage_CloseMemory(memory);
    if (dib != full)
        FreeImage_Unload(dib);
    FreeImage_Unload(full);
    return bytes;
}
} // namespace

TEST(DecodedPicture, EveryDepthReadsAsTheWholePictureDecoderGivesIt)
{
    // A 37 × 23 picture whose column 3 has alpha 90, so depths that keep alpha must carry it
    // through.
    const Image source = qvtest::MakePicture(
        37, 23, [](int x, int y) { return qvtest::Argb(x == 3 ? 90 : 255, x * 6, y * 11, (x ^ y) * 3); });
    struct Case
    {
        const char* what;
        FREE_IMAGE_FORMAT format;
        int bits, keptBytes;
    } cases[] = {
        {"png 32", FIF_PNG, 32, 4}, {"png 24", FIF_PNG, 24, 3}, {"png grey", FIF_PNG, 8, 4},
        {"bmp 24", FIF_BMP, 24, 3}, {"tga 32", FIF_TARGA, 32, 4},
    };
    for (const Case& c : cases)
    {
        const std::string bytes = Encoded(source, c.format, c.bits);
        ASSERT_FALSE(bytes.empty()) << c.what;
        std::optional<Image> whole = DecodeImageFromMemory(bytes.data(), bytes.size());
        std::unique_ptr<DecodedPicture> picture = DecodedPicture::Decode(bytes.data(), bytes.size());
        ASSERT_TRUE(whole && picture) << c.what;
        EXPECT_EQ(picture->BytesPerPixel(), c.keptBytes) << c.what;
        ASSERT_EQ(picture->Width(), whole->width) << c.what;
        ASSERT_EQ(picture->Height(), whole->height) << c.what;
        // ReadRow writes 4 bytes a pixel whatever depth is kept.
        std::vector<uint8_t> row(size_t(whole->width) * 4);
        for (int y = 0; y < whole->height; ++y)
        {
            // Part of a row, from a column inside it, then the whole row.
            picture->ReadRow(y, 5, whole->width - 5, row.data());
            EXPECT_TRUE(std::equal(row.begin(), row.end() - 20, whole->Row(y) + 20)) << c.what << " row " << y;
            // The full read overwrites every byte, so leftovers from the partial read cannot hide
            // a difference.
            picture->ReadRow(y, 0, whole->width, row.data());
            EXPECT_TRUE(std::equal(row.begin(), row.end(), whole->Row(y))) << c.what << " row " << y;
        }
    }
}

TEST(DecodedPicture, RefusesWhatTheWholePictureDecoderRefuses)
{
    const std::string cases[] = {std::string(), std::string("not a picture at all"),
                                 std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0')};
    for (const std::string& bytes : cases)
    {
        std::string decoderSays, pictureSays;
        EXPECT_FALSE(DecodeImageFromMemory(bytes.data(), bytes.size(), &decoderSays));
        EXPECT_EQ(DecodedPicture::Decode(bytes.data(), bytes.size(), &pictureSays), nullptr);
        // Each refusal must give exactly the decoder's message, and it must not be empty.
        EXPECT_EQ(pictureSays, decoderSays);
        EXPECT_FALSE(pictureSays.empty());
    }
}
