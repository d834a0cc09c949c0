// The file callbacks through which minizip opens every ZIP archive of the program: packs are
// stored plain or packed ("QVPAK1" followed by the archive with every byte inverted).
#pragma once

#include <cstdio>
#include <minizip/ioapi.h>

// The six bytes that open a packed pack; the archive follows them, every byte inverted.
inline constexpr char kPackMagic[] = "QVPAK1";
inline constexpr long kPackMagicLength = 6;

// The record behind one open archive file.
struct PackFileHandle
{
    FILE* file = nullptr;
    int packed = 0; // 1 when the file is in the packed form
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

// The name on disk of a pack name (without a leading '+').
const char* PackDiskName(const char* pack);
