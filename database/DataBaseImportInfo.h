// One module archive being read: its definition (name, ruleset, author), the parts it holds
// and the digest of its common part; while a part loads, the part flag the database reader
// gives every node it makes (DataBasePartFlags) and the module name (the mergeid of
// categories that have none).
#pragma once

#include <cstddef>
#include <string>

class CDataNode;

class CDataBaseImportInfo
{
public:
    // Longest module name: the name travels in the module messages and names cache files,
    // and a longer one is refused rather than cut (two names could become one).
    static constexpr size_t kMaxNameLength = 255;

    CDataBaseImportInfo() = default;
    CDataBaseImportInfo(std::string moduleName, int partFlag)
        : m_moduleName(std::move(moduleName)), m_partFlag(partFlag)
    {
    }
    virtual ~CDataBaseImportInfo() = default;

    const std::string& GetModuleName() const { return m_moduleName; }
    const std::string& GetRuleset() const { return m_ruleset; }
    const std::string& GetAuthor() const { return m_author; }
    const std::string& GetArchivePath() const { return m_archivePath; }
    int GetPartFlag() const { return m_partFlag; }
    const unsigned char* GetDigest() const { return m_digest; }

    // Reads "definition.xml" and notes the parts the archive holds; 0, or -1 when the
    // archive has no readable definition with a name and a ruleset.
    int ReadDefinition(const std::string& archivePath);
    // 0 when name and ruleset were found, -1 when either is missing or the name is longer
    // than kMaxNameLength, 1 without an element.
    int ParseDefinition(CDataNode* root);
    // Loads the asked parts (1 db, 2 client, 4 common) into the module's tree; 0, or -1 when
    // the module has no usable tree root. Missing or unreadable parts are skipped.
    int LoadParts(int parts);

private:
    std::string m_archivePath;
    std::string m_moduleName;
    std::string m_ruleset;
    std::string m_author;
    int m_partFlag = 0;
    unsigned char m_digest[20] = {};
};
