// The value of a node type whose value class is not built yet (image, window reference):
// it keeps the element it was read from, attributes, text and child elements, and writes
// it back in the writer's layout, so that loading and saving a
// campaign never loses such data. Over the network it is only announced.
#pragma once

#include "database/DataBaseValue.h"

#include <utility>
#include <vector>

class CKeptXmlValue : public CDataBaseValue
{
public:
    CKeptXmlValue(CDataBaseNode* node, unsigned type) : CDataBaseValue(node), m_type(type) {}

    void ReadXml(CDataNode& element, const CDataBaseImportInfo* import, int version) override;
    bool AppendValuePart(CNetMessage& message) const override;
    void ApplyPayload(const uint8_t* data, size_t size) override;

    // One kept XML node: an element (name, attributes, children) or a text (name empty).
    struct SItem
    {
        std::string name;
        std::string text;
        std::vector<std::pair<std::string, std::string>> attributes;
        std::vector<SItem> children;
    };
    // The attributes of the node's element other than `type`, and its content.
    const SItem& Kept() const { return m_kept; }

protected:
    void WriteElement(std::string& out, const ValueElement& element, int depth,
                      std::string_view lineEnd) const override;

private:
    unsigned m_type;
    SItem m_kept;
};

// One child element of a value kept whole (name, attributes and content) while the class
// that reads it is not built, and written back in the same layout at that depth.
CKeptXmlValue::SItem ReadKeptElement(CDataNode& element);
void AppendKeptElement(std::string& out, const CKeptXmlValue::SItem& element, int depth, std::string_view lineEnd);
