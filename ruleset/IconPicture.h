// The picture of an `icon` element as read from its file, until bitmaps decode it.
#pragma once

#include "ruleset/AssetMap.h"

#include <string>

class CIconPicture : public CAsset
{
public:
    CIconPicture(std::string fileName, std::string bytes)
        : m_fileName(std::move(fileName)), m_bytes(std::move(bytes))
    {
    }
    const std::string& FileName() const { return m_fileName; }
    // The file's bytes; empty when the file was missing.
    const std::string& Bytes() const { return m_bytes; }
    bool IsEmpty() const { return m_bytes.empty(); }

private:
    std::string m_fileName;
    std::string m_bytes;
};
