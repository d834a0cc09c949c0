// The entries of a pack below a folder, each read whole as a data file, with a cursor.
#pragma once

#include "database/DataFile.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

// True when name starts with prefix, letters a-z folded to upper case and '\' taken as '/'.
bool MatchEntryPrefix(std::string_view name, std::string_view prefix);

class CDataFileSet
{
public:
    // Every non-empty entry of the pack whose name starts with the prefix, in archive order,
    // named after its entry; entries that cannot be read whole are left out. No prefix
    // (nullptr) or no pack gives an empty set.
    CDataFileSet(const char* prefix, const std::string& pack);
    virtual ~CDataFileSet();
    CDataFileSet(const CDataFileSet&) = delete;
    CDataFileSet& operator=(const CDataFileSet&) = delete;

    // The file at the cursor, or nullptr at the end; the set keeps it.
    CDataFile* GetCurrent() const;
    // Moves the cursor on; 1 while it is not at the end.
    int Next();
    size_t Count() const { return m_files.size(); }

private:
    std::vector<std::unique_ptr<CDataFile>> m_files;
    size_t m_cursor = 0;
};
