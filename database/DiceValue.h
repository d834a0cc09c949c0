// The dice value of a database node (type 6): a list of die shape names.
#pragma once

#include "database/DataBaseValue.h"

#include <vector>

class CDiceValue : public CDataBaseValue
{
public:
    explicit CDiceValue(CDataBaseNode* node) : CDataBaseValue(node) {}

    void Clear() { m_dice.clear(); }
    // Appends the name when the ruleset knows it as a die shape; otherwise nothing.
    void AddDie(std::string_view name);
    const std::vector<std::string>& Dice() const { return m_dice; }

    void ReadXml(CDataNode& element, const CDataBaseImportInfo* import, int version) override;
    bool AppendValuePart(CNetMessage& message) const override;
    void ApplyPayload(const uint8_t* data, size_t size) override;

protected:
    void WriteElement(std::string& out, const ValueElement& element, int depth,
                      std::string_view lineEnd) const override;

private:
    std::vector<std::string> m_dice;
};
