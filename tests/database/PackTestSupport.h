// Helpers for the pack and data file tests: hand-made ZIP bytes, the console log, modes.
#pragma once

#include "app/ProgramState.h"
#include "database/DataFileContext.h"
#include "database/ExtensionFiles.h"
#include "net/NetSender.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "tests/support/TestSupport.h"

#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

namespace packtest
{
// One entry of a hand-made archive. The claimed values go into both headers as they are,
// so that a test can make an archive lie about its entries.
struct CraftedEntry
{
    std::string name;
    std::string stored; // the bytes as stored (already compressed for method 8)
    uint16_t method = 0;
    uint32_t crc = 0;
    uint32_t size = 0; // the uncompressed size the headers claim
};

inline void Put16(std::string& out, uint32_t value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

inline void Put32(std::string& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

inline uint32_t Crc(const std::string& data)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
}

// Raw deflate as ZIP stores it.
inline std::string Deflate(const std::string& data)
{
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// An honest entry: stored (method 0) or deflated (method 8).
inline CraftedEntry Honest(const std::string& name, const std::string& data, bool deflated = false)
{
    return {name, deflated ? Deflate(data) : data, uint16_t(deflated ? 8 : 0), Crc(data),
            uint32_t(data.size())};
}

inline std::string CraftZip(const std::vector<CraftedEntry>& entries)
{
    std::string out, central;
    for (const CraftedEntry& e : entries)
    {
        uint32_t offset = uint32_t(out.size());
        Put32(out, 0x04034b50);
        Put16(out, 20);
        Put16(out, 0);
        Put16(out, e.method);
        Put32(out, 0x00215A00); // a valid DOS time and date
        Put32(out, e.crc);
        Put32(out, uint32_t(e.stored.size()));
        Put32(out, e.size);
        Put16(out, uint32_t(e.name.size()));
        Put16(out, 0);
        out += e.name;
        out += e.stored;

        Put32(central, 0x02014b50);
        Put16(central, 20);
        Put16(central, 20);
        Put16(central, 0);
        Put16(central, e.method);
        Put32(central, 0x00215A00);
        Put32(central, e.crc);
        Put32(central, uint32_t(e.stored.size()));
        Put32(central, e.size);
        Put16(central, uint32_t(e.name.size()));
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        Put32(central, 0);
        Put32(central, offset);
        central += e.name;
    }
    uint32_t centralOffset = uint32_t(out.size());
    out += central;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, uint32_t(entries.size()));
    Put16(out, uint32_t(entries.size()));
    Put32(out, uint32_t(central.size()));
    Put32(out, centralOffset);
    Put16(out, 0);
    return out;
}

inline std::string Inverted(std::string bytes)
{
    for (char& c : bytes)
        c = char(~static_cast<unsigned char>(c));
    return bytes;
}

inline std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a Python script with arguments; returns its exit status and output.
inline int RunPython(const qvtest::TempDir& dir, const std::string& script,
                     const std::vector<std::string>& args, std::string* out = nullptr)
{
    std::string path = dir / "script.py";
    qvtest::WriteFile(path, script);
    std::string command = "python3 " + Quote(path);
    for (const std::string& arg : args)
        command += " " + Quote(arg);
    return qvtest::RunCommand(command, out);
}

inline std::string ConsoleLog()
{
    return qvtest::ReadFile(qv::DataFolderPath() + "console.log");
}

inline std::string Hex(const unsigned char* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < count; ++i)
    {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

class FakeHostSender : public INetSender
{
public:
    bool IsHost() const override { return true; }
    int Send(const CNetMessage&, CNetUser*) override { return 0; }
    int SendToHost(const CNetMessage&) override { return -1; }
    int SendToAll(const CNetMessage&) override { return 0; }
    std::vector<CNetUser*> LoggedInUsers() const override { return {}; }
    CNetUser* FindUser(const char*) const override { return nullptr; }
};

// Sets the program mode (the host also gets a network manager that says so) and the file
// context for one test, and puts everything back afterwards.
class ScopedSession
{
public:
    explicit ScopedSession(int mode, CDataFileContext context = {})
    {
        ProgramMode = mode;
        if (mode == ModeHost)
            SetNetSender(&m_host);
        SetDataFileContext(std::move(context));
    }
    ~ScopedSession()
    {
        ProgramMode = ModeNone;
        SetNetSender(nullptr);
        SetDataFileContext({});
        SetCurrentExtensionContext("");
        ServedExtensionFiles().clear();
    }

private:
    FakeHostSender m_host;
};
} // namespace packtest
