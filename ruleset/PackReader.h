// Read access to one pack (a ZIP archive, plain or in the packed "QVPAK1" form) for ruleset
// and extension loading: the whole pack is held in memory and its entries indexed by name.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CPackReader
{
public:
    // Nothing when the file cannot be read or is no ZIP archive.
    static std::unique_ptr<CPackReader> Open(const std::string& path);
    ~CPackReader();
    CPackReader(const CPackReader&) = delete;
    CPackReader& operator=(const CPackReader&) = delete;

    // The entry's contents; the name is looked up with '\' read as '/', then without regard to
    // case. Nothing when there is no such entry or it cannot be inflated.
    std::optional<std::string> Read(const std::string& entry) const;
    bool Has(const std::string& entry) const;
    // Entry names in archive order.
    const std::vector<std::string>& Entries() const { return m_names; }
    bool IsPackedForm() const { return m_packed; }

    // Largest entry the reader inflates; bigger entries are refused.
    static constexpr unsigned long kMaxEntrySize = 64ul << 20;

    // The archive bytes and the read position minizip works on.
    struct SMemory
    {
        std::string bytes;
        size_t position = 0;
    };

private:
    CPackReader() = default;
    const std::string* FindName(const std::string& entry) const;

    std::unique_ptr<SMemory> m_memory;
    void* m_zip = nullptr;
    bool m_packed = false;
    std::vector<std::string> m_names;
    std::map<std::string, size_t> m_index;      // exact name to position in m_names
    std::map<std::string, size_t> m_foldedIndex; // lower-case name to position
    std::vector<std::pair<unsigned long, unsigned long>> m_positions;
};
