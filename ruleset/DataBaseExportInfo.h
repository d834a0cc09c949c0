// One module export: collects the archive's entries (definition, parts, pictures added by
// value writers, token pictures, thumbnail) and writes the ".mod" archive in one go to a
// temporary file that replaces the archive only when every step succeeded.
#pragma once

#include "database/DataBaseExportRecord.h"
#include "ruleset/ExportOptionNode.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CDataBaseExportInfo : public IDataBaseExportRecord
{
public:
    CDataBaseExportInfo() = default;
    ~CDataBaseExportInfo() override = default;

    // The archive path is data folder + "modules/" + file, with ".mod" appended unless the
    // file already ends in it (any case).
    void SetTarget(const std::string& file, const std::string& name, const std::string& author);
    void SetTokenNames(const std::set<std::string>& names) { m_tokenNames = names; }
    const std::string& GetArchivePath() const { return m_archivePath; }

    // Each 0, or non-zero for a failure (AddTokenImages: 1 when an entry failed).
    int WriteDefinition();
    int WriteParts(const CExportOptionNode* db, const CExportOptionNode* common, const CExportOptionNode* client);
    int AddTokenImages();
    // A file below the data folder; a file that cannot be read adds nothing and is no failure.
    int AddFile(const std::string& path, const std::string& entry);
    // The same for a picture: a file that is no picture the program reads is a failure.
    int AddPicture(const std::string& path, const std::string& entry);
    // Only while the parts are written.
    int AddEntryData(const std::string& entry, const void* bytes, size_t size) override;
    // Writes the collected entries to the archive path through a temporary file; 0 or -1
    // (nothing is written) when an entry does not read back as the import reads it, or an
    // option named a place that cannot be a node.
    int Commit();

    void WriteOptionNode(std::string& out, const std::string& name, int level, const CExportOptionNode& node);
    void WriteOptionEntries(std::string& out, int level, const CExportOptionNode& node);

    // IDataBaseExportRecord
    const std::string& GetModuleName() const override { return m_moduleName; }
    std::string AddTokenName(const std::string& name) override;
    void WriteSpecificationEntries(std::string& out, const CDataBaseNode& node, int depth) override;

private:
    std::string UniqueTokenEntry(const std::string& name);
    // Appends the element name of an option's place or entry; false (and the export fails)
    // when the name cannot be a node's.
    bool AppendElement(std::string& out, const std::string& name);
    // Why the collected entries would not read back; empty when they do.
    std::string ReadBackProblem() const;

    bool m_partsOpen = false;
    std::string m_problem; // why the export fails, once something failed
    std::string m_archivePath;
    std::string m_moduleName;
    std::string m_author;
    std::set<std::string> m_tokenNames;
    // Token name -> its file name below "tokens/"; the names taken, in lower case.
    std::map<std::string, std::string> m_tokenEntries;
    std::set<std::string> m_takenTokenEntries;
    std::vector<std::pair<std::string, std::string>> m_entries;
    // The database node being written for a place, and that place.
    const CDataBaseNode* m_placeNode = nullptr;
    const CExportOptionNode* m_placeOptions = nullptr;
};

// The declaration and the start of the root element of every file of a module archive.
std::string ModuleFileHeader();
