// The token value of a database node (type 7): the name of a token picture.
#pragma once

#include "database/DataBaseValue.h"

class CTokenValue : public CDataBaseValue
{
public:
    explicit CTokenValue(CDataBaseNode* node) : CDataBaseValue(node) {}

    // nullptr clears the name. No notification (the caller notifies).
    void SetPrototypeName(const char* name);
    const std::string& GetPrototypeName() const { return m_name; }

    // Without a record the name as stored. With one, a name without "@" that starts with
    // "tokens/" or "campaign/" is written as "tokens/" + its file name + "@" + the module,
    // and the stored name is added to the record's token pictures.
    void ExportXml(std::string& out, std::string_view elementName, int depth,
                   IDataBaseExportRecord* record) const override;
    void ReadXml(CDataNode& element, const CDataBaseImportInfo* import, int version) override;
    bool AppendValuePart(CNetMessage& message) const override;
    void ApplyPayload(const uint8_t* data, size_t size) override;

protected:
    void WriteElement(std::string& out, std::string_view elementName, int depth,
                      std::string_view lineEnd) const override;

private:
    void WriteNamed(std::string& out, std::string_view elementName, int depth, std::string_view lineEnd,
                    std::string_view name) const;

    std::string m_name;
};
