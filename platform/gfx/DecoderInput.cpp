// What the picture library reads: pieces of the picture's own bytes and of rewritten ones.
#include "platform/gfx/DecoderInput.h"

#include "platform/gfx/BmpLayout.h"
#include "platform/gfx/BmpPlainPixels.h"
#include "platform/gfx/TgaAlphaBitPixels.h"
#include "platform/gfx/TgaLayout.h"
#include "platform/gfx/TgaPlainPixels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qv::gfx
{
namespace
{
uint32_t LoadLe32(const char* p)
{
    const auto* u = reinterpret_cast<const uint8_t*>(p);
    return u[0] | (uint32_t(u[1]) << 8) | (uint32_t(u[2]) << 16) | (uint32_t(u[3]) << 24);
}

void StoreLe(char* p, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void StoreLe32(char* p, uint32_t v)
{
    StoreLe(p, v, 4);
}
} // namespace

DecoderInput::DecoderInput(const void* data, size_t size, const ImageHeader& header)
    : m_data(static_cast<const char*>(data)), m_size(size)
{
    // The header passed: a BMP's whole info header and a TGA's header are there.
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_data);
    const BmpLayout bmp = header.format == ImageFormat::Bmp ? BmpLayout::Read(bytes) : BmpLayout();
    if (bmp.RunLength())
        AddBmpRuns(bmp);
    else if (header.format == ImageFormat::Bmp && BmpInfoExtendsTheFirst(bmp.infoSize))
        AddBmp(header.leftOut);
    else if (header.format == ImageFormat::Tga)
        AddTga(header.leftOut, header.alpha);
    else
        AddOwnBytesLeavingOut(0, size, header.leftOut);
}

DecoderInput::~DecoderInput() = default;

void DecoderInput::Add(const char* data, uint64_t size)
{
    if (size == 0)
        return;
    m_pieces.push_back({m_length, data, size});
    m_length += size;
}

void DecoderInput::AddOwn(std::string bytes)
{
    m_own.push_back(std::move(bytes));
    Add(m_own.back().data(), m_own.back().size());
}

void DecoderInput::AddOwnBytesLeavingOut(uint64_t from, uint64_t to, const Spans& leftOut)
{
    for (const ImageHeader::Span& span : leftOut)
    {
        const uint64_t spanEnd = span.at + span.length;
        if (spanEnd <= from || span.at >= to)
            continue;
        if (span.at > from)
            Add(m_data + from, static_cast<size_t>(span.at - from));
        from = std::max(from, spanEnd);
    }
    if (to > from)
        Add(m_data + from, static_cast<size_t>(to - from));
}

void DecoderInput::AddBmp(const Spans& leftOut)
{
    // The file header and the first 40 bytes of the info header, saying 40; the colour masks
    // of bit-field pixels, which every such version holds after those 40 bytes; then what
    // follows the info header (the header check made sure the pixels do).
    constexpr uint64_t kInfoAt = kBmpInfoAt, kMasksAt = kInfoAt + kBmpInfoBytes;
    const bool bitFields = LoadLe32(m_data + kInfoAt + 16) == 3;
    const uint64_t cutFrom = kMasksAt + (bitFields ? 12 : 0);
    const uint64_t cutTo = kInfoAt + LoadLe32(m_data + kInfoAt);
    const uint32_t cut = static_cast<uint32_t>(cutTo - cutFrom);
    std::string head(m_data, static_cast<size_t>(kMasksAt));
    StoreLe32(head.data() + 2, LoadLe32(head.data() + 2) - std::min(cut, LoadLe32(head.data() + 2)));
    StoreLe32(head.data() + 10, LoadLe32(head.data() + 10) - cut);
    StoreLe32(head.data() + kInfoAt, kBmpInfoBytes);
    AddOwn(std::move(head));
    AddOwnBytesLeavingOut(kMasksAt, cutFrom, leftOut);
    AddOwnBytesLeavingOut(cutTo, m_size, leftOut);
}

void DecoderInput::AddBmpRuns(const BmpLayout& layout)
{
    // The file header and a 40-byte info header saying plain 8-bit indices and the palette's
    // length; the palette as it is (of 4 or 8-bit indices); the indices made from the runs, held
    // whole: an end of line may go back over pixels a row's runs gave past its end. A byte a
    // pixel, as the library's own picture of them.
    std::string pixels = BmpPlainPixels(reinterpret_cast<const uint8_t*>(m_data), m_size, layout);
    const uint64_t paletteBytes = uint64_t(layout.colours) * 4;
    const auto pixelsAt = static_cast<uint32_t>(kBmpInfoAt + kBmpInfoBytes + paletteBytes);
    std::string head(m_data, static_cast<size_t>(kBmpInfoAt + kBmpInfoBytes));
    char* info = head.data() + kBmpInfoAt;
    StoreLe32(head.data() + 2, pixelsAt + static_cast<uint32_t>(pixels.size()));
    StoreLe32(head.data() + 10, pixelsAt);
    StoreLe32(info, kBmpInfoBytes);
    StoreLe(info + 14, 8, 2);
    StoreLe32(info + 16, 0);
    StoreLe32(info + 20, static_cast<uint32_t>(pixels.size()));
    StoreLe32(info + 32, layout.colours);
    StoreLe32(info + 36, 0);
    AddOwn(std::move(head));
    Add(m_data + kBmpInfoAt + layout.infoSize, paletteBytes);
    AddOwn(std::move(pixels));
}

void DecoderInput::AddTga(const Spans& leftOut, PictureAlpha alpha)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_data);
    const TgaLayout layout = TgaLayout::Read(bytes);
    const bool map15 = m_data[1] != 0 && layout.mapEntryBits == 15;
    const bool alphaBit =
        alpha == PictureAlpha::TopBitUnlessNoneSet && TgaAlphaBitPixels::AnySet(bytes, layout);
    if (!layout.RunLength() && !map15 && !alphaBit)
    {
        AddOwnBytesLeavingOut(0, m_size, leftOut);
        return;
    }
    // The header, saying plain pixels, 16-bit entries, or 32-bit pixels of 8 alpha bits; the id
    // field and the colour map as they are.
    std::string head(m_data, 18);
    if (map15)
        head[7] = 16;
    if (layout.RunLength())
        head[2] = static_cast<char>(layout.type - 8);
    if (alphaBit)
    {
        head[16] = 32;
        head[17] = static_cast<char>((head[17] & 0xF0) | 8);
    }
    AddOwn(std::move(head));
    if (!layout.RunLength() && !alphaBit)
    {
        AddOwnBytesLeavingOut(18, m_size, leftOut);
        return;
    }
    AddOwnBytesLeavingOut(18, layout.pixelsAt, leftOut);
    if (alphaBit)
        AddMade(std::make_unique<TgaAlphaBitPixels>(bytes, layout));
    else
        AddMade(std::make_unique<TgaPlainPixels>(bytes, layout));
    AddOwn(EmptyTgaFooter());
}

void DecoderInput::AddMade(std::unique_ptr<MadeBytes> made)
{
    m_made = std::move(made);
    Add(nullptr, m_made->Size());
}

FIBITMAP* DecoderInput::Load(FREE_IMAGE_FORMAT format, int flags)
{
    FreeImageIO io{&ReadProc, nullptr, &SeekProc, &TellProc};
    m_position = 0;
    return FreeImage_LoadFromHandle(format, &io, static_cast<fi_handle>(this), flags);
}

unsigned DecoderInput::ReadProc(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    // As fread: the whole items read; a part of the last one is copied too.
    auto* self = static_cast<DecoderInput*>(handle);
    const uint64_t wanted = uint64_t(size) * count;
    if (wanted == 0 || self->m_position >= self->m_length)
        return 0;
    uint64_t left = std::min(wanted, self->m_length - self->m_position);
    const uint64_t read = left;
    auto piece = std::upper_bound(self->m_pieces.begin(), self->m_pieces.end(), self->m_position,
                                  [](uint64_t at, const Piece& p) { return at < p.at; });
    --piece;
    char* out = static_cast<char*>(buffer);
    for (uint64_t in = self->m_position - piece->at; left > 0; ++piece, in = 0)
    {
        const size_t part = static_cast<size_t>(std::min<uint64_t>(left, piece->size - in));
        if (piece->data)
            std::memcpy(out, piece->data + in, part);
        else
            self->m_made->Read(in, reinterpret_cast<uint8_t*>(out), part);
        out += part;
        left -= part;
    }
    self->m_position += read;
    return static_cast<unsigned>(read / size);
}

int DecoderInput::SeekProc(fi_handle handle, long offset, int origin)
{
    auto* self = static_cast<DecoderInput*>(handle);
    int64_t to = offset;
    if (origin == SEEK_CUR)
        to += static_cast<int64_t>(self->m_position);
    else if (origin == SEEK_END)
        to += static_cast<int64_t>(self->m_length);
    else if (origin != SEEK_SET)
        return -1;
    if (to < 0)
        return -1;
    self->m_position = static_cast<uint64_t>(to);
    return 0;
}

long DecoderInput::TellProc(fi_handle handle)
{
    return static_cast<long>(static_cast<DecoderInput*>(handle)->m_position);
}
} // namespace qv::gfx
