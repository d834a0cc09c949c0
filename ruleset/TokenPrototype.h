// Token prototypes: token pictures known by name, held in the asset registry's token map, and
// the scans that fill the map from the token folders and the ruleset's package.
//
// Every holder of a prototype (the registry's map, a token, a floating token, a bound token
// value, a drag slot, a hot key, a module) holds one counted reference through
// CTokenPrototypeRef. Emptying the map at a reload drops only the map's references, so a
// prototype that something still shows lives on until its last holder lets go.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class CAssetMap;
class CBitmap;

// Where a token picture may be seen: 0 offered to every user, 1 the host's own (a module's too).
enum ETokenSourceKind
{
    TokenVisibleToUsers = 0,
    TokenHostOnly = 1,
};

class CTokenPrototype
{
public:
    // Longest name and path a prototype takes: its fields hold 256 and 260 bytes.
    static constexpr size_t kMaxNameLength = 255;
    static constexpr size_t kMaxPathLength = 259;

    // bagPath fills both the source bag path and the bag path; sourceFolder is the scanned
    // folder below the data folder ("cache" for a picture the host's library announced, empty
    // otherwise); filePath is where the picture is read from (empty when it arrives otherwise).
    CTokenPrototype(std::string name, int sourceKind, std::string bagPath, std::string sourceFolder,
                    std::string filePath);
    virtual ~CTokenPrototype();
    CTokenPrototype(const CTokenPrototype&) = delete;
    CTokenPrototype& operator=(const CTokenPrototype&) = delete;

    const std::string& Name() const { return m_name; }
    const std::string& SourceBagPath() const { return m_sourceBagPath; }
    const std::string& BagPath() const { return m_bagPath; }
    void SetBagPath(std::string path) { m_bagPath = std::move(path); }
    const std::string& SourceFolder() const { return m_sourceFolder; }
    const std::string& FilePath() const { return m_filePath; }
    int SourceKind() const { return m_sourceKind; }
    bool FromPackage() const { return m_fromPackage; }
    void SetFromPackage(bool on) { m_fromPackage = on; }
    // Made from a portrait: the token bag does not show it.
    bool Hidden() const { return m_hidden; }
    void SetHidden(bool hidden) { m_hidden = hidden; }
    // Set for a prototype read from a module archive; it leaves the map at its last release.
    const std::string& ModuleName() const { return m_moduleName; }
    void SetModuleName(std::string module) { m_moduleName = std::move(module); }

    // Reads the picture: 0 read; -1 not there on the host; 1 not there on a player's program,
    // which has asked the host for it (a local program asks nobody).
    int LoadBitmap();
    // Decodes a picture held in memory: 0, or -1 when it cannot be read (then there is none).
    int LoadBitmapFromMemory(const void* bytes, size_t size);
    // Takes a copy of a picture made here (a portrait); false when it cannot be copied.
    bool CopyBitmapFrom(const CBitmap& source);
    // The picture, read the first time something needs it; nullptr while there is none.
    CBitmap* GetBitmap();
    // The picture as it is now, without reading it.
    const CBitmap* Bitmap() const { return m_bitmap.get(); }

    void Retain() { ++m_count; }
    // One holder lets go. The last one deletes the prototype; a module's prototype that only
    // the map (and what merely shows it) still holds leaves the map: what shows it is told to
    // let go first, and it is deleted with the last reference.
    void Release();
    // A reference of something that only shows the prototype (the token bag's cells): it keeps
    // the object alive but does not keep a module's prototype in the map.
    void RetainShown()
    {
        ++m_count;
        ++m_shown;
    }
    void ReleaseShown()
    {
        --m_shown;
        Release();
    }
    // The holders besides the map.
    int References() const { return m_count - (m_registry ? 1 : 0); }
    bool IsRegistered() const { return m_registry != nullptr; }

private:
    friend class CTokenPrototypeEntry;

    std::string m_name;
    std::string m_sourceBagPath;
    std::string m_bagPath;
    std::string m_sourceFolder;
    std::string m_filePath;
    std::unique_ptr<CBitmap> m_bitmap;
    int m_sourceKind;
    bool m_fromPackage = false;
    bool m_hidden = false;
    bool m_loadTried = false;
    std::string m_moduleName;
    int m_count = 0;
    int m_shown = 0;       // the references of RetainShown among m_count
    bool m_leaving = false; // leaving the map: releases on the way do not start it again
    CAssetMap* m_registry = nullptr; // the map that holds it, while it does
};

// One counted reference of a prototype: retained while held, released when dropped.
class CTokenPrototypeRef
{
public:
    CTokenPrototypeRef() = default;
    // Takes a new reference.
    explicit CTokenPrototypeRef(CTokenPrototype* prototype) : m_prototype(prototype)
    {
        if (m_prototype)
            m_prototype->Retain();
    }
    // A reference that only shows the prototype (RetainShown).
    static CTokenPrototypeRef Shown(CTokenPrototype* prototype)
    {
        CTokenPrototypeRef ref;
        ref.m_prototype = prototype;
        ref.m_shown = true;
        if (prototype)
            prototype->RetainShown();
        return ref;
    }
    // Takes over a reference the caller already holds.
    static CTokenPrototypeRef Adopt(CTokenPrototype* retained)
    {
        CTokenPrototypeRef ref;
        ref.m_prototype = retained;
        return ref;
    }
    CTokenPrototypeRef(const CTokenPrototypeRef& other)
        : CTokenPrototypeRef(other.m_shown ? Shown(other.m_prototype) : CTokenPrototypeRef(other.m_prototype))
    {
    }
    CTokenPrototypeRef(CTokenPrototypeRef&& other) noexcept
        : m_prototype(other.m_prototype), m_shown(other.m_shown)
    {
        other.m_prototype = nullptr;
    }
    CTokenPrototypeRef& operator=(CTokenPrototypeRef other) noexcept
    {
        std::swap(m_prototype, other.m_prototype);
        std::swap(m_shown, other.m_shown);
        return *this;
    }
    ~CTokenPrototypeRef() { Reset(); }

    void Reset()
    {
        CTokenPrototype* held = m_prototype;
        m_prototype = nullptr;
        if (held && m_shown)
            held->ReleaseShown();
        else if (held)
            held->Release();
    }
    CTokenPrototype* Get() const { return m_prototype; }
    CTokenPrototype* operator->() const { return m_prototype; }
    explicit operator bool() const { return m_prototype != nullptr; }

private:
    CTokenPrototype* m_prototype = nullptr;
    bool m_shown = false;
};

// Enters the prototype into the map under its name, unless the map already has that name:
// then the new one is discarded. Returns the prototype the map holds under the name.
CTokenPrototype* RegisterTokenPrototype(CAssetMap& tokens, std::unique_ptr<CTokenPrototype> prototype);
// The prototype of exactly that name in the map, or nullptr.
CTokenPrototype* FindTokenPrototype(const CAssetMap& tokens, const std::string& name);
// In the program's registry.
CTokenPrototype* FindTokenPrototype(const std::string& name);
// Every prototype of the map, in name order.
void ForEachTokenPrototype(const CAssetMap& tokens, const std::function<void(CTokenPrototype&)>& visit);
// A reference to the registry's prototype of the name; a module's picture ("file@module") that
// is not registered is read from the module's archive. Empty when there is none.
CTokenPrototypeRef AcquireTokenPrototype(const std::string& name);

// Plugs the registry into the database's token values, so that a value in use binds its
// prototype.
void InstallTokenValueBinding();

// Who files prototypes that become available while the program runs (a module's pictures, a
// picture that arrived from the host) and drops those that leave the map (a module's): the
// token bag while it is open plugs itself in.
struct TokenPrototypeFiling
{
    std::function<void(CTokenPrototype&)> added;
    std::function<void(CTokenPrototype&)> leaving;
};
void SetTokenPrototypeFiling(TokenPrototypeFiling filing);
// Offers a prototype that has just become available (or got its picture) to the filing.
void OfferTokenPrototype(CTokenPrototype& prototype);

// How a player's program asks the host for a missing picture (a download kept in memory);
// the network plugs itself in. False when nothing was asked.
void SetTokenPictureRequester(std::function<bool(const std::string& name)> requester);

// The token bag folder of a token name: "tokens/" dropped, cut at "@", the part before the
// last '/' or '\' (empty without one).
std::string TokenBagFolderOf(const std::string& name);

// A name a prototype may have: not empty, at most kMaxNameLength bytes, without ":" or a line
// break (the token bag's layout file keeps names on lines), NUL or control characters, and
// without a part that would leave a folder (it names the picture to fetch from the host).
bool IsAcceptableTokenName(const std::string& name);
bool IsTokenPictureName(const std::string& name);

// Registers every picture below dataFolder + folder as prefix "/" sub-folders "/" file name,
// source folder `folder`, file path below the data folder. Names already in the map stay.
// Dot-names are skipped with all below them; symbolic links are not followed. Returns the
// number registered.
int ScanTokenFolder(CAssetMap& tokens, const std::string& dataFolder, const std::string& folder,
                    const std::string& prefix, bool hostOnly);
// Registers every picture entry of the pack below root as prefix "/" the rest of the entry's
// name; the file path is the entry's name, and the prototype is marked as the package's.
int ScanTokenPackage(CAssetMap& tokens, const std::string& pack, const std::string& root,
                     const std::string& prefix, bool hostOnly);
