// Fuzzes the pack reader: the input is written as a pack (and as its packed form, every byte
// inverted behind the magic) and read by name, by listing and by digest; then an entry is
// written into each (replacing one, which rebuilds the pack; the packed one as a cache, which
// is moved aside when it cannot be opened) and read back.
#include "database/DataFile.h"
#include "database/DataFileSet.h"
#include "database/PackEditing.h"
#include "database/PackFile.h"
#include "tools/fuzz/FuzzQuietLog.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace
{
void WriteBytes(const std::string& path, const std::string& bytes)
{
    if (FILE* file = std::fopen(path.c_str(), "wb"))
    {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

void ReadEverything(const std::string& pack)
{
    CDataFileSet set("", pack);
    for (CDataFile* file = set.GetCurrent(); file; set.Next(), file = set.GetCurrent())
    {
        CDataFile byName;
        byName.SetPackName(pack);
        byName.LoadFromPack(file->GetEntryName());
    }
    for (const char* name : {"base.xml", "a", "campaign/db.xml"})
    {
        CDataFile file;
        file.SetPackName(pack);
        file.LoadFromPack(name);
    }
    unsigned char digest[20];
    ComputePackDigest(pack, digest);
}

void WriteAndReadBack(const std::string& pack)
{
    CDataFile written;
    written.SetContents("written", 7);
    if (written.WriteIntoPack("a", pack) != 1)
        return;
    CDataFile back;
    back.SetPackName(pack);
    if (!back.LoadFromPack("a") || back.View() != "written")
        __builtin_trap(); // a write that reports success must read back
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qvfuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string plain = "/tmp/qv-fuzz-pack-" + std::to_string(::getpid()) + ".pak";
    static const std::string packed = "/tmp/qv-fuzz-packed-" + std::to_string(::getpid()) + ".pak";
    std::string bytes(reinterpret_cast<const char*>(data), size);
    WriteBytes(plain, bytes);
    ReadEverything(plain);
    std::string inverted(kPackMagic, kPackMagicLength);
    for (char c : bytes)
        inverted += char(~c);
    WriteBytes(packed, inverted);
    ReadEverything(packed);
    WriteAndReadBack(plain);
    WriteAndReadBack("+" + packed);
    for (const std::string& path : {plain, packed, packed + ".damaged", plain + ".tmp", packed + ".tmp"})
        ::unlink(path.c_str());
    return 0;
}
