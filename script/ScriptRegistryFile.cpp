// Reading and writing the script registries.
#include "script/ScriptRegistryFile.h"

#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/KeptAsideFile.h"
#include "platform/Paths.h"
#include "script/ScriptBudget.h"
#include "script/ScriptChunk.h"
#include "script/ScriptState.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <lua.hpp>
#include <optional>
#include <set>
#include <unordered_set>
#include <vector>

namespace
{
// Lua's parser gives one chunk at most this many distinct constants; a file holding more could
// not be read back, so entries that would add more are left out.
constexpr size_t kMaxDistinctConstants = 250'000;

std::string NumberText(double value)
{
    if (std::isnan(value))
        return "0/0";
    if (std::isinf(value))
        return value > 0 ? "1/0" : "-1/0";
    // The shortest text that reads back as the same value (0.1, not 0.10000000000000001).
    char text[64];
    auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string StringText(const char* text, size_t length)
{
    std::string out;
    out.reserve(length + 2);
    out += '"';
    for (size_t i = 0; i < length; ++i)
    {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c)
        {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (c < 32 || c == 127)
            {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\%03u", unsigned(c));
                out += escape;
            }
            else
                out += char(c);
        }
    }
    out += '"';
    return out;
}

// A string key is written as a number only when it is a plain decimal in the very form Lua
// gives that number ("10", "2.5"; not "007", "1e3", "-0", "nan"), so nothing but its kind
// changes when it is read back.
bool IsCanonicalNumberKey(const char* text, size_t length, double* number)
{
    size_t i = 0;
    if (i < length && text[i] == '-')
        ++i;
    size_t digits = 0;
    while (i < length && text[i] >= '0' && text[i] <= '9')
        ++i, ++digits;
    if (digits == 0)
        return false;
    if (i < length && text[i] == '.')
    {
        ++i;
        size_t fraction = 0;
        while (i < length && text[i] >= '0' && text[i] <= '9')
            ++i, ++fraction;
        if (fraction == 0)
            return false;
    }
    if (i != length)
        return false;
    double value = std::strtod(std::string(text, length).c_str(), nullptr);
    if (value == 0 && text[0] == '-')
        return false;
    char canonical[64];
    std::snprintf(canonical, sizeof canonical, LUA_NUMBER_FMT, value);
    if (std::strlen(canonical) != length || std::memcmp(canonical, text, length) != 0)
        return false;
    *number = value;
    return true;
}

class CRegistryWriter
{
public:
    CRegistryWriter(lua_State* L, std::string& out) : m_L(L), m_out(out) {}

    // Writes the value on top (not popped); false when its kind is not written.
    bool WriteValue(int depth)
    {
        switch (lua_type(m_L, -1))
        {
        case LUA_TNUMBER:
            return Literal(NumberText(lua_tonumber(m_L, -1)));
        case LUA_TSTRING:
        {
            size_t length = 0;
            const char* text = lua_tolstring(m_L, -1, &length);
            return Literal(StringText(text, length));
        }
        case LUA_TBOOLEAN:
            m_out += lua_toboolean(m_L, -1) ? "true" : "false";
            return true;
        case LUA_TTABLE:
            return WriteTable(depth);
        default:
            return false;
        }
    }

private:
    bool Literal(const std::string& text)
    {
        if (!Admit(text))
            return false;
        m_out += text;
        return true;
    }

    // Counts a literal's constant; false (with one warning) when the file would hold too many.
    bool Admit(const std::string& literal)
    {
        if (m_constants.count(literal))
            return true;
        if (m_constants.size() >= kMaxDistinctConstants)
        {
            WarnOnce(m_warnedSize, "Registry too large: entries left out");
            return false;
        }
        m_constants.insert(literal);
        return true;
    }

    void WarnOnce(bool& flag, const char* text)
    {
        if (!flag)
            LogConsoleMessage(text, LogScript, LogWarning);
        flag = true;
    }

    // Whether the value on top is written (checked before its key is written).
    bool Writable(int depth)
    {
        switch (lua_type(m_L, -1))
        {
        case LUA_TNUMBER:
        case LUA_TSTRING:
        case LUA_TBOOLEAN:
            return true;
        case LUA_TTABLE:
            if (m_full)
                return false;
            if (depth > kMaxRegistryDepth)
            {
                WarnOnce(m_warnedDepth, "Registry table nested too deeply: left out");
                return false;
            }
            for (const void* open : m_path)
                if (open == lua_topointer(m_L, -1))
                {
                    WarnOnce(m_warnedCycle, "Registry table holds itself: the inner reference is left out");
                    return false;
                }
            return true;
        default:
            return false;
        }
    }

    // The key on top (at keyIndex), in brackets; false when it is left out.
    bool KeyText(int tableIndex, std::string& text)
    {
        if (lua_type(m_L, -1) == LUA_TNUMBER)
            text = "[" + NumberText(lua_tonumber(m_L, -1)) + "]";
        else if (lua_type(m_L, -1) == LUA_TSTRING)
        {
            size_t length = 0;
            const char* key = lua_tolstring(m_L, -1, &length);
            double number = 0;
            bool asNumber = IsCanonicalNumberKey(key, length, &number);
            if (asNumber)
            {
                // Both "10" and 10 as keys: keep the string a string, or one value is lost.
                lua_pushnumber(m_L, number);
                lua_rawget(m_L, tableIndex);
                asNumber = lua_isnil(m_L, -1);
                lua_pop(m_L, 1);
            }
            text = "[" + (asNumber ? NumberText(number) : StringText(key, length)) + "]";
        }
        else
            return false;
        return Admit(text);
    }

    bool WriteTable(int depth)
    {
        const int table = lua_gettop(m_L);
        m_path.push_back(lua_topointer(m_L, table));
        m_out += "{\n";
        lua_pushnil(m_L);
        while (lua_next(m_L, table))
        {
            // key at -2, value at -1
            if (m_out.size() > kMaxRegistryBytes)
            {
                // From here on only plain values are written: they cost what they hold, while a
                // shared table could cost without bound.
                WarnOnce(m_warnedSize, "Registry too large: tables left out");
                m_full = true;
            }
            if (Writable(depth + 1))
            {
                lua_pushvalue(m_L, -2);
                std::string key;
                bool keyed = KeyText(table, key);
                lua_pop(m_L, 1);
                if (keyed)
                {
                    size_t mark = m_out.size();
                    m_out.append(size_t(depth + 1), '\t');
                    m_out += key;
                    m_out += " = ";
                    if (WriteValue(depth + 1))
                        m_out += ",\n";
                    else
                        m_out.resize(mark);
                }
            }
            lua_pop(m_L, 1);
        }
        m_out.append(size_t(depth), '\t');
        m_out += "}";
        m_path.pop_back();
        return true;
    }

    lua_State* m_L;
    std::string& m_out;
    std::vector<const void*> m_path;
    std::unordered_set<std::string> m_constants;
    bool m_full = false;
    bool m_warnedCycle = false;
    bool m_warnedDepth = false;
    bool m_warnedSize = false;
};

void LogTwo(const std::string& first, const char* second)
{
    LogConsoleMessage(first, LogScript, LogError);
    LogConsoleMessage(second ? second : "", LogScript, LogError);
}

// Registry files that exist but did not load in the current state: the first save over one
// keeps it aside first, so a broken file never turns into an empty table unnoticed.
std::set<std::string>& FailedRegistryFiles()
{
    static std::set<std::string> paths;
    return paths;
}

// The registry failed to load: its file (when there is one) is kept aside at the first save.
void NoteFailed(const std::string& path, const char* label)
{
    FailedRegistryFiles().insert(path);
    LogConsoleFormat(LogScript, LogError,
                     "%s starts empty; the file %s is kept aside before it is next saved", label,
                     path.c_str());
}
} // namespace

void SerializeScriptValue(lua_State* L, std::string& out, int depth)
{
    if (!L || lua_gettop(L) < 1 || !lua_checkstack(L, 2 * kMaxRegistryDepth + 20))
        return;
    CRegistryWriter writer(L, out);
    writer.WriteValue(depth);
}

void LoadScriptRegistry(lua_State* L, const std::string& path, const char* label)
{
    FailedRegistryFiles().erase(path);
    std::optional<std::string> contents = path.empty() ? std::nullopt : qv::ReadWholeFile(path);
    if (!contents)
    {
        lua_newtable(L);
        return;
    }
    std::string text(contents->c_str()); // up to the first zero byte
    if (!text.empty() && static_cast<unsigned char>(text[0]) == static_cast<unsigned char>(LUA_SIGNATURE[0]))
    {
        LogTwo(std::string("Error parsing ") + label, kBinaryChunkRefused);
        NoteFailed(path, label);
        lua_newtable(L);
        return;
    }
    std::string source = "return " + text;
    std::string chunkName = std::string("=") + label;
    if (CompileScriptText(L, source.data(), source.size(), chunkName.c_str()) != 0)
    {
        LogTwo(std::string("Error parsing ") + label, lua_tostring(L, -1));
        NoteFailed(path, label);
        lua_pop(L, 1);
        lua_newtable(L);
        return;
    }
    // The file is data: it runs where it can reach nothing at all.
    lua_newtable(L);
    lua_setfenv(L, -2);
    int status;
    bool stopped;
    {
        CScriptBudget::CCall call;
        status = lua_pcall(L, 0, 1, 0);
        stopped = CScriptBudget::Instance().Exhausted();
    }
    if (status != 0)
    {
        LogTwo(std::string("Error loading ") + label + ":",
               status == LUA_ERRMEM && stopped ? CScriptBudget::kStopMessage : lua_tostring(L, -1));
        NoteFailed(path, label);
        lua_pop(L, 1);
        lua_newtable(L);
        return;
    }
    if (!lua_istable(L, -1))
    {
        LogTwo(std::string("Error loading ") + label + ":", "the file does not hold a table");
        NoteFailed(path, label);
        lua_pop(L, 1);
        lua_newtable(L);
    }
}

std::string GlobalRegistryPath()
{
    return qv::DataFolderPath() + "GlobalRegistry.lua";
}

std::string CampaignRegistryPath()
{
    const std::string& folder = ScriptCampaignFolder();
    return folder.empty() ? std::string() : qv::JoinPath(folder, "CampaignRegistry.lua");
}

static bool SaveOne(lua_State* L, const char* global, const std::string& path)
{
    if (FailedRegistryFiles().count(path) && qv::FileExists(path))
    {
        std::optional<std::string> kept = qv::KeepFileAside(path);
        if (!kept)
        {
            LogConsoleFormat(LogScript, LogError,
                             "%s could not be read and could not be kept aside: not saved over",
                             path.c_str());
            return false;
        }
        LogConsoleFormat(LogScript, LogError, "%s could not be read: the file is kept as %s", path.c_str(),
                         kept->c_str());
    }
    FailedRegistryFiles().erase(path);
    lua_pushstring(L, global);
    lua_rawget(L, LUA_GLOBALSINDEX);
    std::string text;
    SerializeScriptValue(L, text, 0);
    lua_pop(L, 1);
    if (qv::WriteFileAtomic(path, text))
        return true;
    LogConsoleFormat(LogScript, LogError, "Could not write %s", path.c_str());
    return false;
}

bool SaveScriptRegistries(bool global, bool campaign)
{
    lua_State* L = ScriptState();
    if (!L)
        return true;
    bool ok = true;
    if (global)
        ok = SaveOne(L, "GlobalRegistry", GlobalRegistryPath()) && ok;
    if (campaign && !CampaignRegistryPath().empty())
        ok = SaveOne(L, "CampaignRegistry", CampaignRegistryPath()) && ok;
    return ok;
}
