// The bytes the picture library is given for a picture whose header passed the checks: its own,
// less the spans the header left out, with what the library misreads in honest pictures
// given in a form it reads. Held in pieces: the picture's own bytes are not copied.
#pragma once

#include "platform/gfx/ImageHeader.h"

#include <FreeImage.h>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace qv::gfx
{
class MadeBytes;
struct BmpLayout;

class DecoderInput
{
public:
    // Besides leaving spans out: a BMP info header of a version that extends the first (as most
    // writers make now) is given as the 40 bytes it starts with, and its colour masks; a
    // run-length BMP as plain 8-bit indices; a run-length TGA as plain pixels, closed by a footer
    // of its own; 16-bit TGA pixels whose top bit is alpha as 32-bit ones; a colour map of 15-bit
    // entries as the 16-bit entries it is laid out as (the library misreads 15-bit entries and
    // ignores the top bit of 16-bit ones). A TGA's pixels are made as the library reads them.
    DecoderInput(const void* data, size_t size, const ImageHeader& header);
    ~DecoderInput();
    DecoderInput(const DecoderInput&) = delete;
    DecoderInput& operator=(const DecoderInput&) = delete;

    // The picture as the library decodes these bytes; null when it cannot.
    FIBITMAP* Load(FREE_IMAGE_FORMAT format, int flags = 0);

private:
    struct Piece
    {
        uint64_t at; // where it starts among the bytes given
        const char* data; // null for the pixels made as they are read
        uint64_t size;
    };

    void Add(const char* data, uint64_t size);
    void AddOwn(std::string bytes);
    using Spans = std::vector<ImageHeader::Span>;
    // The picture's own bytes from..to less the spans left out.
    void AddOwnBytesLeavingOut(uint64_t from, uint64_t to, const Spans& leftOut);
    void AddBmp(const Spans& leftOut);
    void AddBmpRuns(const BmpLayout& layout);
    void AddTga(const Spans& leftOut, PictureAlpha alpha);
    // The pixels made, given where the pieces say.
    void AddMade(std::unique_ptr<MadeBytes> made);

    static unsigned ReadProc(void* buffer, unsigned size, unsigned count, fi_handle handle);
    static int SeekProc(fi_handle handle, long offset, int origin);
    static long TellProc(fi_handle handle);

    const char* m_data;
    size_t m_size;
    std::vector<Piece> m_pieces;
    std::deque<std::string> m_own; // a deque: its strings stay where they are as it grows
    std::unique_ptr<MadeBytes> m_made;
    uint64_t m_length = 0, m_position = 0;
};
} // namespace qv::gfx
