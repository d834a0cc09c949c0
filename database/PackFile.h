// The file callbacks through which minizip opens every ZIP archive of the program: packs are
// stored plain or packed ("QVPAK1" followed by the archive with every byte inverted). An archive
// opened to read is read with positioned reads through a window of the file, and a part of it
// already in memory (its central directory) can be handed over so that it is not read again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <minizip/ioapi.h>
#include <string_view>
#include <vector>

// The six bytes that open a packed pack; the archive follows them, every byte inverted.
inline constexpr char kPackMagic[] = "QVPAK1";
inline constexpr long kPackMagicLength = 6;

// Bytes of an archive already in memory (plain, not inverted) and where they lie in it.
struct PackKnownBytes
{
    uint64_t position = 0;
    std::string_view bytes;
};

// The record behind one open archive file.
struct PackFileHandle
{
    FILE* file = nullptr; // an archive opened to write
    int packed = 0;       // 1 when the file is in the packed form
    // An archive opened to read: its descriptor, its size and the place of the next read (both
    // within the archive, the packed form's magic left out), the bytes last read around it (as on
    // disk: a packed form is inverted back as they are copied out).
    int fd = -1;
    uint64_t size = 0;
    uint64_t position = 0;
    bool failed = false;
    std::vector<unsigned char> window;
    uint64_t windowStart = 0;
    PackKnownBytes known;
};

// Minizip's callbacks. A name starting with '+' asks for the packed form when the file is
// created; the '+' is never part of the name on disk. An existing file's form is taken from
// its first six bytes alone.
voidpf PackOpen(voidpf opaque, const void* name, int mode);
uLong PackRead(voidpf opaque, voidpf stream, void* buffer, uLong size);
uLong PackWrite(voidpf opaque, voidpf stream, const void* buffer, uLong size);
ZPOS64_T PackTell(voidpf opaque, voidpf stream);
long PackSeek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin);
int PackClose(voidpf opaque, voidpf stream);
int PackError(voidpf opaque, voidpf stream);

// Fills the callback table once; later calls do nothing.
void InstallPackFileCallbacks();
// The table every archive is opened with (installed on first use if start-up has not yet).
zlib_filefunc64_def* PackFileFunctions();
// The same callbacks for reading an archive of which the known bytes are already in memory; the
// bytes must outlive the archive's handle.
zlib_filefunc64_def PackFileFunctionsKnowing(const PackKnownBytes* known);

// The name on disk of a pack name (without a leading '+').
const char* PackDiskName(const char* pack);
