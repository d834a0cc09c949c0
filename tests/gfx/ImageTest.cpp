// Picture input and output: decoding by content, the size cap read from the header, PNG.
#include "platform/gfx/Image.h"
#include "tests/gfx/TestPictures.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace qv::gfx;

namespace
{
// Each channel varies across the picture so that a swapped or dropped channel changes the bytes.
// Argb keeps only the low 8 bits, so x * 7 wraps past 255. Alpha is 255 - x, which runs from 255
// down to 219 at width 37, so the round trip also checks alpha that is not opaque.
Image Gradient(int width, int height)
{
    return qvtest::MakePicture(width, height,
                               [](int x, int y) { return qvtest::Argb(255 - x, x ^ y, y * 5, x * 7); });
}

// Writes the most significant byte first, so 13 becomes the bytes 00 00 00 0D, the order PNG uses
// for lengths, sizes and CRCs.
void PutBE32(std::string& s, uint32_t v)
{
    for (int i = 3; i >= 0; --i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A PNG that claims a size in a valid header but carries almost no data: a decoder that
// trusted the header would allocate width x height x 4 bytes.
std::string PngWithHeader(uint32_t width, uint32_t height)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr = "IHDR";
    PutBE32(ihdr, width);
    PutBE32(ihdr, height);
    // These five bytes complete the IHDR body: 4 width bytes + 4 height bytes + 5 = 13, the length
    // written just below.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    PutBE32(png, 13);
    png += ihdr;
    // The PNG CRC covers the chunk type and its data but not the length, which is why it is
    // computed over ihdr after the length has already been appended to png.
    PutBE32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(ihdr.data()), ihdr.size())));
    std::string iend = "IEND";
    // IEND has a zero-length body, so its CRC covers only its four type bytes.
    PutBE32(png, 0);
    png += iend;
    PutBE32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(iend.data()), iend.size())));
    return png;
}
} // namespace

TEST(Image, PngRoundTripKeepsEveryPixelAndAlpha)
{
    Image image = Gradient(37, 23);
    std::optional<std::string> png = EncodeImagePng(image);
    ASSERT_TRUE(png);
    std::optional<Image> back = DecodeImageFromMemory(png->data(), png->size());
    ASSERT_TRUE(back);
    ASSERT_EQ(back->width, 37);
    ASSERT_EQ(back->height, 23);
    // Every byte must survive, alpha included, so PNG encoding is expected to be lossless for this
    // 37x23 picture.
    EXPECT_EQ(back->bgra, image.bgra);
}

TEST(Image, FormatComesFromTheBytesNotTheName)
{
    qvtest::TempDir dir;
    Image image = Gradient(5, 4);
    // PNG bytes under a .jpg name; decoding must still succeed, because the format is judged from
    // the content.
    ASSERT_TRUE(SaveImagePng(image, dir / "picture.jpg"));
    std::optional<Image> back = DecodeImageFile(dir / "picture.jpg");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->bgra, image.bgra);
    EXPECT_TRUE(IsImageFile(dir / "picture.jpg"));

    qvtest::WriteFile(dir / "notes.png", "this is no picture at all");
    EXPECT_FALSE(DecodeImageFile(dir / "notes.png"));
    EXPECT_FALSE(IsImageFile(dir / "notes.png"));
    // A six-byte signature with nothing after it is refused rather than read past its end.
    EXPECT_FALSE(DecodeImageFromMemory("GIF89a", 6));
    EXPECT_FALSE(DecodeImageFromMemory(nullptr, 0));
}

TEST(Image, HostileSizesAreRefusedFromTheHeader)
{
    struct Case
    {
        uint32_t width, height;
        bool allowed;
    } cases[] = {
        {100000, 100000, false}, // 40 GB if trusted
        {kMaxImageSide + 1, 1, false},   {1, kMaxImageSide + 1, false},
        {16384, 16384, false},                           // over the total
        {0x7FFFFFFF, 0x7FFFFFFF, false}, {64, 64, true}, // a sane size passes the cap (the data is then bad)
    };
    for (const Case& c : cases)
    {
        std::string png = PngWithHeader(c.width, c.height);
        std::optional<std::pair<int, int>> size = PeekImageSize(png.data(), png.size());
        // Width is compared only when the peek returned a size. A peek may refuse a hostile
        // header, and the guard keeps the value within int range before the cast back.
        if (c.width <= 0x7FFFFFFF && size)
        {
            EXPECT_EQ(static_cast<uint32_t>(size->first), c.width);
        }
        EXPECT_EQ(ImageSizeAllowed(c.width, c.height), c.allowed) << c.width << "x" << c.height;
        // Even the allowed 64x64 case must fail to decode, because the file has no image data
        // after its header.
        EXPECT_FALSE(DecodeImageFromMemory(png.data(), png.size())) << c.width << "x" << c.height;
    }
}

TEST(Image, RescaleRefusesEmptyAndHugeSizes)
{
    Image image = Gradient(8, 8);
    // A zero or negative side is refused, as is a side one past kMaxImageSide.
    EXPECT_FALSE(RescaleImage(image, 0, 4));
    EXPECT_FALSE(RescaleImage(image, 4, -1));
    EXPECT_FALSE(RescaleImage(image, kMaxImageSide + 1, 4));
    std::optional<Image> half = RescaleImage(image, 4, 4);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->width, 4);
    EXPECT_EQ(half->height, 4);
}
