// The number value of a database node (type 1): one 32-bit float.
#pragma once

#include "database/DataBaseValue.h"

class CNumberValue final : public CDataBaseValue
{
public:
    explicit CNumberValue(CDataBaseNode* node) : CDataBaseValue(node) {}

    // Stores the value; no notification.
    void Set(float value) { m_value = value; }
    float Get() const { return m_value; }

    void ReadXml(CDataNode& element, const CDataBaseImportInfo* import, int version) override;
    bool AppendValuePart(CNetMessage& message) const override;
    void ApplyPayload(const uint8_t* data, size_t size) override;

    // Reads a decimal number the way the files hold it: leading blanks, optional sign,
    // digits, optional fraction and exponent; reading stops at the first other character
    // and nothing readable gives 0. Independent of the C locale.
    static float ParseText(const char* text);
    // The shortest text that reads back as the same float, in the style of "%g" ("2.5",
    // "0.1", "1e+06").
    static void AppendText(std::string& out, float value);

protected:
    void WriteElement(std::string& out, const ValueElement& element, int depth,
                      std::string_view lineEnd) const override;

private:
    float m_value = 0.0f;
};
