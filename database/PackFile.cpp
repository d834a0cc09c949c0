// The pack file callbacks: plain and packed archives behind minizip's file functions.
#include "database/PackFile.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace
{
zlib_filefunc64_def g_packFunctions{};
bool g_installed = false;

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
} // namespace

const char* PackDiskName(const char* pack)
{
    return pack && pack[0] == '+' ? pack + 1 : pack;
}

voidpf PackOpen(voidpf, const void* nameArgument, int mode)
{
    const char* name = static_cast<const char*>(nameArgument);
    if (!name)
        return nullptr;
    int packed = name[0] == '+' ? 1 : 0;
    name = PackDiskName(name);

    const char* openMode = nullptr;
    bool existing = false;
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
    {
        openMode = "rb";
        existing = true;
    }
    else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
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
    return new PackFileHandle{file, packed};
}

uLong PackRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    auto* handle = static_cast<PackFileHandle*>(stream);
    size_t got = std::fread(buffer, 1, size, handle->file);
    if (handle->packed)
        Invert(static_cast<unsigned char*>(buffer), got);
    return static_cast<uLong>(got);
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
    int result = std::fclose(handle->file);
    delete handle;
    return result;
}

int PackError(voidpf, voidpf stream)
{
    return std::ferror(static_cast<PackFileHandle*>(stream)->file);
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
