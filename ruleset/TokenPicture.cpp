// Token pictures of the asset registry and the scans that find them.
#include "ruleset/TokenPicture.h"

#include "database/PackReader.h"
#include "platform/Files.h"
#include "render/Bitmap.h"
#include "ruleset/AssetManager.h"
#include "ruleset/ModuleManager.h"
#include "ruleset/RulesetFiles.h"

namespace
{
// The scanned folder is depth 0; folders more than 16 levels below it are skipped without notice.
constexpr int kMaxFolderDepth = 16;

// Depth-first: sub-folders are scanned before this folder's own files. relative is the path below
// dataFolder and namePrefix the registry name built so far; count grows once per picture put into
// the map.
void ScanInto(CAssetMap& tokens, const std::string& dataFolder, const std::string& relative,
              const std::string& namePrefix, int kind, int depth, int& count)
{
    if (depth > kMaxFolderDepth)
        return;
    std::string folder = qv::JoinPath(dataFolder, relative);
    // Folders whose names start with '.' are not entered.
    for (const std::string& name : qv::ListFolder(folder, qv::ListKind::Folders))
        if (name[0] != '.')
            ScanInto(tokens, dataFolder, relative + "/" + name, namePrefix + name + "/", kind, depth + 1,
                     count);
    for (const std::string& name : qv::ListFolder(folder, qv::ListKind::Files))
        if (IsTokenPictureName(name))
        {
            // Name and path differ: a.png found in "tokens/elf" under prefix "pc/elf/" is named
            // "pc/elf/a.png" but has the path "tokens/elf/a.png".
            tokens.PutObject(namePrefix + name, std::make_unique<CTokenPicture>(relative + "/" + name, kind));
            ++count;
        }
}
} // namespace

CTokenPicture::CTokenPicture(std::string picturePath, int sourceKind)
    : m_picturePath(std::move(picturePath)), m_sourceKind(sourceKind)
{
}

CTokenPicture::~CTokenPicture() = default;

// Decoding into a local bitmap first means a failed decode, or a null pointer, leaves any earlier
// picture in place.
int CTokenPicture::LoadBitmapFromMemory(const void* bytes, size_t size)
{
    auto bitmap = std::make_unique<CBitmap>();
    if (!bytes || !bitmap->LoadFromMemory(bytes, size, false))
        return -1;
    m_bitmap = std::move(bitmap);
    return 0;
}

// Example: "tokens/pc/elf.png@mod" loses "tokens/", is cut at '@' to "pc/elf.png" and gives "pc".
// Without an '@', substr up to npos keeps the whole string.
std::string TokenBagFolderOf(const std::string& name)
{
    std::string folder = name.starts_with("tokens/") ? name.substr(7) : name;
    folder = folder.substr(0, folder.find('@'));
    size_t separator = folder.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : folder.substr(0, separator);
}

void ReleaseTokenPicture(CAssetMap& tokens, const std::string& name)
{
    CTokenPicture* picture = tokens.FindObject<CTokenPicture>(name);
    // Only a picture with a module name is erased, so folder and pack pictures stay registered
    // even at zero references.
    if (picture && picture->Release() <= 0 && !picture->ModuleName().empty())
        tokens.Erase(name);
}

CTokenPicture* FindTokenPicture(const std::string& name)
{
    if (CTokenPicture* picture = TheAssetManager().TokenPictures().FindObject<CTokenPicture>(name))
        return picture;
    // A plain name that is not registered gives null; only "file@module" names reach the module
    // manager's loader.
    return name.find('@') == std::string::npos ? nullptr : ModuleManager().LoadTokenPrototype(name);
}

bool IsTokenPictureName(const std::string& name)
{
    // The ending is matched without regard to case: "Elf.PNG" passes, "elf.png.txt" does not.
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
    // A non-empty prefix gets its '/' here. hostOnly picks one source kind for every picture
    // found.
    ScanInto(tokens, dataFolder, folder, prefix.empty() ? "" : prefix + "/",
             hostOnly ? TokenHostOnly : TokenVisibleToUsers, 0, count);
    return count;
}

int ScanTokenPackage(CAssetMap& tokens, const std::string& pack, const std::string& packLabel,
                     const std::string& source, const std::string& prefix, bool hostOnly)
{
    std::optional<std::string> cleaned = qv::ResolveUnder("", source);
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
        std::string name = qv::ToForwardSlashes(info.name);
        // The length test drops the folder entry itself. Entry "tokens/elf/a.png" under source
        // "tokens" and prefix "pc" is registered as "pc/elf/a.png".
        if (name.size() <= folder.size() || name.compare(0, folder.size(), folder) != 0 ||
            !IsTokenPictureName(name))
            continue;
        tokens.PutObject(prefix + "/" + name.substr(folder.size()),
                         std::make_unique<CTokenPicture>(packLabel + "@" + name,
                                                         hostOnly ? TokenHostOnly : TokenVisibleToUsers));
        ++count;
    }
    return count;
}
