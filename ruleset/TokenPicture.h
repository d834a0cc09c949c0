// One token picture of the asset registry's token map, and the scans that fill the map from a
// token folder or from the entries of a ruleset pack.
#pragma once

#include "ruleset/AssetMap.h"

#include <string>

class CAssetMap;

// Where a token picture may be seen: 0 by every user, 1 by the host only, 2 from a module.
enum ETokenSourceKind
{
    TokenVisibleToUsers = 0,
    TokenHostOnly = 1,
    TokenFromModule = 2,
};

class CTokenPicture : public CAsset
{
public:
    CTokenPicture(std::string picturePath, int sourceKind)
        : m_picturePath(std::move(picturePath)), m_sourceKind(sourceKind)
    {
    }
    // The picture file relative to the data folder, or the pack entry for pictures in packs.
    const std::string& PicturePath() const { return m_picturePath; }
    int SourceKind() const { return m_sourceKind; }
    // A second flag set for pictures that are not offered to users (module use).
    bool Hidden() const { return m_hidden; }
    void SetHidden(bool hidden) { m_hidden = hidden; }

private:
    std::string m_picturePath;
    int m_sourceKind;
    bool m_hidden = false;
};

// Registers every picture file below dataFolder + folder as prefix + "/" + its relative name
// (prefix empty: the relative name alone). Returns the number registered.
int ScanTokenFolder(CAssetMap& tokens, const std::string& dataFolder, const std::string& folder,
                    const std::string& prefix, bool hostOnly);
// Registers every picture entry of the pack (its path on disk) below source as prefix + "/" +
// the entry's part after it; the picture path is packLabel + "@" + the entry.
int ScanTokenPackage(CAssetMap& tokens, const std::string& pack, const std::string& packLabel,
                     const std::string& source, const std::string& prefix, bool hostOnly);
bool IsTokenPictureName(const std::string& name);
