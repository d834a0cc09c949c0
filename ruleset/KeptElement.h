// A definition element held as read, for kinds whose own reader is plugged in later.
#pragma once

#include "ruleset/AssetMap.h"

#include <string>

class TiXmlElement;

// The element stays in its loaded ruleset document, which outlives the registry's objects.
class CKeptElement : public CAsset
{
public:
    CKeptElement(const TiXmlElement* element, int fileVersion, std::string extension)
        : m_element(element), m_fileVersion(fileVersion), m_extension(std::move(extension))
    {
    }
    const TiXmlElement* Element() const { return m_element; }
    int FileVersion() const { return m_fileVersion; }
    // The extension the definition came from; empty for the ruleset's own files.
    const std::string& Extension() const { return m_extension; }

private:
    const TiXmlElement* m_element;
    int m_fileVersion;
    std::string m_extension;
};
