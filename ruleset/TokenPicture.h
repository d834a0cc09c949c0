// One token picture of the asset registry's token map, and the scans that fill the map from a
// token folder or from the entries of a ruleset pack.
#pragma once

#include "ruleset/AssetMap.h"

#include <cstddef>
#include <memory>
#include <string>

class CAssetMap;
class CBitmap;

// Where a token picture may be seen: 0 by every user, 1 by the host only (a module's too).
enum ETokenSourceKind
{
    TokenVisibleToUsers = 0,
    TokenHostOnly = 1,
};

class CTokenPicture : public CAsset
{
public:
    CTokenPicture(std::string picturePath, int sourceKind);
    ~CTokenPicture() override;
    // The picture file relative to the data folder, or the pack entry for pictures in packs.
    const std::string& PicturePath() const { return m_picturePath; }
    int SourceKind() const { return m_sourceKind; }
    // A second flag set for pictures that are not offered to users (module use).
    bool Hidden() const { return m_hidden; }
    void SetHidden(bool hidden) { m_hidden = hidden; }

    // Set for pictures taken from a module archive; such a picture leaves the map when its
    // last reference is released.
    const std::string& ModuleName() const { return m_moduleName; }
    void SetModuleName(std::string module) { m_moduleName = std::move(module); }
    const std::string& BagFolder() const { return m_bagFolder; }
    void SetBagFolder(std::string folder) { m_bagFolder = std::move(folder); }

    // Decodes a picture held in memory (a module's entry): 0, or -1 when it cannot be read.
    int LoadBitmapFromMemory(const void* bytes, size_t size);
    const CBitmap* Bitmap() const { return m_bitmap.get(); }

    void Retain() { ++m_references; }
    // The references left.
    int Release() { return --m_references; }
    int References() const { return m_references; }

private:
    std::string m_picturePath;
    int m_sourceKind;
    bool m_hidden = false;
    std::string m_moduleName;
    std::string m_bagFolder;
    std::unique_ptr<CBitmap> m_bitmap;
    int m_references = 0;
};

// The token bag folder of a token name: "tokens/" dropped, cut at "@", the part before the
// last '/' or '\' (empty without one).
std::string TokenBagFolderOf(const std::string& name);
// Releases one reference of the named picture; a module's picture left without references
// is removed from the map and deleted.
void ReleaseTokenPicture(CAssetMap& tokens, const std::string& name);
// The registered picture of the name; a name of a module's picture ("file@module") that is not
// registered is loaded from the module's archive on demand. Null when there is none.
CTokenPicture* FindTokenPicture(const std::string& name);

// Registers every picture file below dataFolder + folder as prefix + "/" + its relative name
// (prefix empty: the relative name alone). Returns the number registered.
int ScanTokenFolder(CAssetMap& tokens, const std::string& dataFolder, const std::string& folder,
                    const std::string& prefix, bool hostOnly);
// Registers every picture entry of the pack (its path on disk) below source as prefix + "/" +
// the entry's part after it; the picture path is packLabel + "@" + the entry.
int ScanTokenPackage(CAssetMap& tokens, const std::string& pack, const std::string& packLabel,
                     const std::string& source, const std::string& prefix, bool hostOnly);
bool IsTokenPictureName(const std::string& name);
