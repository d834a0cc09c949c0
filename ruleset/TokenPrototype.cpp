// Token prototypes of the asset registry and the scans that find them.
#include "ruleset/TokenPrototype.h"

#include "database/DataFile.h"
#include "database/DataFileLookup.h"
#include "database/PackReader.h"
#include "database/TokenValue.h"
#include "net/ProgramMode.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/gfx/Image.h"
#include "render/Bitmap.h"
#include "ruleset/AssetManager.h"
#include "ruleset/ModuleManager.h"
#include "ruleset/RulesetFiles.h"

namespace
{
// The scanned folder is depth 0; anything more than 16 levels below it is skipped.
constexpr int kMaxFolderDepth = 16;

// The requester is a function-local static, so it exists whatever the order of static
// initialization. It stays empty until SetTokenPictureRequester fills it, and LoadBitmap tests it
// before calling.
std::function<bool(const std::string&)>& PictureRequester()
{
    static std::function<bool(const std::string&)> requester;
    return requester;
}

TokenPrototypeFiling& Filing()
{
    static TokenPrototypeFiling filing;
    return filing;
}

// A name found on disk or in a pack that a prototype may take; the others are left out.
bool AcceptFoundName(const std::string& name)
{
    return IsAcceptableTokenName(name);
}

// folder stays fixed while sub collects the path below it, because sub becomes the bag path and
// folder the source folder. Example: folder "tokens/shared", prefix "tokens", sub "elf" and file
// a.png give the name "tokens/elf/a.png", the file "tokens/shared/elf/a.png" and the bag "elf".
void ScanInto(CAssetMap& tokens, const std::string& dataFolder, const std::string& folder,
              const std::string& sub, const std::string& prefix, int kind, int depth, int& count)
{
    if (depth > kMaxFolderDepth)
        return;
    const std::string below = sub.empty() ? folder : folder + "/" + sub;
    const std::string listed = qv::JoinPath(dataFolder, below);
    // Listings never follow symbolic links, so a link back up the tree cannot loop.
    for (const std::string& entry : qv::ListFolder(listed, qv::ListKind::Folders))
        if (entry[0] != '.')
            ScanInto(tokens, dataFolder, folder, sub.empty() ? entry : sub + "/" + entry, prefix, kind,
                     depth + 1, count);
    for (const std::string& entry : qv::ListFolder(listed, qv::ListKind::Files))
    {
        if (entry[0] == '.' || !IsTokenPictureName(entry))
            continue;
        std::string name =
            qv::ToForwardSlashes(sub.empty() ? prefix + "/" + entry : prefix + "/" + sub + "/" + entry);
        std::string file = below + "/" + entry;
        // A name already in the map keeps its first prototype. The file path must also fit the
        // prototype's 259-byte path limit.
        if (!AcceptFoundName(name) || file.size() > CTokenPrototype::kMaxPathLength ||
            FindTokenPrototype(tokens, name))
            continue;
        // A file that is no picture the program reads is neither offered nor served.
        if (!qv::gfx::IsImageFile(qv::JoinPath(dataFolder, file)))
        {
            LogConsoleFormat(LogRuntime, LogWarning,
                             "The token picture \"%s\" cannot be read as a picture and is left out",
                             file.c_str());
            continue;
        }
        RegisterTokenPrototype(tokens, std::make_unique<CTokenPrototype>(name, kind, sub, folder, file));
        ++count;
    }
}
} // namespace

// The map's own reference to one prototype.
class CTokenPrototypeEntry : public CAsset
{
public:
    // The entry's CTokenPrototypeRef is the map's counted reference. The back pointer it sets is
    // what IsRegistered, References and the module check in Release read.
    CTokenPrototypeEntry(CAssetMap& map, CTokenPrototype* prototype) : m_ref(prototype)
    {
        prototype->m_registry = &map;
    }
    // The destructor body runs before m_ref releases. A Release set off by that drop therefore
    // sees no registry and does not try to erase the entry again.
    ~CTokenPrototypeEntry() override
    {
        if (m_ref)
            m_ref->m_registry = nullptr;
    }
    CTokenPrototype* Get() const { return m_ref.Get(); }

private:
    CTokenPrototypeRef m_ref;
};

// Members initialize in declaration order, so bagPath is copied into m_sourceBagPath before it is
// moved into m_bagPath.
CTokenPrototype::CTokenPrototype(std::string name, int sourceKind, std::string bagPath,
                                 std::string sourceFolder, std::string filePath)
    : m_name(std::move(name)), m_sourceBagPath(bagPath), m_bagPath(std::move(bagPath)),
      m_sourceFolder(std::move(sourceFolder)), m_filePath(std::move(filePath)), m_sourceKind(sourceKind)
{
}

CTokenPrototype::~CTokenPrototype() = default;

// m_loadTried is set first so that GetBitmap does not retry after a failure. An empty source
// folder marks a pack entry, read through OpenRulesetFile (nothing at all if the file path is
// empty too). Otherwise a player's program fetches the picture by name and every other program
// reads the plain file.
int CTokenPrototype::LoadBitmap()
{
    m_loadTried = true;
    m_bitmap = std::make_unique<CBitmap>();
    std::unique_ptr<CDataFile> file;
    if (m_sourceFolder.empty())
    {
        if (!m_filePath.empty())
            file = OpenRulesetFile(m_filePath);
    }
    else if (ProgramMode == ModeClient)
        file = OpenTokenFile(m_name);
    else
        file = OpenPlainFile(m_filePath, false);
    if (file && m_bitmap->LoadFromMemory(file->GetContents(), file->GetLength(), false))
        return 0;
    m_bitmap.reset();
    // The host gives -1 and a local program gives 1 without asking. A player's program asks the
    // requester if one is installed and gives 1 either way.
    if (ProgramMode != ModeClient)
        return ProgramMode == ModeHost ? -1 : 1;
    if (auto& request = PictureRequester())
        request(m_name);
    return 1;
}

// m_bitmap is replaced before decoding, so a failure leaves no picture even where one was held
// before.
int CTokenPrototype::LoadBitmapFromMemory(const void* bytes, size_t size)
{
    m_loadTried = true;
    m_bitmap = std::make_unique<CBitmap>();
    if (bytes && m_bitmap->LoadFromMemory(bytes, size, false))
        return 0;
    m_bitmap.reset();
    return -1;
}

// The copy is made in a local, so a failed copy keeps the current picture. m_loadTried is still
// set, which stops GetBitmap from reading the file later.
bool CTokenPrototype::CopyBitmapFrom(const CBitmap& source)
{
    m_loadTried = true;
    auto copy = std::make_unique<CBitmap>();
    if (!copy->CopyFrom(source))
        return false;
    m_bitmap = std::move(copy);
    return true;
}

// After a result of 1 on a player's program, this stays null until a picture is put in through
// LoadBitmapFromMemory or CopyBitmapFrom.
CBitmap* CTokenPrototype::GetBitmap()
{
    if (!m_bitmap && !m_loadTried)
        LoadBitmap();
    return m_bitmap.get();
}

// Example: a module's prototype held by the map, one token and one shown bag cell has count 3 and
// shown 1. The token's release leaves 2 - 1 = 1, so the prototype starts leaving. A ReleaseShown
// made from the leaving callback brings the count to 1 and returns on m_leaving. Erasing the entry
// then drops the count to 0.
void CTokenPrototype::Release()
{
    if (--m_count <= 0)
    {
        delete this;
        return;
    }
    // m_count - m_shown == 1 means the map is the only holder that does more than show the
    // prototype. Prototypes without a module name, or not registered, never leave the map here.
    if (m_leaving || m_count - m_shown != 1 || !m_registry || m_moduleName.empty())
        return;
    // Only the map holds a module's prototype now (besides what shows it): it goes. What shows
    // it lets go first; erasing the entry then releases the map's reference, which deletes it
    // unless something still shows it. Nothing of this object is touched afterwards.
    m_leaving = true;
    if (m_shown > 0 && Filing().leaving)
        Filing().leaving(*this);
    // The name is copied because Erase may delete this object, which would free m_name while Erase
    // still reads it.
    m_registry->Erase(std::string(m_name));
}

void SetTokenPrototypeFiling(TokenPrototypeFiling filing)
{
    Filing() = std::move(filing);
}

void OfferTokenPrototype(CTokenPrototype& prototype)
{
    if (Filing().added)
        Filing().added(prototype);
}

// On a duplicate, the new prototype is destroyed with the unique_ptr and the existing one is
// returned. Otherwise the entry's reference raises the new prototype's count from 0 to 1.
CTokenPrototype* RegisterTokenPrototype(CAssetMap& tokens, std::unique_ptr<CTokenPrototype> prototype)
{
    if (!prototype)
        return nullptr;
    if (CTokenPrototype* existing = FindTokenPrototype(tokens, prototype->Name()))
        return existing;
    CTokenPrototype* raw = prototype.release();
    std::string name = raw->Name();
    tokens.Put(name, std::make_unique<CTokenPrototypeEntry>(tokens, raw));
    return raw;
}

CTokenPrototype* FindTokenPrototype(const CAssetMap& tokens, const std::string& name)
{
    // This returns a bare pointer that holds no reference; wrap it in a CTokenPrototypeRef to keep
    // it past the map's own hold.
    auto* entry = tokens.FindObject<CTokenPrototypeEntry>(name);
    return entry ? entry->Get() : nullptr;
}

CTokenPrototype* FindTokenPrototype(const std::string& name)
{
    return FindTokenPrototype(TheAssetManager().TokenPictures(), name);
}

void ForEachTokenPrototype(const CAssetMap& tokens, const std::function<void(CTokenPrototype&)>& visit)
{
    tokens.ForEach(
        [&](const std::string&, CAsset& asset)
        {
            if (auto* entry = dynamic_cast<CTokenPrototypeEntry*>(&asset); entry && entry->Get())
                visit(*entry->Get());
        });
}

CTokenPrototypeRef AcquireTokenPrototype(const std::string& name)
{
    if (CTokenPrototype* prototype = FindTokenPrototype(name))
        return CTokenPrototypeRef(prototype);
    // A plain name that is not registered gives an empty reference; only a "file@module" name
    // reaches the module manager's loader.
    if (name.find('@') == std::string::npos)
        return {};
    return ModuleManager().LoadTokenPrototype(name);
}

void InstallTokenValueBinding()
{
    TokenPrototypeBinding binding;
    // Without modules only the registry is consulted, so no archive is read for the value.
    binding.acquire = [](const std::string& name, bool withModules) -> CTokenPrototype*
    {
        CTokenPrototypeRef ref =
            withModules ? AcquireTokenPrototype(name) : CTokenPrototypeRef(FindTokenPrototype(name));
        CTokenPrototype* held = ref.Get();
        if (held)
            held->Retain(); // the value's own reference, kept past the local one
        return held;
    };
    binding.release = [](CTokenPrototype* prototype) { prototype->Release(); };
    SetTokenPrototypeBinding(binding);
}

void SetTokenPictureRequester(std::function<bool(const std::string& name)> requester)
{
    PictureRequester() = std::move(requester);
}

std::string TokenBagFolderOf(const std::string& name)
{
    std::string folder = name.starts_with("tokens/") ? name.substr(7) : name;
    folder = folder.substr(0, folder.find('@'));
    size_t separator = folder.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : folder.substr(0, separator);
}

// The character test reads each byte as unsigned, so bytes above 127 pass. For example,
// "pc/elf.png" is accepted and "c:/elf.png" is refused for its ':'.
bool IsAcceptableTokenName(const std::string& name)
{
    if (name.empty() || name.size() > CTokenPrototype::kMaxNameLength)
        return false;
    for (char c : name)
        if (c == ':' || static_cast<unsigned char>(c) < 32)
            return false;
    return qv::ResolveUnder(std::string(), name).has_value();
}

bool IsTokenPictureName(const std::string& name)
{
    for (const char* ending : {".png", ".jpg", ".jpeg", ".bmp", ".gif", ".tga"})
        if (EndsWithNoCase(name, ending))
            return true;
    return false;
}

int ScanTokenFolder(CAssetMap& tokens, const std::string& dataFolder, const std::string& folder,
                    const std::string& prefix, bool hostOnly)
{
    int count = 0;
    if (!qv::ResolveUnder(dataFolder, folder))
        return 0;
    ScanInto(tokens, dataFolder, folder, std::string(), prefix,
             hostOnly ? TokenHostOnly : TokenVisibleToUsers, 0, count);
    return count;
}

int ScanTokenPackage(CAssetMap& tokens, const std::string& pack, const std::string& root,
                     const std::string& prefix, bool hostOnly)
{
    std::optional<std::string> cleaned = qv::ResolveUnder("", root);
    if (!cleaned)
        return 0;
    std::string folder = *cleaned + "/";
    CPackReader reader(pack);
    int count = 0;
    for (bool more = reader.GoToFirst(); more; more = reader.GoToNext())
    {
        CPackReader::EntryInfo info;
        if (!reader.CurrentInfo(info))
            continue;
        std::string entry = qv::ToForwardSlashes(info.name);
        if (entry.size() <= folder.size() || entry.compare(0, folder.size(), folder) != 0 ||
            !IsTokenPictureName(entry))
            continue;
        // Example: root "tokens", prefix "tokens" and entry "tokens/elf/a.png" give the rest
        // "elf/a.png", the name "tokens/elf/a.png" and the bag "elf". The empty source folder is
        // what sends LoadBitmap through OpenRulesetFile.
        std::string rest = entry.substr(folder.size());
        std::string name = prefix + "/" + rest;
        size_t slash = rest.find_last_of('/');
        std::string bag = slash == std::string::npos ? std::string() : rest.substr(0, slash);
        // Any part of the rest that starts with '.' excludes the entry, as the folder scan does
        // for dot names. A name that is already registered keeps its prototype.
        if (rest.find("/.") != std::string::npos || rest[0] == '.' || !AcceptFoundName(name) ||
            FindTokenPrototype(tokens, name))
            continue;
        auto prototype = std::make_unique<CTokenPrototype>(
            name, hostOnly ? TokenHostOnly : TokenVisibleToUsers, bag, std::string(), entry);
        prototype->SetFromPackage(true);
        RegisterTokenPrototype(tokens, std::move(prototype));
        ++count;
    }
    return count;
}
