// The string value of a database node (type 2): a single-byte text, never stored empty.
#pragma once

#include "database/DataBaseValue.h"

class CStringValue final : public CDataBaseValue
{
public:
    explicit CStringValue(CDataBaseNode* node) : CDataBaseValue(node) {}

    // nullptr and "" clear the text; anything else is copied. No notification.
    void SetText(const char* text);
    void SetText(std::string_view text) { m_text.assign(text); }
    // The text, or nullptr when it is empty.
    const char* GetText() const { return m_text.empty() ? nullptr : m_text.c_str(); }
    const std::string& Text() const { return m_text; }
    // SetText, then decodes the stored copy: the old form turns "#" and two hexadecimal
    // digits into one byte, the new form resolves backslash escapes (\n, \r, \x -> x).
    void SetTextUnescaped(const char* text, bool oldForm);
    // SetTextUnescaped with the old form for files up to version 1.003.
    void SetTextFromFile(const char* text, int version);

    void ReadXml(CDataNode& element, const CDataBaseImportInfo* import, int version) override;
    bool AppendValuePart(CNetMessage& message) const override;
    void ApplyPayload(const uint8_t* data, size_t size) override;
    // The text and its end, however long (a file's text may not fit one message).
    ValueHolding Holding() const override { return ValueHolding{int64_t(m_text.size()) + 1, false, 0}; }

    // The file escaping: line feed as \n, carriage return as \r, a backslash doubled;
    // control characters, bytes from 128 up, " & < > and the spaces an XML reader would
    // condense (leading, trailing, repeated) as "&#%u;"; a kept reference to a character no
    // single byte holds as it came (qv::AddEscapedXmlText).
    static void AppendEscaped(std::string& out, std::string_view text);
    static bool UsesOldEscapes(int version);

protected:
    void WriteElement(std::string& out, const ValueElement& element, int depth,
                      std::string_view lineEnd) const override;

private:
    std::string m_text;
};
