// Packs: the plain and packed forms against real ZIP tools, entry replacement and removal,
// the package digest, and archives that lie.
#include "database/DataFile.h"
#include "database/DataFileLookup.h"
#include "database/DataFileSet.h"
#include "database/PackEditing.h"
#include "database/PackFile.h"
#include "database/PackReader.h"
#include "tests/database/PackTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using packtest::Quote;

namespace
{
// The script exits with status 0 only when Python's zipfile test of every entry's data finds no
// bad entry, and it prints the name of the first bad entry otherwise, so that name shows up in the
// failure message.
const char* const kTestZip = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    bad = z.testzip()
print(bad)
sys.exit(0 if bad is None else 1)
)";

// Per entry: name, date, CRC, method, stored size and the SHA-1 of the stored bytes.
const char* const kDumpEntries = R"(import sys, zipfile, struct, hashlib
data = open(sys.argv[1], 'rb').read()
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        o = i.header_offset
        n, e = struct.unpack('<HH', data[o + 26:o + 30])
        raw = data[o + 30 + n + e:o + 30 + n + e + i.compress_size]
        print(i.filename, i.date_time, i.CRC, i.compress_type, i.compress_size, hashlib.sha1(raw).hexdigest())
)";

// Arguments: the archive, then name, data, 's' (stored) or 'd' (deflated) for each entry.
const char* const kMakeZip = R"(import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    a = sys.argv[2:]
    for i in range(0, len(a), 3):
        z.writestr(zipfile.ZipInfo(a[i], (2020, 1, 2, 3, 4, 6)), a[i + 1].encode('latin-1'),
                   zipfile.ZIP_STORED if a[i + 2] == 's' else zipfile.ZIP_DEFLATED)
)";

// Each test gets its own temporary folder, and the helpers run the external `unzip`, `zip` and
// Python tools against packs written there, so the expected results come from independent ZIP
// readers rather than only from the pack code itself.
class Pack : public ::testing::Test
{
protected:
    // The result is whatever `WriteIntoPack` returns; the tests treat 1 as written and 0 as
    // refused or failed. A pack name starting with '+' asks for the packed form when the pack has
    // to be created.
    int Write(const std::string& pack, const std::string& entry, const std::string& data)
    {
        CDataFile file;
        file.SetContents(data.data(), uint32_t(data.size()));
        return file.WriteIntoPack(entry, pack);
    }

    // The entry's contents, or "<none>".
    std::string Read(const std::string& pack, const std::string& entry)
    {
        auto file = OpenPackEntry(entry, pack);
        return file ? std::string(file->View()) : std::string("<none>");
    }

    // `unzip -t` checks every entry's CRC. Its output is attached to the failed expectation, so a
    // broken pack reports what `unzip` disliked.
    bool UnzipAccepts(const std::string& zip)
    {
        std::string out;
        int status = qvtest::RunCommand("unzip -t " + Quote(zip), &out);
        EXPECT_EQ(status, 0) << out;
        return status == 0;
    }

    bool PythonAccepts(const std::string& zip)
    {
        std::string out;
        int status = packtest::RunPython(dir, kTestZip, {zip}, &out);
        EXPECT_EQ(status, 0) << out;
        return status == 0;
    }

    // Maps each entry name to its whole dump line. Two packs whose lines for a name are equal hold
    // that entry with the same date, CRC, method, stored size and stored bytes, which shows it was
    // copied rather than recompressed.
    std::map<std::string, std::string> DumpEntries(const std::string& zip)
    {
        std::string out;
        EXPECT_EQ(packtest::RunPython(dir, kDumpEntries, {zip}, &out), 0) << out;
        std::map<std::string, std::string> entries;
        size_t pos = 0;
        while (pos < out.size())
        {
            size_t end = out.find('\n', pos);
            std::string line = out.substr(pos, end - pos);
            // The key is the text up to the first space, which is the file name in the script's
            // output.
            entries[line.substr(0, line.find(' '))] = line;
            // A last line without a trailing newline still counts: `find` returns npos, `substr`
            // takes the rest, and the loop ends.
            pos = end == std::string::npos ? out.size() : end + 1;
        }
        return entries;
    }

    // Arguments go to the script as flat triples; for example {"a.txt", data, "d"} makes one
    // deflated entry named a.txt, dated as the script fixes it.
    void MakeZip(const std::string& zip, const std::vector<std::string>& triples)
    {
        std::vector<std::string> args{zip};
        args.insert(args.end(), triples.begin(), triples.end());
        std::string out;
        ASSERT_EQ(packtest::RunPython(dir, kMakeZip, args, &out), 0) << out;
    }

    // `ComputePackDigest` fills 20 bytes, the size of a SHA-1 digest, and the helper returns them
    // as 40 hexadecimal characters.
    std::string Digest(const std::string& pack)
    {
        unsigned char digest[20];
        ComputePackDigest(pack, digest);
        return packtest::Hex(digest, sizeof digest);
    }

    qvtest::ScopedDataFolder data;
    qvtest::TempDir dir;
};
} // namespace

// The form is decided at open: only the six bytes "QVPAK1" mark a packed file. A shorter file, a
// five-byte prefix or another sixth character all open as plain.
TEST(PackFile, FormIsTakenFromTheFirstSixBytesAlone)
{
    qvtest::TempDir dir;
    zlib_filefunc64_def* io = PackFileFunctions();
    struct Case
    {
        std::string bytes;
        int packed;
    };
    // Each case pairs file bytes with the expected `packed` flag. For example "QVPAK" has five
    // bytes and is plain, and "QVPAK2xx" differs in the sixth byte and is plain too.
    const Case cases[] = {{"", 0},       {"PK\x03", 0},     {"QVPAK", 0},
                          {"QVPAK1", 1}, {"QVPAK1\xAF", 1}, {"QVPAK2xx", 0}};
    for (const Case& c : cases)
    {
        qvtest::WriteFile(dir / "f.pak", c.bytes);
        // The '+' only matters when a file is created.
        for (const std::string& name : {dir / "f.pak", "+" + dir / "f.pak"})
        {
            // The stream comes from the zlib file-function table, the same way minizip would open
            // it, so the test checks the layer minizip actually reads through.
            voidpf stream = io->zopen64_file(io->opaque, name.c_str(),
                                             ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
            ASSERT_NE(stream, nullptr) << c.bytes;
            EXPECT_EQ(static_cast<PackFileHandle*>(stream)->packed, c.packed) << c.bytes;
            // Right after open, the position is 0 in both forms, so for a packed file the six
            // magic bytes are hidden from the reader.
            EXPECT_EQ(io->ztell64_file(io->opaque, stream), 0u) << c.bytes;
            // Only "QVPAK1\xAF" has seven bytes, that is, one byte of data after the magic.
            if (c.bytes.size() == 7)
            {
                unsigned char byte = 0;
                EXPECT_EQ(io->zread_file(io->opaque, stream, &byte, 1), 1u);
                // Packed data is stored complemented: ~0xAF is 0x50.
                EXPECT_EQ(byte, 0x50); // 'P' inverted
            }
            EXPECT_EQ(io->zclose_file(io->opaque, stream), 0);
        }
    }
    // Neither a folder nor a missing file opens.
    EXPECT_EQ(io->zopen64_file(io->opaque, dir.Path().c_str(),
                               ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING),
              nullptr);
    EXPECT_EQ(io->zopen64_file(io->opaque, (dir / "none").c_str(),
                               ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING),
              nullptr);
    // Nor a named pipe, and its open does not wait for a writer that never comes: generous, a
    // writer lets a waiting open go and fails the case.
    const std::string pipe = dir / "pipe.pak";
    // A FIFO makes an open that could block forever if the open waited for a writer.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // The open runs on its own thread so that a blocking open shows up as a timeout instead of
    // hanging the whole test.
    auto opened =
        std::async(std::launch::async,
                   [&]
                   {
                       return io->zopen64_file(io->opaque, pipe.c_str(),
                                               ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
                   });
    // Whether the open returned by itself is recorded before any writer is attached. Otherwise a
    // writer opened below, which can release a blocked open, would make a hanging open look like a
    // pass.
    const bool returned = opened.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // This keeps opening and closing a non-blocking writer until the thread finishes, so the
    // future can always be joined. If the open already returned, the loop does nothing.
    while (opened.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
        if (int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0)
            ::close(writer);
    EXPECT_TRUE(returned);
    // Even after the open has been released, a FIFO must not yield a stream.
    EXPECT_EQ(opened.get(), nullptr);
}

TEST_F(Pack, PlainPackPassesUnzipAndPythonAfterAddingReplacingAndRemoving)
{
    const std::string pack = dir / "rules.pak";
    std::string binary;
    // 70000 bytes made of values 0 to 250 in a repeating pattern, so the entry is binary and not a
    // single repeated byte.
    for (int i = 0; i < 70000; ++i)
        binary += char(i * 7919 % 251);
    ASSERT_EQ(Write(pack, "base.xml", "<root/>"), 1);
    ASSERT_EQ(Write(pack, "images/map.png", binary), 1);
    ASSERT_EQ(Write(pack, "empty.txt", ""), 1);
    // A backslash in the entry name is stored as '/', as the listing below shows.
    ASSERT_EQ(Write(pack, "scripts\\main.lua", "print(1)"), 1);
    // Writing an existing name replaces that entry.
    ASSERT_EQ(Write(pack, "base.xml", "<root version=\"2\"/>"), 1);
    // Removal matches names without regard to case. It returns 0 when entries remain; the
    // RemovingEntries test shows 1 when the last entry goes and -1 when there is nothing to
    // remove.
    ASSERT_EQ(RemovePackEntry(pack, "EMPTY.TXT"), 0);

    EXPECT_EQ(qvtest::ReadFile(pack).substr(0, 2), "PK");
    EXPECT_TRUE(UnzipAccepts(pack));
    EXPECT_TRUE(PythonAccepts(pack));
    EXPECT_EQ(Read(pack, "base.xml"), "<root version=\"2\"/>");
    EXPECT_EQ(Read(pack, "images/map.png"), binary);
    EXPECT_EQ(Read(pack, "scripts/main.lua"), "print(1)");
    EXPECT_EQ(Read(pack, "empty.txt"), "<none>");
    std::string out;
    ASSERT_EQ(qvtest::RunCommand("unzip -Z1 " + Quote(pack), &out), 0);
    // The replaced base.xml is listed last: the rebuilt pack keeps the other entries in their
    // order and appends the new data. empty.txt is gone.
    EXPECT_EQ(out, "images/map.png\nscripts/main.lua\nbase.xml\n");
    // The rebuild goes through a ".tmp" file next to the pack, and that file must not be left
    // behind.
    EXPECT_FALSE(qv::FileExists(pack + ".tmp"));
}

TEST_F(Pack, PackedPackIsTheComplementOfAValidZip)
{
    const std::string pack = dir / "cache/host/campaign.dat";
    // The '+' only picks the packed form and creates the folders; it never becomes part of the
    // file name, as the check below shows.
    ASSERT_EQ(Write("+" + pack, "campaign/db.xml", "<root/>"), 1);
    ASSERT_EQ(Write("+" + pack, "ruleset/base.xml", std::string(5000, 'r')), 1);
    // Replacing rebuilds the pack, which stays packed.
    ASSERT_EQ(Write("+" + pack, "campaign/db.xml", "<root changed=\"1\"/>"), 1);
    EXPECT_FALSE(qv::FileExists(dir / "cache/host/+campaign.dat"));

    std::string bytes = qvtest::ReadFile(pack);
    ASSERT_EQ(bytes.substr(0, 6), "QVPAK1");
    // Dropping the magic and complementing every byte must give an ordinary ZIP that both `unzip`
    // and Python accept.
    qvtest::WriteFile(dir / "plain.zip", packtest::Inverted(bytes.substr(6)));
    EXPECT_TRUE(UnzipAccepts(dir / "plain.zip"));
    EXPECT_TRUE(PythonAccepts(dir / "plain.zip"));
    std::string out;
    ASSERT_EQ(qvtest::RunCommand("unzip -p " + Quote(dir / "plain.zip") + " campaign/db.xml", &out), 0);
    EXPECT_EQ(out, "<root changed=\"1\"/>");

    // Read back by either name: the form comes from the magic.
    EXPECT_EQ(Read(pack, "campaign/db.xml"), "<root changed=\"1\"/>");
    // Naming with or without '+' reads the same pack: the magic, not the name, decides how the
    // bytes are read.
    EXPECT_EQ(Read("+" + pack, "ruleset/base.xml"), std::string(5000, 'r'));
    // Adding to an existing packed pack named without '+' keeps it packed.
    ASSERT_EQ(Write(pack, "extra.txt", "x"), 1);
    // An existing packed pack stays packed even when it is named without '+'.
    EXPECT_EQ(qvtest::ReadFile(pack).substr(0, 6), "QVPAK1");
    EXPECT_EQ(Read(pack, "extra.txt"), "x");
}

TEST_F(Pack, ReadsAZipMadeByTheZipProgramWithoutRegardToCaseOrSeparator)
{
    qvtest::WriteFile(dir / "src/images/token.png", "png bytes");
    qvtest::WriteFile(dir / "src/base.xml", std::string(3000, 'b'));
    qvtest::WriteFile(dir / "src/images/sub/deep.txt", "deep");
    std::string out;
    // `zip -r` also stores folder entries such as "images/" and "images/sub/", which the set below
    // must skip.
    ASSERT_EQ(qvtest::RunCommand("cd " + Quote(dir / "src") + " && zip -r -q ../made.zip .", &out), 0) << out;
    const std::string pack = dir / "made.zip";

    // Lookup ignores case and treats '\\' and '/' as the same.
    EXPECT_EQ(Read(pack, "IMAGES\\Token.PNG"), "png bytes");
    EXPECT_EQ(Read(pack, "base.xml"), std::string(3000, 'b'));
    auto file = OpenPackEntry("Images\\Sub\\DEEP.txt", pack);
    ASSERT_TRUE(file);
    // The loaded file keeps the name it was asked for, not the name stored in the archive.
    EXPECT_EQ(file->GetEntryName(), "Images\\Sub\\DEEP.txt"); // the name as asked for
    // The contents end with a NUL one past their length, so callers can treat them as a C string.
    EXPECT_EQ(file->GetContents()[file->GetLength()], '\0');
    EXPECT_EQ(PackHasEntry("images\\token.png", pack), 1);
    // Names are compared whole: "images/token" is not a match for "images/token.png".
    EXPECT_EQ(PackHasEntry("images/token", pack), 0);

    // Folder entries have no contents and are not listed.
    CDataFileSet set("images/", pack);
    std::vector<std::string> names;
    for (CDataFile* f = set.GetCurrent(); f; set.Next(), f = set.GetCurrent())
        names.push_back(f->GetEntryName());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"images/sub/deep.txt", "images/token.png"}));
}

// Entry information comes from the central directory read at opening, not from the file: it must
// be what minizip itself reads there, extra fields and comments included, plain and packed.
TEST_F(Pack, EntryInformationFromTheDirectoryInMemoryIsMinizipsOwn)
{
    // The archive varies each entry's method, date, extra field, comment and name length (one name
    // is over 300 characters), so every field of the directory-in-memory copy is exercised.
    const std::string made = dir / "made.zip";
    std::string out;
    // Entry i carries an extra field of i+1 groups and the comment "comment i" repeated i times,
    // so entry 0 has an empty comment. The entry named "empty" uses method 0, that is, stored.
    ASSERT_EQ(qvtest::RunCommand("python3 -c " + Quote(R"(
import struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for i, (name, method) in enumerate([("base.xml", zipfile.ZIP_DEFLATED), ("images\\a.png", zipfile.ZIP_STORED),
                                        ("notes/" + "n" * 300 + ".txt", zipfile.ZIP_DEFLATED), ("empty", 0)]):
        info = zipfile.ZipInfo(name, date_time=(2001 + i, 2, 3, 4, 5, 6))
        info.compress_type = method
        info.comment = b"comment %d" % i * i
        info.extra = struct.pack("<HH", 0xCAFE, 3 * i) + b"xyz" * i
        info.external_attr = 0o644 << 16
        z.writestr(info, ("contents %d " % i) * 50 * i)
)") + " " + Quote(made), &out), 0) << out;
    CDataFile whole;
    ASSERT_TRUE(whole.LoadPlainFile(made));
    // This builds the packed form by hand, as the magic followed by the complement of each byte of
    // the plain archive.
    std::string packed = "QVPAK1";
    for (uint32_t i = 0; i < whole.GetLength(); ++i)
        packed += char(~whole.GetContents()[i]);
    qvtest::WriteFile(dir / "packed.pak", packed);
    // The same checks run on the plain archive and on its packed copy.
    for (const std::string& pack : {made, dir / "packed.pak"})
    {
        CPackReader reader(pack);
        int entries = 0;
        // `entries` is incremented only after GoToNext, so it counts the entries that were
        // visited.
        for (bool more = reader.GoToFirst(); more; more = reader.GoToNext(), ++entries)
        {
            CPackReader::EntryInfo info, plain;
            // The second argument chooses whether the comment is read: with true every field is
            // filled, and with false the comment stays empty.
            ASSERT_TRUE(reader.CurrentInfo(info, true));
            ASSERT_TRUE(reader.CurrentInfo(plain, false));
            // minizip's own call on the same handle gives the reference values for the entry the
            // reader is currently on.
            unz_file_info64 raw{};
            // The 1024-byte buffers hold the longest name here, which is just over 300 characters.
            // Each string is then cut to the size that minizip reports.
            std::string name(1024, '\0'), extra(1024, '\0'), comment(1024, '\0');
            ASSERT_EQ(unzGetCurrentFileInfo64(reader.Handle(), &raw, name.data(), uLong(name.size()), extra.data(),
                                              uLong(extra.size()), comment.data(), uLong(comment.size())),
                      UNZ_OK);
            EXPECT_EQ(info.name, name.substr(0, raw.size_filename));
            EXPECT_EQ(info.extra, extra.substr(0, raw.size_file_extra));
            EXPECT_EQ(info.comment, comment.substr(0, raw.size_file_comment));
            EXPECT_EQ(info.size, raw.uncompressed_size);
            EXPECT_EQ(info.compressedSize, raw.compressed_size);
            EXPECT_EQ(info.versionMadeBy, raw.version);
            EXPECT_EQ(info.method, raw.compression_method);
            EXPECT_EQ(info.flag, raw.flag);
            EXPECT_EQ(info.crc, raw.crc);
            EXPECT_EQ(info.dosDate, raw.dosDate);
            EXPECT_EQ(info.internalAttributes, raw.internal_fa);
            EXPECT_EQ(info.externalAttributes, raw.external_fa);
            // Without the extras the comment is left out; the extra field is kept for the ZIP64 test.
            EXPECT_EQ(plain.name, info.name);
            EXPECT_EQ(plain.extra, info.extra);
            EXPECT_TRUE(plain.comment.empty());
        }
        // Four entries in both forms, including the stored empty one.
        EXPECT_EQ(entries, 4) << pack;
        std::string contents;
        // Entry 1's data is "contents 1 " repeated 50 × 1 times.
        for (int i = 0; i < 50; ++i)
            contents += "contents 1 ";
        // Reading through the stored name "images\\a.png" in another case and with another
        // separator gives the stored entry's data in both forms.
        EXPECT_EQ(Read(pack, "IMAGES/A.PNG"), contents);
    }
}

TEST_F(Pack, ReplacingAnEntryKeepsTheOtherEntriesAsStored)
{
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        qvtest::WriteFile(dir / (std::string("src/") + name), std::string(2000, name[0]) + "tail");
    std::string out;
    ASSERT_EQ(qvtest::RunCommand("cd " + Quote(dir / "src") + " && zip -q ../p.zip a.txt b.txt c.txt", &out),
              0)
        << out;
    const std::string pack = dir / "p.zip";
    // The first dump is taken before the write so that the untouched entries can be compared byte
    // for byte afterwards.
    auto before = DumpEntries(pack);
    ASSERT_EQ(before.size(), 3u);

    // The write matches "b.txt" without regard to case and stores the new entry under the name as
    // written, "B.TXT".
    ASSERT_EQ(Write(pack, "B.TXT", "new b"), 1);
    auto after = DumpEntries(pack);
    EXPECT_EQ(after.count("b.txt"), 0u);
    EXPECT_EQ(after.count("B.TXT"), 1u);
    EXPECT_EQ(after.size(), 3u);
    // Equal dump lines mean the other entries were copied with the same date, CRC, method and
    // stored bytes.
    EXPECT_EQ(after["a.txt"], before["a.txt"]);
    EXPECT_EQ(after["c.txt"], before["c.txt"]);
    EXPECT_TRUE(UnzipAccepts(pack));
    // The copied entries keep their extra fields too: unzip still restores the dates.
    ASSERT_EQ(
        qvtest::RunCommand("cd " + Quote(dir.Path()) + " && mkdir out && cd out && unzip -q ../p.zip", &out),
        0);
    EXPECT_EQ(qvtest::ReadFile(dir / "out/a.txt"), std::string(2000, 'a') + "tail");
    // `unzip` writes the replacement under its new name, "B.TXT".
    EXPECT_EQ(qvtest::ReadFile(dir / "out/B.TXT"), "new b");
}

TEST_F(Pack, RemovingEntries)
{
    const std::string pack = dir / "m.pak";
    ASSERT_EQ(Write(pack, "one", "1"), 1);
    ASSERT_EQ(Write(pack, "two", "2"), 1);
    std::string bytes = qvtest::ReadFile(pack);

    // Removing an entry that is not there returns -1 and leaves the file byte for byte the same.
    EXPECT_EQ(RemovePackEntry(pack, "three"), -1);
    EXPECT_EQ(qvtest::ReadFile(pack), bytes);
    // A pack that does not exist also gives -1.
    EXPECT_EQ(RemovePackEntry(dir / "missing.pak", "one"), -1);

    // Removing "ONE" removes the entry "one", since removal matches names without regard to case.
    EXPECT_EQ(RemovePackEntry(pack, "ONE"), 0);
    EXPECT_EQ(Read(pack, "one"), "<none>");
    EXPECT_EQ(Read(pack, "two"), "2");
    // Removing the last entry deletes the pack file itself and reports that with 1.
    EXPECT_EQ(RemovePackEntry(pack, "two"), 1);
    EXPECT_FALSE(qv::FileExists(pack));
    EXPECT_FALSE(qv::FileExists(pack + ".tmp"));

    // Writing into the deleted pack creates it again, with the folders above it.
    ASSERT_EQ(Write(dir / "new/deeper/m.pak", "one", "again"), 1);
    // The missing folders "new/deeper" were created by the write above.
    EXPECT_EQ(Read(dir / "new/deeper/m.pak", "one"), "again");
}

// Many entries written at once (a player's downloaded files): one new pack, each entry of the same
// name replaced, the others copied as they were stored; a missing pack is made, packed for a
// cache.
TEST_F(Pack, WritingSeveralEntriesAtOnceReplacesAndKeepsInOneNewPack)
{
    const std::string pack = dir / "p.zip";
    // "a.txt" is deflated and "b.txt" is stored, so the copy of a deflated entry is what gets
    // checked.
    MakeZip(pack, {"a.txt", std::string(3000, 'a'), "d", "b.txt", "old b", "s"});
    auto before = DumpEntries(pack);
    const std::string one(5000, '1');
    // One call replaces "b.txt" (matched as "B.TXT") and adds "dir/c.txt", all in a single rebuilt
    // pack.
    ASSERT_TRUE(RewritePackWith(pack, {{"B.TXT", "new b"}, {"dir/c.txt", one}}, false));
    auto after = DumpEntries(pack);
    EXPECT_EQ(after.size(), 3u);
    EXPECT_EQ(after["a.txt"], before["a.txt"]);
    EXPECT_EQ(Read(pack, "b.txt"), "new b");
    EXPECT_EQ(Read(pack, "dir/c.txt"), one);
    // The dump line holds method then stored size. " 0 5000 " means method 0, that is stored, with
    // 5000 stored bytes, equal to the data length.
    EXPECT_NE(after["dir/c.txt"].find(" 0 5000 "), std::string::npos) << after["dir/c.txt"]; // stored as told
    EXPECT_TRUE(UnzipAccepts(pack));
    EXPECT_FALSE(qv::FileExists(pack + ".tmp"));

    const std::string cache = "+" + (dir / "cache.dat");
    // The pack does not exist yet; the '+' name makes it in the packed form, as the magic checked
    // next shows.
    ASSERT_TRUE(RewritePackWith(cache, {{"ruleset/x.xml", "x"}, {"ruleset/y.xml", "y"}}, true));
    EXPECT_EQ(qvtest::ReadFile(dir / "cache.dat").substr(0, 6), "QVPAK1");
    EXPECT_EQ(Read(cache, "ruleset/x.xml"), "x");
    EXPECT_EQ(Read(cache, "ruleset/y.xml"), "y");

    // A pack that cannot be read is not replaced.
    const std::string broken = dir / "broken.zip";
    qvtest::WriteFile(broken, "garbage");
    // "garbage" is no readable ZIP, so the call fails and the file is left as it was.
    EXPECT_FALSE(RewritePackWith(broken, {{"a", "b"}}, false));
    EXPECT_EQ(qvtest::ReadFile(broken), "garbage");
}

// The failure is forced by a folder at the ".tmp" path that a replacement needs for its rebuild.
TEST_F(Pack, AFailedRemovalFailsTheWriteAndLeavesThePackWhole)
{
    const std::string pack = dir / "c.pak";
    ASSERT_EQ(Write(pack, "entry", "old"), 1);
    std::string bytes = qvtest::ReadFile(pack);
    // The rebuilt pack cannot be made where a folder holds its name.
    ASSERT_TRUE(qv::CreateFolders(pack + ".tmp"));

    // A replacement must rebuild the pack, so it fails here (0), and the pack keeps its old bytes.
    EXPECT_EQ(Write(pack, "entry", "new"), 0);
    // The failure is also logged to the console.
    EXPECT_NE(packtest::ConsoleLog().find("Runtime Error: Cache file write error"), std::string::npos);
    EXPECT_EQ(qvtest::ReadFile(pack), bytes);
    EXPECT_EQ(Read(pack, "entry"), "old");
    // A new entry needs no removal and is still added.
    EXPECT_EQ(Write(pack, "other", "fine"), 1);
    EXPECT_EQ(Read(pack, "other"), "fine");
    EXPECT_TRUE(UnzipAccepts(pack));
}

TEST_F(Pack, NamesLongerThanTheLimitAreRefusedNotCut)
{
    const std::string pack = dir / "long.pak";
    // A 259-character name is accepted; one more character is refused.
    const std::string longest(259, 'n');
    ASSERT_EQ(Write(pack, longest, "fits"), 1);
    EXPECT_EQ(Read(pack, longest), "fits");
    // The longer name is refused outright, not cut down to fit: the listing below shows only the
    // 259-character entry.
    EXPECT_EQ(Write(pack, longest + "x", "too long"), 0);
    CDataFile file;
    file.SetPackName(pack);
    // Loading by the over-long name also fails instead of matching a shortened form.
    EXPECT_EQ(file.LoadFromPack(longest + "x"), 0);
    std::string out;
    ASSERT_EQ(qvtest::RunCommand("unzip -Z1 " + Quote(pack), &out), 0);
    EXPECT_EQ(out, longest + "\n");
    EXPECT_NE(packtest::ConsoleLog().find("File name too long"), std::string::npos);
}

// The digest is the SHA-1 of the sorted hexadecimal SHA-1s of the distinct entry contents. Names,
// order, method and packed or plain form make no difference.
TEST_F(Pack, PackageDigestDependsOnTheSetOfContentsAlone)
{
    const std::string a = dir / "a.pak";
    ASSERT_EQ(Write(a, "x.txt", "one"), 1);
    ASSERT_EQ(Write(a, "y.txt", "two"), 1);
    // The same contents under other names and in the other order give the same digest as a.pak.
    MakeZip(dir / "renamed.zip", {"other/2", "two", "s", "first", "one", "s"});
    // "one" appears twice and counts once. The folder entry "dir/" adds the digest of empty data.
    MakeZip(dir / "twice.zip", {"p", "one", "d", "q", "two", "d", "r", "one", "s", "dir/", "", "s"});
    MakeZip(dir / "changed.zip", {"x.txt", "one", "d", "y.txt", "two!", "d"});
    const std::string packed = dir / "packed.pak";
    ASSERT_EQ(Write("+" + packed, "y", "two"), 1);
    ASSERT_EQ(Write("+" + packed, "x", "one"), 1);

    // The reference: sha1sum over the sorted hexadecimal digests of the contents.
    std::string expected;
    ASSERT_EQ(
        qvtest::RunCommand("(printf one | sha1sum; printf two | sha1sum) | cut -c1-40 | LC_ALL=C sort | "
                           "tr -d '\\n' | sha1sum",
                           &expected),
        0);
    // `sha1sum` output ends with "  -" after the 40 hexadecimal characters, so only those
    // characters are kept.
    expected = expected.substr(0, 40);
    EXPECT_EQ(Digest(a), expected);
    EXPECT_EQ(Digest(dir / "renamed.zip"), expected);
    EXPECT_EQ(Digest(packed), expected);
    EXPECT_EQ(Digest("+" + packed), expected);
    // Changing one entry's contents ("two!") changes the digest.
    EXPECT_NE(Digest(dir / "changed.zip"), expected);
    // Two identical files count once; a folder entry adds the digest of no data.
    std::string withFolder;
    ASSERT_EQ(
        qvtest::RunCommand("(printf one | sha1sum; printf two | sha1sum; printf '' | sha1sum) | cut -c1-40 | "
                           "LC_ALL=C sort | tr -d '\\n' | sha1sum",
                           &withFolder),
        0);
    EXPECT_EQ(Digest(dir / "twice.zip"), withFolder.substr(0, 40));

    // When the pack does not exist, the digest stays all zero bytes, which shows as 40 '0'
    // characters.
    EXPECT_EQ(Digest(dir / "missing.pak"), std::string(40, '0'));
    MakeZip(dir / "empty.zip", {});
    // An archive with no entries gives the SHA-1 of an empty list of digests, which differs from
    // the zero digest of a missing pack.
    EXPECT_EQ(Digest(dir / "empty.zip"), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    // Missing and empty packs are not errors, so nothing was logged.
    EXPECT_EQ(packtest::ConsoleLog(), "");
    // An archive without entries takes new ones.
    ASSERT_EQ(Write(dir / "empty.zip", "first", "one"), 1);
    std::string one;
    // With a single entry the reference is the SHA-1 of that one hexadecimal digest.
    ASSERT_EQ(qvtest::RunCommand("printf one | sha1sum | cut -c1-40 | tr -d '\\n' | sha1sum", &one), 0);
    EXPECT_EQ(Digest(dir / "empty.zip"), one.substr(0, 40));
    EXPECT_TRUE(UnzipAccepts(dir / "empty.zip"));
}

TEST_F(Pack, ListingASetByPrefix)
{
    // The archive mixes a folder entry, an empty file, case and separator variants, a name that
    // only starts with "tokens", a nested match and an entry whose path merely contains "tokens/".
    MakeZip(dir / "t.zip",
            {"tokens/",          "",  "s", "TOKENS/a.png", "A", "d", "tokens\\b.png",      "B", "s",
             "tokens/empty.png", "",  "s", "tokensx.png",  "X", "s", "other/tokens/c.png", "C", "s",
             "tokens/sub/d.png", "D", "d"});
    // The set lists, in archive order, the entries whose name starts with the prefix (ignoring
    // case and separator) and that have contents.
    CDataFileSet set("tokens/", dir / "t.zip");
    std::vector<std::string> seen;
    for (CDataFile* f = set.GetCurrent(); f; set.Next(), f = set.GetCurrent())
        seen.push_back(f->GetEntryName() + "=" + std::string(f->View()));
    // Left out: the folder entry "tokens/", the empty file, "tokensx.png" because it has no
    // separator after "tokens", and "other/tokens/c.png" because the prefix must match at the
    // start.
    EXPECT_EQ(seen, (std::vector<std::string>{"TOKENS/a.png=A", "tokens\\b.png=B", "tokens/sub/d.png=D"}));
    // Next past the end returns 0.
    EXPECT_EQ(set.Next(), 0);

    // A null prefix or an empty pack name gives an empty set.
    EXPECT_EQ(CDataFileSet(nullptr, dir / "t.zip").Count(), 0u);
    EXPECT_EQ(CDataFileSet("tokens/", "").Count(), 0u);
    // With an empty prefix, all five entries that have contents are counted; the folder and the
    // empty file are not.
    EXPECT_EQ(CDataFileSet("", dir / "t.zip").Count(), 5u);
    EXPECT_TRUE(MatchEntryPrefix("Tokens\\X", "tOKENS/"));
    // A name shorter than the prefix never matches.
    EXPECT_FALSE(MatchEntryPrefix("tok", "tokens/"));
}

namespace
{
struct HostileCase
{
    const char* what;
    std::string bytes;   // the archive; empty when made by a tool below
    const char* command; // a shell command making "bad.zip" in the folder, else nullptr
    const char* logged;  // what the console log must say
};

// Every crafted archive puts a well-formed "good" entry before the malformed "bad" one, so the
// test can check that readable entries still read. The last four cases make the whole archive
// unreadable or out of scope instead.
std::vector<HostileCase> HostileCases()
{
    using namespace packtest;
    std::string text(1000, 'x');
    CraftedEntry huge = Honest("bad", "small");
    // The size field says 2147483648 bytes, and the log must show exactly that number.
    huge.size = 0x80000000u; // 2 GiB
    CraftedEntry overCap = Honest("bad", text, true);
    // (256 << 20) + 1 is 268435457, one byte over 256 MiB.
    overCap.size = (256u << 20) + 1;
    CraftedEntry storedLie = Honest("bad", "small");
    // This entry is built without the third argument. It is labelled stored, and it claims 100
    // bytes where its data holds 5.
    storedLie.size = 100;
    CraftedEntry ratioLie = Honest("bad", text, true);
    // 16777216 bytes claimed from about 1000 bytes of deflated data, a ratio the case label calls
    // impossible for deflate.
    ratioLie.size = 1u << 24;
    CraftedEntry shortData = Honest("bad", text, true);
    // The claimed size passes the size checks, so the failure only appears while reading.
    shortData.size = 1500; // plausible, but the data ends at 1000
    CraftedEntry badCrc = Honest("bad", text, true);
    // Flipping the lowest bit leaves every size true, so only the CRC check can catch it.
    badCrc.crc ^= 1;
    // Cutting 30 bytes off the end of this well-formed archive removes its end record.
    std::string good = CraftZip({Honest("good", "fine"), Honest("bad", text, true)});
    // Each `logged` text is a fragment that must appear in the console log for its case.
    return {
        {"claims 2 GiB", CraftZip({Honest("good", "fine"), huge}), nullptr,
         "is too large (2147483648 bytes)"},
        {"claims one byte over the cap", CraftZip({Honest("good", "fine"), overCap}), nullptr,
         "is too large"},
        {"stored sizes differ", CraftZip({Honest("good", "fine"), storedLie}), nullptr,
         "its sizes cannot be true"},
        {"deflate ratio impossible", CraftZip({Honest("good", "fine"), ratioLie}), nullptr,
         "its sizes cannot be true"},
        {"data shorter than claimed", CraftZip({Honest("good", "fine"), shortData}), nullptr,
         "ends before its size"},
        {"CRC wrong", CraftZip({Honest("good", "fine"), badCrc}), nullptr, "CRC error"},
        {"truncated archive", good.substr(0, good.size() - 30), nullptr, "is not a readable ZIP archive"},
        {"not an archive", std::string(3000, 'z'), nullptr, "is not a readable ZIP archive"},
        {"ZIP64 archive", "", "printf fine > good && printf x > bad && zip -q -fz bad.zip good bad",
         "ZIP64 archive"},
        {"ZIP64 entry", "",
         "python3 -c \"import zipfile\nwith zipfile.ZipFile('bad.zip','w') as z:\n "
         "z.writestr('good','fine')\n "
         "with z.open('bad','w',force_zip64=True) as f: f.write(b'x')\"",
         "uses ZIP64"},
    };
}
} // namespace

TEST_F(Pack, HostileArchivesGiveAClearErrorAndNoHalfFile)
{
    // Each case runs in a fresh folder, once in plain form and once packed.
    for (const HostileCase& c : HostileCases())
    {
        SCOPED_TRACE(c.what);
        qvtest::TempDir work;
        const std::string pack = work / "bad.zip";
        if (c.command)
        {
            std::string out;
            ASSERT_EQ(qvtest::RunCommand("cd " + Quote(work.Path()) + " && " + c.command, &out), 0) << out;
        }
        else
            qvtest::WriteFile(pack, c.bytes);
        // The same bytes are reused for both forms; the packed one is the magic plus the
        // complemented bytes.
        const std::string original = qvtest::ReadFile(pack);
        for (bool packed : {false, true})
        {
            SCOPED_TRACE(packed ? "packed" : "plain");
            qvtest::WriteFile(pack, packed ? "QVPAK1" + packtest::Inverted(original) : original);
            const std::string before = qvtest::ReadFile(pack);
            // Deleting the log first makes sure the messages checked come from this run only.
            qv::RemoveFile(qv::DataFolderPath() + "console.log");

            CDataFile file;
            // Starting with non-empty contents shows whether a failed load clears them or leaves
            // them untouched.
            file.SetContents("previous", 8);
            file.SetPackName(pack);
            // Every case must refuse the "bad" entry.
            EXPECT_EQ(file.LoadFromPack("bad"), 0);
            EXPECT_NE(packtest::ConsoleLog().find(c.logged), std::string::npos) << packtest::ConsoleLog();
            // What can be read still reads; nothing bad is listed or digested.
            bool archiveReadable = Read(pack, "good") == "fine";
            // A bad entry leaves empty contents; an unreadable pack finds no entry to replace them.
            EXPECT_EQ(std::string(file.View()), archiveReadable ? "" : "previous");
            // The contents stay NUL-terminated after a failed load.
            EXPECT_EQ(file.GetContents()[file.GetLength()], '\0');
            CDataFileSet set("", pack);
            // Only "good" is listed when the archive is readable. "bad" is dropped from the
            // listing.
            EXPECT_EQ(set.Count(), archiveReadable ? 1u : 0u);
            unsigned char digest[20];
            ComputePackDigest(pack, digest);
            // An unreadable pack is never written; in a readable one the bad entry is replaced.
            EXPECT_EQ(Write(pack, "bad", "replacement"), archiveReadable ? 1 : 0);
            // Replacing the bad entry in a readable pack must succeed; an unreadable pack must
            // stay byte for byte as it was.
            if (archiveReadable)
                EXPECT_EQ(Read(pack, "bad"), "replacement");
            else
                EXPECT_EQ(qvtest::ReadFile(pack), before);
        }
    }
}

TEST_F(Pack, LookupTakesTheFirstOfEqualNamesAndComparesLongNamesWhole)
{
    using packtest::Honest;
    // The two long names share 250 characters, so they differ only near the end.
    const std::string stem(250, 's');
    qvtest::WriteFile(dir / "dup.zip",
                      packtest::CraftZip({Honest("dup", "first"), Honest("DUP", "second"),
                                          Honest(stem + "-one", "1"), Honest(stem + "-two", "2", true)}));
    // "dup" and "DUP" are equal without regard to case, and lookup returns the first one in the
    // archive.
    EXPECT_EQ(Read(dir / "dup.zip", "Dup"), "first");
    // The name is compared in full, so the second long name is not confused with the first.
    EXPECT_EQ(Read(dir / "dup.zip", stem + "-two"), "2");
    EXPECT_EQ(Read(dir / "dup.zip", stem + "-one"), "1");
    // Removing a name removes every entry of that name.
    EXPECT_EQ(RemovePackEntry(dir / "dup.zip", "dup"), 0);
    EXPECT_EQ(Read(dir / "dup.zip", "dup"), "<none>");
    EXPECT_EQ(Read(dir / "dup.zip", stem + "-two"), "2");
    EXPECT_TRUE(UnzipAccepts(dir / "dup.zip"));
}

TEST_F(Pack, ADamagedCachePackIsMovedAsideAndStartedAgain)
{
    const std::string onDisk = dir / "session.dat";
    const std::string cache = "+" + onDisk;
    // The file starts with a ZIP local header signature but has no readable archive behind it.
    const std::string damaged = std::string("PK\x03\x04") + "what is left of a cache";
    qvtest::WriteFile(onDisk, damaged);

    // For a cache ('+'), the unreadable file is moved aside and a new packed pack is started, so
    // the write succeeds.
    EXPECT_EQ(Write(cache, "campaign/db.xml", "one"), 1);
    EXPECT_EQ(Read(cache, "campaign/db.xml"), "one");
    EXPECT_EQ(qvtest::ReadFile(onDisk).substr(0, 6), "QVPAK1");
    // The moved-aside copy keeps the damaged bytes unchanged.
    EXPECT_EQ(qvtest::ReadFile(onDisk + ".damaged"), damaged);
    EXPECT_NE(packtest::ConsoleLog().find("could not be opened; it was moved to '" + onDisk + ".damaged'"),
              std::string::npos)
        << packtest::ConsoleLog();
    // Later writes go on into the new cache.
    EXPECT_EQ(Write(cache, "campaign/other.xml", "two"), 1);
    EXPECT_EQ(Read(cache, "campaign/db.xml"), "one");

    // Damaged again: the first copy kept aside stays, the second gets a name of its own.
    qvtest::WriteFile(onDisk, "garbage");
    // A second damaged cache is moved aside without overwriting the first saved copy.
    EXPECT_EQ(Write(cache, "x", "three"), 1);
    EXPECT_EQ(qvtest::ReadFile(onDisk + ".damaged"), damaged);
    EXPECT_EQ(qvtest::ReadFile(onDisk + ".damaged2"), "garbage");
    EXPECT_EQ(Read(cache, "x"), "three");

    // A pack that is no cache is not the program's to replace.
    const std::string module = dir / "module.mod";
    qvtest::WriteFile(module, "garbage");
    // Named without '+', the damaged pack is not a cache: the write fails, the file keeps its
    // bytes and nothing is moved aside.
    EXPECT_EQ(Write(module, "a", "b"), 0);
    EXPECT_EQ(qvtest::ReadFile(module), "garbage");
    EXPECT_FALSE(qv::FileExists(module + ".damaged"));
}

TEST_F(Pack, LookupsByNameFollowThePackAsItChanges)
{
    const std::string pack = dir / "p.pak";
    ASSERT_EQ(Write(pack, "a", "1"), 1);
    ASSERT_EQ(Write(pack, "b", "2"), 1);
    // Lookups ignore case, so "A" finds "a".
    EXPECT_EQ(Read(pack, "A"), "1");
    EXPECT_EQ(PackHasEntry("b", pack), 1);
    // Written by the program: replaced, added, removed.
    ASSERT_EQ(Write(pack, "a", "one"), 1);
    EXPECT_EQ(Read(pack, "a"), "one");
    ASSERT_EQ(Write(pack, "c", "3"), 1);
    EXPECT_EQ(Read(pack, "c"), "3");
    ASSERT_EQ(RemovePackEntry(pack, "b"), 0);
    EXPECT_EQ(Read(pack, "b"), "<none>");
    EXPECT_EQ(PackHasEntry("b", pack), 0);
    // Replaced from outside, in place and by renaming another file over it.
    const std::string other = dir / "other.zip";
    MakeZip(other, {"a", "outside", "d", "b", "back", "s"});
    // The pack's bytes are overwritten in place with another archive. Reads must see the new
    // contents, not a directory remembered from before.
    qvtest::WriteFile(pack, qvtest::ReadFile(other));
    EXPECT_EQ(Read(pack, "a"), "outside");
    EXPECT_EQ(Read(pack, "b"), "back");
    MakeZip(other, {"a", "renamed", "s"});
    // Renaming another file over the pack must also be noticed: "b" no longer exists.
    ASSERT_TRUE(qv::RenameFile(other, pack));
    EXPECT_EQ(Read(pack, "a"), "renamed");
    EXPECT_EQ(Read(pack, "b"), "<none>");
    // Gone.
    ASSERT_TRUE(qv::RemoveFile(pack));
    // Once the file is deleted, lookups find nothing.
    EXPECT_EQ(Read(pack, "a"), "<none>");
    EXPECT_EQ(PackHasEntry("a", pack), 0);
}

TEST_F(Pack, APackWhoseDirectoryCannotBeReadIsNotAddedTo)
{
    // Found by fuzzing: an end record that counts no entries in a directory of 8 bytes opens,
    // and an entry added behind those bytes could never be found again.
    std::string damaged("QVPAK\xfe\xff\xffgb\xd6xml", 14);
    // A ZIP end-of-central-directory record is 22 bytes long. This one follows the 14 bytes above.
    damaged += std::string("PK\x05\x06\0\0\0\0\0\0\0\0\x08\0\0\0\0\0\0\0\0\0", 22);
    const std::string pack = dir / "module.pak";
    qvtest::WriteFile(pack, damaged);
    // The write is refused and the pack keeps its bytes, because its directory cannot be read
    // back.
    EXPECT_EQ(Write(pack, "a", "written"), 0);
    EXPECT_EQ(qvtest::ReadFile(pack), damaged);
    EXPECT_NE(packtest::ConsoleLog().find("is damaged (its directory cannot be read)"), std::string::npos);
    // Bytes before the archive: it reads, but an entry added would be written off its place.
    const std::string zip = dir / "prefixed.zip";
    MakeZip(zip, {"old", "kept", "d"});
    // Prepending text shifts every offset, yet the test shows reading still works.
    std::string prefixed = "junk before the archive" + qvtest::ReadFile(zip);
    qvtest::WriteFile(zip, prefixed);
    EXPECT_EQ(Read(zip, "old"), "kept");
    // Writing into such a pack is refused, and the file stays as it was.
    EXPECT_EQ(Write(zip, "new", "written"), 0);
    EXPECT_EQ(qvtest::ReadFile(zip), prefixed);
    // Bytes after the end record (or a comment length that runs past the end): the same.
    for (const std::string& tail : {std::string("trailing bytes"), std::string()})
    {
        MakeZip(zip, {"old", "kept", "d"});
        std::string archive = qvtest::ReadFile(zip);
        if (tail.empty())
            archive[archive.size() - 1] = '\x04'; // the comment length's high byte
        archive += tail;
        qvtest::WriteFile(zip, archive);
        // With bytes after the end record or a comment that runs past the end, the write is
        // refused and the file is unchanged.
        EXPECT_EQ(Write(zip, "new", "written"), 0);
        EXPECT_EQ(qvtest::ReadFile(zip), archive);
    }

    // As a cache, in the packed form: moved aside, and the write lands in a new one.
    const std::string cache = dir / "cache.dat";
    // This builds the packed form with the library's own magic and complements every byte of the
    // damaged archive.
    std::string packed(kPackMagic, kPackMagicLength);
    for (char c : damaged)
        packed += char(~c);
    qvtest::WriteFile(cache, packed);
    // As a cache, the damaged pack is moved aside and the write goes into a new one, so this
    // succeeds where the same bytes as a plain module failed.
    EXPECT_EQ(Write("+" + cache, "a", "written"), 1);
    EXPECT_EQ(Read("+" + cache, "a"), "written");
    // The copy moved aside is byte for byte the packed file that was written.
    EXPECT_EQ(qvtest::ReadFile(cache + ".damaged"), packed);
}
