// Listing the entries of a pack below a folder.
#include "database/DataFileSet.h"

#include "database/PackReader.h"
#include "platform/Files.h"

namespace
{
// Folds one character for prefix matching: a backslash becomes '/', a-z becomes A-Z, and every
// other byte is kept, so 'b' gives 'B' and '\' gives '/'.
char Fold(char c)
{
    if (c == '\\')
        return '/';
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}
} // namespace

// A name shorter than the prefix never matches. For example, "Tokens\a.png" matches the prefix
// "tokens/" because the entry's '\' folds to '/' and the letters fold to upper case.
bool MatchEntryPrefix(std::string_view name, std::string_view prefix)
{
    if (prefix.size() > name.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Fold(name[i]) != Fold(prefix[i]))
            return false;
    return true;
}

CDataFileSet::CDataFileSet(const char* prefix, const std::string& pack)
{
    if (!prefix || pack.empty())
        return;
    CPackReader reader(pack);
    // Each entry is read whole here, so the set holds every matching file's contents in memory at
    // once.
    for (bool more = reader.GoToFirst(); more; more = reader.GoToNext())
    {
        CPackReader::EntryInfo info;
        // Names longer than the program's limit are left out rather than cut.
        if (!reader.CurrentInfo(info) || info.size == 0 || !MatchEntryPrefix(info.name, prefix) ||
            info.name.size() > qv::kMaxPathLength)
            continue;
        std::unique_ptr<char[]> contents;
        uint32_t length = 0;
        if (!reader.ReadCurrent(contents, length))
            continue;
        auto file = std::make_unique<CDataFile>();
        file->AdoptContents(std::move(contents), length);
        file->SetEntryName(info.name);
        m_files.push_back(std::move(file));
    }
}

CDataFileSet::~CDataFileSet() = default;

CDataFile* CDataFileSet::GetCurrent() const
{
    return m_cursor < m_files.size() ? m_files[m_cursor].get() : nullptr;
}

// With two files the cursor goes 0, 1, 2, and the calls return 1 and then 0; further calls leave
// the cursor at 2 and keep returning 0.
int CDataFileSet::Next()
{
    if (m_cursor < m_files.size())
        ++m_cursor;
    return m_cursor < m_files.size() ? 1 : 0;
}
