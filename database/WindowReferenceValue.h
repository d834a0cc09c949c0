// The window reference value of a database node (type 8): a link to a window, as the class of
// the window and the path of the record it shows.
#pragma once

#include "database/DataBaseValue.h"

#include <string>

class CWindowReferenceValue : public CDataBaseValue
{
public:
    explicit CWindowReferenceValue(CDataBaseNode* node) : CDataBaseValue(node) {}

    const std::string& GetClass() const { return m_class; }
    const std::string& GetRecordName() const { return m_recordName; }
    // Assigns both and tells the node (shared unless it came from the network).
    void Set(std::string_view windowClass, std::string_view recordName);
    // An empty class is an empty link.
    bool IsEmpty() const { return m_class.empty(); }

    void ReadXml(CDataNode& element, const CDataBaseImportInfo* import, int version) override;
    bool AppendValuePart(CNetMessage& message) const override;
    void ApplyPayload(const uint8_t* data, size_t size) override;
    // Refuses a value part whose two texts do not both end inside it, or whose class is not a
    // name.
    bool ApplyPayloadFrom(const CNetUser* sender, const uint8_t* data, size_t size) override;

    // A window class name: letters, digits and "_-.:", or empty.
    static bool IsClassName(std::string_view name);

protected:
    void WriteElement(std::string& out, const ValueElement& element, int depth,
                      std::string_view lineEnd) const override;

private:
    std::string m_class;
    std::string m_recordName;
};
