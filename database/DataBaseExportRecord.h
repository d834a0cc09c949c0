// What the export writer of database nodes needs from a module export in progress; the
// module exporter implements it.
#pragma once

#include <cstddef>
#include <string>

class CDataBaseNode;

class IDataBaseExportRecord
{
public:
    virtual ~IDataBaseExportRecord() = default;
    // The name of the module being exported.
    virtual const std::string& GetModuleName() const = 0;
    // A token picture the module must include; returns its file name below "tokens/" in the
    // archive, unique within the archive.
    virtual std::string AddTokenName(const std::string& name) = 0;
    // Adds a file to the archive under that entry name (an image's picture); 0, or -1 when
    // the archive takes no more entries.
    virtual int AddEntryData(const std::string& entry, const void* bytes, size_t size) = 0;
    // Writes the entries the export description (CExportOptionNode) adds for a node, after its children, at depth.
    virtual void WriteSpecificationEntries(std::string& out, const CDataBaseNode& node, int depth) = 0;
};
