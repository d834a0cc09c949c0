// Pictures from strangers: every accepted format decodes, every other format and every
// hostile header is refused with a reason before anything is decoded, and truncated files
// of the accepted formats never crash.
#include "platform/gfx/Image.h"
#include "platform/gfx/ImageHeader.h"
#include "tests/gfx/TestPictures.h"
#include "tests/support/TestSupport.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace qv::gfx;

namespace
{
Image Checkers(int width, int height)
{
    return qvtest::MakePicture(width, height,
                               [](int x, int y)
                               { return qvtest::Argb(255, (x / 8 + y / 8) % 2 ? 200 : 40, y * 11, x * 7); });
}

// A picture written by the library itself in one format (bits 8 are palette pictures).
std::string Written(FREE_IMAGE_FORMAT format, int bits, int flags, const Image& image)
{
    FIBITMAP* full = FreeImage_Allocate(image.width, image.height, 32, FI_RGBA_RED_MASK, FI_RGBA_GREEN_MASK,
                                        FI_RGBA_BLUE_MASK);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(FreeImage_GetScanLine(full, image.height - 1 - y), image.Row(y),
                    static_cast<size_t>(image.width) * 4);
    FIBITMAP* rgb = FreeImage_ConvertTo24Bits(full);
    FIBITMAP* out = bits == 32 ? full : bits == 24 ? rgb : FreeImage_ColorQuantize(rgb, FIQ_WUQUANT);
    FIMEMORY* memory = FreeImage_OpenMemory();
    std::string bytes;
    if (FreeImage_SaveToMemory(format, out, memory, flags))
    {
        BYTE* data = nullptr;
        DWORD length = 0;
        FreeImage_AcquireMemory(memory, &data, &length);
        bytes.assign(reinterpret_cast<const char*>(data), length);
    }
    FreeImage_CloseMemory(memory);
    if (out != full && out != rgb)
        FreeImage_Unload(out);
    FreeImage_Unload(rgb);
    FreeImage_Unload(full);
    return bytes;
}

struct Sample
{
    const char* name;
    FREE_IMAGE_FORMAT format;
    int bits, flags;
    bool lossless;
    bool decodes = true;
};
const Sample kSamples[] = {
    {"PNG", FIF_PNG, 32, 0, true},
    {"JPEG", FIF_JPEG, 24, 0, false},
    {"GIF", FIF_GIF, 8, 0, false},
    {"BMP", FIF_BMP, 24, 0, true},
    // The library's reader fails on the run-length BMPs its own writer makes: refused.
    {"BMP run-length", FIF_BMP, 8, BMP_SAVE_RLE, false, false},
    {"TGA palette run-length", FIF_TARGA, 8, TARGA_SAVE_RLE, false},
    {"TGA", FIF_TARGA, 32, 0, true},
    {"TGA run-length", FIF_TARGA, 24, TARGA_SAVE_RLE, false},
};

void Put16LE(std::string& s, uint32_t v)
{
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void Put32LE(std::string& s, uint32_t v)
{
    Put16LE(s, v & 0xFFFF);
    Put16LE(s, v >> 16);
}
void Put16BE(std::string& s, uint32_t v)
{
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
}
void Put32BE(std::string& s, uint32_t v)
{
    Put16BE(s, v >> 16);
    Put16BE(s, v & 0xFFFF);
}

// A GIF with its screen size and one frame of its own size, carrying a few LZW bytes.
std::string Gif(uint32_t screenWidth, uint32_t screenHeight, uint32_t frameWidth, uint32_t frameHeight)
{
    std::string gif = "GIF89a";
    Put16LE(gif, screenWidth);
    Put16LE(gif, screenHeight);
    gif += std::string("\x80\x00\x00", 3);
    gif += std::string("\x00\x00\x00\xFF\xFF\xFF", 6); // two colours
    gif += '\x2C';
    Put32LE(gif, 0);
    Put16LE(gif, frameWidth);
    Put16LE(gif, frameHeight);
    gif += std::string("\x00\x02\x02\x4C\x01\x00\x3B", 7);
    return gif;
}

std::string Png(uint32_t width, uint32_t height, size_t idatBytes)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    Put32BE(png, 13);
    png += "IHDR";
    Put32BE(png, width);
    Put32BE(png, height);
    png += std::string("\x08\x06\x00\x00\x00", 5);
    Put32BE(png, 0); // the CRC is never reached
    Put32BE(png, static_cast<uint32_t>(idatBytes));
    png += "IDAT" + std::string(idatBytes, '\x78') + "CRC!";
    Put32BE(png, 0);
    png += "IEND";
    Put32BE(png, 0xAE426082);
    return png;
}

std::string Jpeg(uint32_t width, uint32_t height, size_t scanBytes)
{
    std::string jpeg("\xFF\xD8\xFF\xE0", 4);
    Put16BE(jpeg, 16);
    jpeg += std::string("JFIF\0\x01\x01\x00\x00\x01\x00\x01\x00\x00", 14);
    jpeg += std::string("\xFF\xC0", 2);
    Put16BE(jpeg, 11);
    jpeg += '\x08';
    Put16BE(jpeg, height);
    Put16BE(jpeg, width);
    jpeg += std::string("\x01\x01\x11\x00", 4);
    jpeg += std::string("\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 10) + std::string(scanBytes, '\x55');
    return jpeg + std::string("\xFF\xD9", 2);
}

std::string Bmp(int32_t width, int32_t height, uint32_t bits, uint32_t compression, size_t dataBytes)
{
    std::string bmp = "BM";
    Put32LE(bmp, static_cast<uint32_t>(54 + dataBytes));
    Put32LE(bmp, 0);
    Put32LE(bmp, 54 + (bits <= 8 ? 4u << bits : 0u));
    Put32LE(bmp, 40);
    Put32LE(bmp, static_cast<uint32_t>(width));
    Put32LE(bmp, static_cast<uint32_t>(height));
    Put16LE(bmp, 1);
    Put16LE(bmp, bits);
    Put32LE(bmp, compression);
    bmp += std::string(20, '\0');
    if (bits <= 8)
        bmp += std::string(4u << bits, '\x40');
    return bmp + std::string(dataBytes, '\x11');
}

std::string Tga(uint32_t type, uint32_t width, uint32_t height, uint32_t depth, size_t dataBytes)
{
    std::string tga(3, '\0');
    tga[2] = static_cast<char>(type);
    tga += std::string(9, '\0');
    Put16LE(tga, width);
    Put16LE(tga, height);
    tga += static_cast<char>(depth);
    tga += '\x20';
    return tga + std::string(dataBytes, '\x7F');
}

// An input the picture fuzz target once found the library misreading.
std::string Regression(const std::string& name)
{
    return qvtest::ReadFile(qvtest::SourceDir() + "tools/fuzz/regressions/picture-" + name);
}

std::string Repeated(const std::string& part, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

// A JPEG segment: marker and payload.
std::string Segment(uint8_t marker, const std::string& payload)
{
    std::string segment{'\xFF', static_cast<char>(marker)};
    Put16BE(segment, static_cast<uint32_t>(payload.size() + 2));
    return segment + payload;
}

// A Photoshop picture: a valid header whose sections are cut off.
std::string Psd()
{
    std::string psd = "8BPS";
    Put16BE(psd, 1);
    psd += std::string(6, '\0');
    Put16BE(psd, 3);
    Put32BE(psd, 64);
    Put32BE(psd, 64);
    Put16BE(psd, 8);
    Put16BE(psd, 3);
    Put32BE(psd, 0);
    Put32BE(psd, 0);
    Put32BE(psd, 0xFFFFFFF0); // a layer section far longer than the file
    return psd + std::string(40, '\xFF');
}

// An icon directory of one 64x48 entry whose picture is cut off after 9 bytes: 31 bytes.
std::string Ico()
{
    std::string ico("\x00\x00\x01\x00\x01\x00", 6);
    ico += std::string("\x40\x30\x00\x00", 4);
    Put16LE(ico, 1);
    Put16LE(ico, 32);
    Put32LE(ico, 64 * 48 * 4 + 40);
    Put32LE(ico, 22);
    Put32LE(ico, 40);
    Put32LE(ico, 64);
    ico += '\0';
    return ico;
}
} // namespace

TEST(HostilePicture, EveryAcceptedFormatDecodesAsTheLibraryWroteIt)
{
    Image image = Checkers(37, 23);
    for (const Sample& sample : kSamples)
    {
        std::string bytes = Written(sample.format, sample.bits, sample.flags, image);
        ASSERT_FALSE(bytes.empty()) << sample.name;
        std::string error;
        std::optional<Image> back = DecodeImageFromMemory(bytes.data(), bytes.size(), &error);
        if (!sample.decodes)
        {
            EXPECT_FALSE(back) << sample.name;
            EXPECT_EQ(error, std::string("Picture refused: run-length BMP pictures are not read"));
            continue;
        }
        ASSERT_TRUE(back) << sample.name << ": " << error;
        EXPECT_EQ(back->width, 37) << sample.name;
        EXPECT_EQ(back->height, 23) << sample.name;
        if (sample.lossless)
        {
            EXPECT_EQ(back->bgra, image.bgra) << sample.name;
        }
        std::optional<std::pair<int, int>> size = PeekImageSize(bytes.data(), bytes.size());
        ASSERT_TRUE(size) << sample.name;
        EXPECT_EQ(*size, std::make_pair(37, 23)) << sample.name;
    }
}

TEST(HostilePicture, HostileFilesAreRefusedFromTheHeaderWithAReason)
{
    struct Case
    {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"a Photoshop picture", Psd(), "PSD pictures are not read, only PNG, JPEG, GIF, BMP and TGA"},
        {"an icon cut to 31 bytes", Ico(), "ICO pictures are not read, only PNG, JPEG, GIF, BMP and TGA"},
        {"text", "this is no picture at all", "not a PNG, JPEG, GIF, BMP or TGA picture"},
        {"nothing", "", "not a PNG, JPEG, GIF, BMP or TGA picture"},

        {"GIF: 1x1 screen, 65535x65535 frame", Gif(1, 1, 65535, 65535),
         "a GIF picture of 65535x65535 pixels is over the limit"},
        {"GIF: 8000x8000 in 35 bytes", Gif(8000, 8000, 8000, 8000),
         "a damaged GIF picture: 2 bytes of picture data cannot hold 8000x8000 pixels"},
        {"GIF: a 65535x65535 screen", Gif(65535, 65535, 1, 1), "over the limit"},
        {"GIF: a frame of no size", Gif(1, 1, 0, 5), "it declares a size of 0x5 pixels"},
        {"GIF: no frame", std::string("GIF89a\x01\x00\x01\x00\x00\x00\x00\x3B", 14), "it holds no picture"},

        {"PNG: 100000x100000", Png(100000, 100000, 10),
         "a PNG picture of 100000x100000 pixels is over the limit"},
        {"PNG: 2^31-1 a side", Png(0x7FFFFFFF, 0x7FFFFFFF, 10), "over the limit"},
        {"PNG: 8000x8000 in 10 bytes", Png(8000, 8000, 10), "10 bytes of picture data cannot hold 8000x8000"},
        {"PNG: header only", Png(64, 64, 0).substr(0, 33), "0 bytes of picture data cannot hold 64x64"},
        {"PNG: cut in the header", Png(64, 64, 0).substr(0, 20),
         "a damaged PNG picture: its header cannot be read"},

        {"JPEG: 65535x65535", Jpeg(65535, 65535, 10),
         "a JPEG picture of 65535x65535 pixels is over the limit"},
        {"JPEG: 8000x8000 in 60 bytes", Jpeg(8000, 8000, 10), "cannot hold 8000x8000 pixels"},
        {"JPEG: no frame header", std::string("\xFF\xD8\xFF\xD9", 4), "a damaged JPEG picture: its header"},
        {"JPEG: height 0", Jpeg(16, 0, 10), "it declares a size of 16x0 pixels"},

        {"BMP: 100000 wide", Bmp(100000, 1, 24, 0, 300000),
         "a BMP picture of 100000x1 pixels is over the limit"},
        {"BMP: lowest height", Bmp(4, INT32_MIN, 24, 0, 64), "over the limit"},
        {"BMP: negative width", Bmp(-4, 4, 24, 0, 64), "it declares a size of -4x4 pixels"},
        {"BMP: 8000x8000 in 100 bytes", Bmp(8000, 8000, 24, 0, 100), "cannot hold 8000x8000 pixels"},
        {"BMP: run-length", Bmp(8000, 8000, 8, 1, 100), "run-length BMP pictures are not read"},
        {"BMP: 7 bits a pixel", Bmp(4, 4, 7, 0, 64), "a damaged BMP picture: its header cannot be read"},
        {"BMP: JPEG inside", Bmp(4, 4, 24, 4, 64), "a damaged BMP picture: its header cannot be read"},
        {"BMP: cut header", Bmp(4, 4, 24, 0, 64).substr(0, 30),
         "a damaged BMP picture: its header cannot be read"},

        {"TGA: 65535x65535", Tga(2, 65535, 65535, 32, 100),
         "a TGA picture of 65535x65535 pixels is over the limit"},
        {"TGA: 8000x8000 in 100 bytes", Tga(2, 8000, 8000, 24, 100), "cannot hold 8000x8000 pixels"},
        {"TGA: run-length 8000x8000 in 100 bytes", Tga(10, 8000, 8000, 24, 100), "data ends early"},
        // 2x2 pixels: a run of 3 then a run of 2 goes past the end.
        {"TGA: a run past the end", Tga(10, 2, 2, 24, 0) + std::string("\x82\1\2\3\x81\1\2\3", 8),
         "a run goes past the end of the picture"},
        {"TGA: runs that end early", Tga(10, 2, 2, 24, 0) + std::string("\x82\1\2\3", 4),
         "its run-length data ends early"},
        {"TGA: a raw packet cut short", Tga(10, 2, 2, 24, 0) + std::string("\x03\1\2\3\4\5", 6),
         "its run-length data ends early"},
        {"TGA-like: 16-bit palette indices", Tga(1, 4, 4, 16, 100),
         "not a PNG, JPEG, GIF, BMP or TGA picture"},
        {"TGA: no size", Tga(2, 0, 10, 24, 100), "it declares a size of 0x10 pixels"},
        // Not TGA headers: a depth that does not fit the type, an unknown type.
        {"TGA-like: 7-bit truecolour", Tga(2, 4, 4, 7, 100), "not a PNG, JPEG, GIF, BMP or TGA picture"},
        {"TGA-like: type 4", Tga(4, 4, 4, 8, 100), "not a PNG, JPEG, GIF, BMP or TGA picture"},
    };
    for (const Case& c : cases)
    {
        std::string error;
        EXPECT_FALSE(DecodeImageFromMemory(c.bytes.data(), c.bytes.size(), &error)) << c.what;
        EXPECT_EQ(error.rfind("Picture refused: ", 0), 0u) << c.what << ": " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_FALSE(PeekImageSize(c.bytes.data(), c.bytes.size())) << c.what;
    }
    // A TIFF picture as the library writes it, whole and cut (its Photoshop writer leaks).
    std::string tiff = Written(FIF_TIFF, 24, 0, Checkers(37, 23));
    ASSERT_FALSE(tiff.empty());
    for (size_t length : {tiff.size(), tiff.size() / 2, size_t(40)})
    {
        std::string error;
        EXPECT_FALSE(DecodeImageFromMemory(tiff.data(), length, &error));
        EXPECT_EQ(error, "Picture refused: TIFF pictures are not read, only PNG, JPEG, GIF, BMP and TGA");
    }
}

TEST(HostilePicture, TruncatedFilesOfEveryAcceptedFormatNeverCrash)
{
    // Every cut of a small picture: refused, or decoded at the size its header declares.
    Image image = Checkers(21, 13);
    for (const Sample& sample : kSamples)
    {
        std::string bytes = Written(sample.format, sample.bits, sample.flags, image);
        ASSERT_FALSE(bytes.empty()) << sample.name;
        int refused = 0;
        for (size_t length = 0; length < bytes.size(); ++length)
        {
            std::string cut = bytes.substr(0, length);
            std::string error;
            std::optional<Image> back = DecodeImageFromMemory(cut.data(), cut.size(), &error);
            if (!back)
            {
                ++refused;
                EXPECT_EQ(error.rfind("Picture refused: ", 0), 0u) << sample.name << " " << length;
                continue;
            }
            EXPECT_EQ(back->width, 21) << sample.name << " cut to " << length;
            EXPECT_EQ(back->height, 13) << sample.name << " cut to " << length;
        }
        EXPECT_GT(refused, 0) << sample.name;
        if (!sample.decodes)
        {
            EXPECT_EQ(refused, int(bytes.size())) << sample.name;
        }
    }
}

TEST(HostilePicture, TgaIsRecognisedOnlyByAConsistentHeader)
{
    Image image = Checkers(5, 3);
    std::string tga = Written(FIF_TARGA, 32, 0, image);
    ASSERT_EQ(ReadImageHeader(tga.data(), tga.size()).format, ImageFormat::Tga);
    struct Change
    {
        const char* what;
        size_t at;
        char value;
    } changes[] = {
        {"colour map type 2", 1, 2},
        {"image type 12", 2, 12},
        {"a colour map without a mapped type", 1, 1},
        {"colour map bytes without a map", 5, 4},
        {"depth 12", 16, 12},
        {"interleaving bits", 17, '\x60'},
    };
    for (const Change& change : changes)
    {
        std::string bad = tga;
        bad[change.at] = change.value;
        ImageHeader header = ReadImageHeader(bad.data(), bad.size());
        EXPECT_EQ(header.format, ImageFormat::Unknown) << change.what;
        EXPECT_FALSE(DecodeImageFromMemory(bad.data(), bad.size())) << change.what;
    }
}

TEST(HostilePicture, InputsTheLibraryMisreadsAreRefusedFromTheHeader)
{
    // Each beside a well-formed picture of its format, which decodes.
    struct Case
    {
        const char* regression;
        const char* reason;
        std::string wellFormed;
        int width, height;
    } cases[] = {
        // 1x256 in two runs of 128: under a pixel of data a row.
        {"tga-runs-of-less-than-a-pixel-a-row", "its run-length data has less than a pixel for each row",
         Tga(10, 1, 256, 24, 0) + Repeated("\x80\xFF\xFF\xFF", 256), 1, 256},
        {"tga-grey-runs-of-less-than-a-pixel-a-row", "its run-length data has less than a pixel for each row",
         Tga(11, 8, 32, 8, 0) + Repeated("\x87\xD8", 32), 8, 32},
        {"tga-pixels-ending-as-a-footer", "its pixels end as a footer does", Tga(2, 4, 2, 32, 32), 4, 2},
        {"gif-lzw-code-size-12", "an LZW code size of 12, over 8", Written(FIF_GIF, 8, 0, Checkers(37, 23)), 37,
         23},
        // The damaged Exif segment behind the frame header, after a break the library reads past.
        {"jpeg-damaged-exif-after-a-stray-byte", "its segments before the first scan are broken",
         Written(FIF_JPEG, 24, 0, Checkers(37, 23)), 37, 23},
        {"jpeg-damaged-exif-after-a-stuffed-marker", "its segments before the first scan are broken",
         Written(FIF_JPEG, 24, 0, Checkers(37, 23)), 37, 23},
        {"jpeg-damaged-exif-after-a-comment-of-no-length", "its segments before the first scan are broken",
         Written(FIF_JPEG, 24, 0, Checkers(37, 23)), 37, 23},
    };
    for (const Case& c : cases)
    {
        std::string bytes = Regression(c.regression);
        ASSERT_FALSE(bytes.empty()) << c.regression;
        std::string error;
        EXPECT_FALSE(DecodeImageFromMemory(bytes.data(), bytes.size(), &error)) << c.regression;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.regression << ": " << error;
        EXPECT_FALSE(PeekImageSize(bytes.data(), bytes.size())) << c.regression;

        std::optional<Image> good = DecodeImageFromMemory(c.wellFormed.data(), c.wellFormed.size(), &error);
        ASSERT_TRUE(good) << c.regression << ": " << error;
        EXPECT_EQ(std::make_pair(good->width, good->height), std::make_pair(c.width, c.height)) << c.regression;
    }
}

TEST(HostilePicture, PartsThePictureDoesNotNeedAreNotDecoded)
{
    Image image = Checkers(37, 23);
    std::string tga = Written(FIF_TARGA, 32, 0, image);
    std::string jpeg = Written(FIF_JPEG, 24, 0, image);
    std::string exif = Segment(0xE1, std::string("Exif\0\0II*\0\x08\0\0\0\x01\0\x69\x87\x04\0\x01\0\0\0\xFF\xFF\0\0", 26));
    std::string comment = Segment(0xFE, "a comment");
    std::string icc = Segment(0xE2, std::string("ICC_PROFILE\0\x01\x01", 14) + std::string(40, '\x11'));
    // After the start of the picture (2 bytes): a damaged Exif segment, then a comment; an ICC
    // profile after the library's JFIF segment.
    const size_t jfifEnd = 4 + ((uint8_t(jpeg[4]) << 8) | uint8_t(jpeg[5]));
    std::string jpegWithMetadata =
        jpeg.substr(0, 2) + exif + comment + jpeg.substr(2, jfifEnd - 2) + icc + jpeg.substr(jfifEnd);
    using Span = ImageHeader::Span;
    struct Case
    {
        const char* what;
        std::string bytes;
        std::vector<Span> leftOut;
        std::string same; // decodes as these bytes do
    } cases[] = {
        // TGA: the library's footer after the pixels (18 + 37x23x4 bytes).
        {"a TGA and its footer", tga, {{18 + 37 * 23 * 4, tga.size() - (18 + 37 * 23 * 4)}},
         tga.substr(0, 18 + 37 * 23 * 4)},
        {"a TGA whose postage stamp has 15 bits a pixel", Regression("tga-postage-stamp-of-15-bits"),
         {{18 + 4 * 4 * 2, Regression("tga-postage-stamp-of-15-bits").size() - (18 + 4 * 4 * 2)}},
         Regression("tga-postage-stamp-of-15-bits").substr(0, 18 + 4 * 4 * 2)},
        {"a JPEG with metadata", jpegWithMetadata,
         {{2, exif.size()}, {2 + exif.size(), comment.size()}, {exif.size() + comment.size() + jfifEnd, icc.size()}},
         jpeg},
        {"a plain JPEG", jpeg, {}, jpeg},
    };
    for (const Case& c : cases)
    {
        ImageHeader header = ReadImageHeader(c.bytes.data(), c.bytes.size());
        ASSERT_EQ(header.problem, "") << c.what;
        ASSERT_EQ(header.leftOut.size(), c.leftOut.size()) << c.what;
        for (size_t i = 0; i < c.leftOut.size(); ++i)
        {
            EXPECT_EQ(header.leftOut[i].at, c.leftOut[i].at) << c.what << " " << i;
            EXPECT_EQ(header.leftOut[i].length, c.leftOut[i].length) << c.what << " " << i;
        }
        std::string error;
        std::optional<Image> back = DecodeImageFromMemory(c.bytes.data(), c.bytes.size(), &error);
        std::optional<Image> same = DecodeImageFromMemory(c.same.data(), c.same.size());
        ASSERT_TRUE(back) << c.what << ": " << error;
        ASSERT_TRUE(same) << c.what;
        EXPECT_EQ(back->bgra, same->bgra) << c.what;
    }
}

TEST(HostilePicture, FuzzRegressionsAreRefusedOrDecodedAtTheirSize)
{
    std::vector<std::filesystem::path> inputs;
    for (const auto& entry : std::filesystem::directory_iterator(qvtest::SourceDir() + "tools/fuzz/regressions"))
        if (entry.path().filename().string().rfind("picture-", 0) == 0)
            inputs.push_back(entry.path());
    ASSERT_FALSE(inputs.empty());
    for (const std::filesystem::path& input : inputs)
    {
        std::string bytes = qvtest::ReadFile(input.string());
        std::string error;
        std::optional<Image> image = DecodeImageFromMemory(bytes.data(), bytes.size(), &error);
        std::optional<std::pair<int, int>> declared = PeekImageSize(bytes.data(), bytes.size());
        if (!image)
        {
            EXPECT_EQ(error.rfind("Picture refused: ", 0), 0u) << input << ": " << error;
            continue;
        }
        ASSERT_TRUE(declared) << input;
        EXPECT_EQ(*declared, std::make_pair(image->width, image->height)) << input;
    }
}
