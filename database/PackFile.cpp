// The pack file callbacks: plain and packed archives behind minizip's file functions.
#include "database/PackFile.h"

#include "platform/Files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
zlib_filefunc64_def g_packFunctions{};
bool g_installed = false;

// Bytes read at a time around a place: a few entries of a ruleset, and no more than a moment's
// work for a large picture read piece by piece.
constexpr size_t kWindowSize = 64 * 1024;

unsigned char* Invert(unsigned char* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<unsigned char>(~bytes[i]);
    return bytes;
}

bool IsRegularFile(FILE* file)
{
    struct stat st
    {
    };
    return ::fstat(::fileno(file), &st) == 0 && S_ISREG(st.st_mode);
}

// Up to count bytes of the archive from position, as they are on disk; fewer only at the end of
// the file or on an error.
size_t ReadRawAt(PackFileHandle& handle, unsigned char* out, size_t count, uint64_t position)
{
    const off_t offset = static_cast<off_t>(position + (handle.packed ? kPackMagicLength : 0));
    size_t total = 0;
    while (total < count)
    {
        ssize_t got = ::pread(handle.fd, out + total, count - total, offset + static_cast<off_t>(total));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            handle.failed = got < 0;
            break;
        }
        total += static_cast<size_t>(got);
    }
    return total;
}

// The same with a packed form inverted back to plain bytes.
size_t ReadAt(PackFileHandle& handle, unsigned char* out, size_t count, uint64_t position)
{
    const size_t total = ReadRawAt(handle, out, count, position);
    if (handle.packed)
        Invert(out, total);
    return total;
}

bool FillWindow(PackFileHandle& handle, uint64_t position)
{
    handle.window.resize(static_cast<size_t>(std::min<uint64_t>(kWindowSize, handle.size - position)));
    handle.windowStart = position;
    // Kept as on disk: minizip reads a few bytes of each window, and only those are inverted.
    handle.window.resize(ReadRawAt(handle, handle.window.data(), handle.window.size(), position));
    return !handle.window.empty();
}

// Copies what the bytes starting at start hold of the place, inverted back when they are as a
// packed file holds them; the count copied (0: none).
size_t CopyFrom(const unsigned char* bytes, size_t length, uint64_t start, uint64_t position, unsigned char* out,
                uint64_t want, bool inverted = false)
{
    if (position < start || position >= start + length)
        return 0;
    size_t count = static_cast<size_t>(std::min<uint64_t>(want, start + length - position));
    std::memcpy(out, bytes + (position - start), count);
    if (inverted)
        Invert(out, count);
    return count;
}

voidpf OpenForReading(const char* name, const PackKnownBytes* known)
{
    // A folder opens for reading on Linux, and a pipe's open waits for a writer: neither is an
    // archive.
    int fd = qv::OpenRegularDescriptor(name);
    if (fd < 0)
        return nullptr;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0)
    {
        ::close(fd);
        return nullptr;
    }
    auto handle = std::make_unique<PackFileHandle>();
    handle->fd = fd;
    handle->size = static_cast<uint64_t>(st.st_size);
    unsigned char magic[kPackMagicLength];
    if (ReadAt(*handle, magic, sizeof magic, 0) == sizeof magic && std::memcmp(magic, kPackMagic, sizeof magic) == 0)
    {
        handle->packed = 1;
        handle->size -= kPackMagicLength;
    }
    if (known)
        handle->known = *known;
    return handle.release();
}
} // namespace

const char* PackDiskName(const char* pack)
{
    return pack && pack[0] == '+' ? pack + 1 : pack;
}

voidpf PackOpen(voidpf opaque, const void* nameArgument, int mode)
{
    const char* name = static_cast<const char*>(nameArgument);
    if (!name)
        return nullptr;
    int packed = name[0] == '+' ? 1 : 0;
    name = PackDiskName(name);
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
        return name[0] ? OpenForReading(name, static_cast<const PackKnownBytes*>(opaque)) : nullptr;

    const char* openMode = nullptr;
    bool existing = false;
    if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
    {
        openMode = "r+b";
        existing = true;
    }
    else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
        openMode = "wb";
    if (!openMode || !name[0])
        return nullptr;

    FILE* file = std::fopen(name, openMode);
    if (!file)
        return nullptr;
    // A folder opens for reading on Linux; it is no archive.
    if (!IsRegularFile(file))
    {
        std::fclose(file);
        return nullptr;
    }

    if (existing)
    {
        packed = 0;
        char magic[kPackMagicLength];
        size_t got = std::fread(magic, 1, sizeof magic, file);
        if (got == sizeof magic && std::memcmp(magic, kPackMagic, sizeof magic) == 0)
            packed = 1;
        else
            std::fseek(file, 0, SEEK_SET);
    }
    else if (packed && std::fwrite(kPackMagic, 1, kPackMagicLength, file) != size_t(kPackMagicLength))
    {
        std::fclose(file);
        return nullptr;
    }
    auto* handle = new PackFileHandle;
    handle->file = file;
    handle->packed = packed;
    return handle;
}

uLong PackRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto* handle = static_cast<PackFileHandle*>(stream);
    auto* out = static_cast<unsigned char*>(buffer);
    if (handle->file)
    {
        size_t got = std::fread(buffer, 1, size, handle->file);
        if (handle->packed)
            Invert(out, got);
        return static_cast<uLong>(got);
    }
    // Minizip reads a few bytes at a time here and there: from the bytes in memory when it can,
    // else from the window, which moves to the place when it does not hold it.
    uLong done = 0;
    while (done < size && handle->position < handle->size)
    {
        const uint64_t want = std::min<uint64_t>(size - done, handle->size - handle->position);
        const PackKnownBytes& known = handle->known;
        size_t count =
            CopyFrom(reinterpret_cast<const unsigned char*>(known.bytes.data()), known.bytes.size(), known.position,
                     handle->position, out + done, want);
        if (!count)
            count = CopyFrom(handle->window.data(), handle->window.size(), handle->windowStart, handle->position,
                             out + done, want, handle->packed);
        if (!count && want >= kWindowSize)
            count = ReadAt(*handle, out + done, static_cast<size_t>(want), handle->position);
        else if (!count && FillWindow(*handle, handle->position))
            continue;
        if (!count)
            break;
        handle->position += count;
        done += static_cast<uLong>(count);
    }
    return done;
}

uLong PackWrite(voidpf, voidpf stream, const void* buffer, uLong size)
{
    auto* handle = static_cast<PackFileHandle*>(stream);
    if (!handle->packed)
        return static_cast<uLong>(std::fwrite(buffer, 1, size, handle->file));
    // Inverted in pieces rather than byte by byte; all or nothing as before.
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    unsigned char piece[16384];
    for (uLong done = 0; done < size;)
    {
        size_t count = std::min<size_t>(sizeof piece, size - done);
        std::memcpy(piece, bytes + done, count);
        if (std::fwrite(Invert(piece, count), 1, count, handle->file) != count)
            return 0;
        done += count;
    }
    return size;
}

ZPOS64_T PackTell(voidpf, voidpf stream)
{
    auto* handle = static_cast<PackFileHandle*>(stream);
    if (!handle->file)
        return handle->position;
    off_t position = ::ftello(handle->file);
    if (position < 0)
        return static_cast<ZPOS64_T>(-1);
    if (handle->packed)
        position -= kPackMagicLength;
    return static_cast<ZPOS64_T>(position);
}

long PackSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto* handle = static_cast<PackFileHandle*>(stream);
    if (!handle->file)
    {
        // A place only: nothing is read until it is needed.
        switch (origin)
        {
        case ZLIB_FILEFUNC_SEEK_SET:
            handle->position = offset;
            return 0;
        case ZLIB_FILEFUNC_SEEK_CUR:
            handle->position += offset;
            return 0;
        case ZLIB_FILEFUNC_SEEK_END:
            handle->position = handle->size + offset;
            return 0;
        default:
            return -1;
        }
    }
    int whence;
    switch (origin)
    {
    case ZLIB_FILEFUNC_SEEK_SET:
        whence = SEEK_SET;
        if (handle->packed)
            offset += kPackMagicLength;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        whence = SEEK_CUR;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        whence = SEEK_END;
        break;
    default:
        return -1;
    }
    // A failed seek is reported: minizip would otherwise read from the wrong place.
    return ::fseeko(handle->file, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int PackClose(voidpf, voidpf stream)
{
    auto* handle = static_cast<PackFileHandle*>(stream);
    int result = handle->file ? std::fclose(handle->file) : ::close(handle->fd);
    delete handle;
    return result;
}

int PackError(voidpf, voidpf stream)
{
    auto* handle = static_cast<PackFileHandle*>(stream);
    return handle->file ? std::ferror(handle->file) : handle->failed ? 1 : 0;
}

void InstallPackFileCallbacks()
{
    if (g_installed)
        return;
    g_packFunctions.zopen64_file = PackOpen;
    g_packFunctions.zread_file = PackRead;
    g_packFunctions.zwrite_file = PackWrite;
    g_packFunctions.ztell64_file = PackTell;
    g_packFunctions.zseek64_file = PackSeek;
    g_packFunctions.zclose_file = PackClose;
    g_packFunctions.zerror_file = PackError;
    g_packFunctions.opaque = nullptr;
    g_installed = true;
}

zlib_filefunc64_def* PackFileFunctions()
{
    InstallPackFileCallbacks();
    return &g_packFunctions;
}

zlib_filefunc64_def PackFileFunctionsKnowing(const PackKnownBytes* known)
{
    zlib_filefunc64_def functions = *PackFileFunctions();
    functions.opaque = const_cast<PackKnownBytes*>(known);
    return functions;
}
