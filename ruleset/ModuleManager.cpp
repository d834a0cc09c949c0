// The module manager: scanning, activation and deactivation, requests and announcements.
#include "ruleset/ModuleManager.h"

#include "database/DataBaseImportInfo.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseXmlReader.h"
#include "database/DataFile.h"
#include "database/DataFileContext.h"
#include "database/DataFileLookup.h"
#include "database/DataFileSet.h"
#include "database/DataNode.h"
#include "database/NameGuard.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/ProgramMode.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "ruleset/AssetManager.h"
#include "ruleset/TokenPrototype.h"
#include "script/ScriptPackageRegistry.h"
#include "script/ScriptEvents.h"
#include "script/ScriptState.h"

#include <lua.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace
{
bool IsHostSide() { return FilesOnHost(); }

// Case-insensitive, and at least one character must precede the suffix: "A.MOD" passes, ".mod"
// does not.
bool EndsWithMod(const std::string& name)
{
    if (name.size() <= 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return tail == ".mod";
}
} // namespace

CModuleManager& CModuleManager::Instance()
{
    static CModuleManager manager;
    return manager;
}

void CModuleManager::RegisterPackage()
{
    CScriptPackageRegistry::Instance().RegisterPackageObject(Instance());
}

CModuleInfo* CModuleManager::Find(const std::string& name)
{
    auto it = m_modules.find(name);
    return it == m_modules.end() ? nullptr : &it->second;
}

// Creates a default record on first use; an existing record keeps every field but the name.
CModuleInfo& CModuleManager::Record(const std::string& name)
{
    CModuleInfo& module = m_modules[name];
    module.name = name;
    return module;
}

// False for every ruleset while no accepted set has been given.
bool CModuleManager::IsAccepted(const std::string& ruleset) const
{
    return m_accepted && m_accepted->count(ruleset) != 0;
}

int CModuleManager::FireModuleEvent(const char* event, const std::string& name)
{
    lua_State* L = ScriptState();
    // Without a script state or script object the event is dropped and 0 is returned.
    if (!L || !HasScriptObject())
        return 0;
    PushScriptObject();
    lua_pushstring(L, name.c_str());
    int handled = FireEvent(L, event, 1);
    lua_pop(L, 2);
    return handled;
}

void CModuleManager::ScanModules()
{
    std::string folder = qv::DataFolderPath() + "modules/";
    for (const std::string& entry : qv::ListFolder(folder, qv::ListKind::Files))
    {
        // Entries that are hidden, not ".mod", unreadable, for a ruleset not accepted, or whose
        // name fails the single-name guard are skipped. A re-scan updates a known record's archive
        // fields but keeps its load state and permission, and fires onModuleAdded again.
        if (entry.empty() || entry[0] == '.' || !EndsWithMod(entry))
            continue;
        CDataBaseImportInfo import;
        if (import.ReadDefinition(folder + entry) != 0 || !IsAccepted(import.GetRuleset()))
            continue;
        if (!GuardSingleName(import.GetModuleName(), "module"))
            continue;
        CModuleInfo& module = Record(import.GetModuleName());
        module.path = folder + entry;
        module.author = import.GetAuthor();
        module.partFlags = import.GetPartFlag();
        std::memcpy(module.digest, import.GetDigest(), sizeof module.digest);
        module.installed = true;
        // Without a thumbnail a 1x1 bitmap is made, so the module's icon key always exists.
        if (auto thumbnail = OpenModuleFile("thumbnail.png", module.name))
            SetModuleThumbnail(module.name, thumbnail->GetContents(), thumbnail->GetLength());
        else
            SetModuleThumbnail(module.name, nullptr, 0);
        FireModuleEvent("onModuleAdded", module.name);
    }
}

void CModuleManager::Activate(const std::string& name)
{
    CModuleInfo* module = Find(name);
    if (!module)
        return;
    // A load state of 3 holds both bits, so the module counts as fully loaded and only the event
    // fires.
    if (module->loadState == kModuleHostLoaded)
    {
        FireModuleEvent("onModuleUpdated", name);
        return;
    }
    // Part bit 2 goes with kModuleClientLoaded and bit 4 with kModuleCommonLoaded, and the host
    // loads all of 7 at once. Client example: local mode, partFlags 6, load state 0, loadedOnHost
    // and installed gives parts 2, then 6.
    const bool host = IsHostSide();
    int parts = 0;
    if (host)
        parts = 7;
    else
    {
        bool clientLoaded = module->loadState & kModuleClientLoaded;
        bool allowed = module->permission == ModuleAllow || module->permission == ModuleAutoload;
        // In local mode the client part loads without a request; otherwise it loads only when an
        // installed, permitted module has a request open.
        if (ProgramMode == ModeLocal && (module->partFlags & 2) && !clientLoaded)
            parts = 2;
        if (module->pending && module->installed && !clientLoaded && allowed && (module->partFlags & 2))
            parts = 2;
        if (module->loadedOnHost && !(module->loadState & kModuleCommonLoaded))
        {
            // Without a local common part, the part is asked of the host once. The loading flag
            // blocks further requests until CommonPartArrived clears it.
            if (module->installed && (module->partFlags & 4))
                parts |= 4;
            else if (!module->loading && m_fileRequester)
            {
                module->loading = true;
                m_fileRequester("common.xml@" + name, 6);
            }
        }
    }
    if (parts)
    {
        CDataBaseImportInfo import;
        // The archive is read again, since it may have been removed or replaced since the scan. A
        // module known only from the host has no path and fails here.
        bool readable = !module->path.empty() && import.ReadDefinition(module->path) == 0 &&
                        IsAccepted(import.GetRuleset()) && import.GetModuleName() == name;
        if (!readable)
        {
            // The archive has gone: nothing is marked loaded, so players wait for nothing.
            LogConsoleFormat(LogRuntime, LogWarning, "Module %s could not be loaded: its archive is missing",
                             name.c_str());
            FireModuleEvent("onModuleUpdated", name);
            return;
        }
        import.LoadParts(parts);
        // The host sets the full state. A client adds bits, so a part loaded earlier stays marked.
        if (host)
            module->loadState = kModuleHostLoaded;
        else
        {
            if (parts & 2)
                module->loadState |= kModuleClientLoaded;
            if (parts & 4)
                module->loadState |= kModuleCommonLoaded;
        }
    }
    if (host)
    {
        LoadModuleTokens(*module);
        if (m_partHooks.loaded)
            m_partHooks.loaded(name);
        // Players hear of the module only when it has a common part, or a client part with a
        // permission set.
        if ((module->partFlags & 4) || ((module->partFlags & 2) && module->permission != ModuleNoPermission))
            SendModuleState(name, nullptr);
    }
    FireModuleEvent("onModuleUpdated", name);
}

void CModuleManager::Deactivate(const std::string& name, bool byScript)
{
    CModuleInfo* module = Find(name);
    if (!module)
        return;
    CDataBaseNode* root = CDataBaseManager::Instance().FindModuleRoot(name);
    // Either nothing is loaded or the database holds no tree for the module. The host still clears
    // its state and tokens; a client keeps its load state.
    if (module->loadState == 0 || !root)
    {
        if (module->loadState != 0 && IsHostSide())
        {
            module->loadState = 0;
            ReleaseModuleTokens(name);
        }
        FireModuleEvent("onModuleUpdated", name);
        return;
    }
    const bool host = IsHostSide();
    int parts = 0;
    if (host)
        parts = 7;
    else
    {
        // Client example: permission Allow, loadedOnHost false, load state 3, not by script gives
        // parts 1|4 = 5. The load state becomes 2 and the client part stays. An autoload module
        // keeps its client part; a disallowed one always loses it.
        if (module->permission != ModuleAutoload)
        {
            if (byScript && (module->loadState & kModuleClientLoaded))
                parts |= module->partFlags & 2;
            if (!module->loadedOnHost)
                parts |= 1;
            if (module->permission == ModuleDisallow)
                parts |= 2;
        }
        if ((module->loadState & kModuleCommonLoaded) && !module->loadedOnHost)
            parts |= 4;
    }
    if (parts)
    {
        // The hook runs before the parts go, while the module's data is still in the database.
        if (host && m_partHooks.unloading)
            m_partHooks.unloading(name);
        UnloadModuleParts(name, parts);
        if (host)
            module->loadState = 0;
        if (parts & 4)
            module->loadState &= ~kModuleCommonLoaded;
        if (parts & 2)
            module->loadState &= ~kModuleClientLoaded;
    }
    if (host)
    {
        ReleaseModuleTokens(name);
        SendModuleState(name, nullptr);
    }
    else if (!module->installed)
    {
        // A module this client knows only from the host loses its record. The pointer is then
        // stale, so the method returns at once without onModuleUpdated.
        FireModuleEvent("onModuleRemoved", name);
        m_modules.erase(name);
        return;
    }
    FireModuleEvent("onModuleUpdated", name);
}

int CModuleManager::UnloadModuleParts(const std::string& name, int parts)
{
    CDataBaseManager& manager = CDataBaseManager::Instance();
    auto& trees = manager.GetModuleTrees();
    auto it = trees.find(name);
    // Returns 1 when the tree is gone afterwards (or its entry was empty), and 0 when no tree was
    // found or children remain.
    if (it == trees.end())
        return 0;
    if (!it->second)
        return 1;
    it->second->RemoveParts(parts);
    if (it->second->GetChildCount() > 0)
        return 0;
    manager.RemoveModuleTree(name);
    return 1;
}

void CModuleManager::RequestActivation(const std::string& name)
{
    if (IsHostSide())
        return;
    CModuleInfo* module = Find(name);
    if (!module)
        return;
    // Sends one MODAQ per open request; pending blocks repeats until the host's answer clears it.
    // The update event fires even when nothing is sent.
    if (!module->pending && module->installed && !(module->loadState & kModuleClientLoaded) &&
        module->permission != ModuleDisallow && (module->partFlags & 2))
    {
        if (INetSender* sender = NetSender())
        {
            CNetMessage message("MODAQ");
            message.WriteStdString(name);
            sender->SendToHost(message);
        }
        module->pending = true;
    }
    FireModuleEvent("onModuleUpdated", name);
}

void CModuleManager::HandleActivationRequest(const std::string& name)
{
    if (!IsHostSide())
        return;
    // A player may only ask for a module the host has installed.
    CModuleInfo* module = Find(name);
    if (!module || !module->installed)
    {
        LogConsoleFormat(LogNetwork, LogWarning, "A request for the unknown module %s was refused", name.c_str());
        return;
    }
    // An allowed request is answered to every player, not only the asker. Otherwise
    // onActivationRequested fires on the first request only, and later ones just keep it pending.
    if (module->permission == ModuleAllow || module->permission == ModuleAutoload)
    {
        SendModuleState(name, nullptr);
        module->pending = false;
    }
    else
    {
        if (!module->pending)
            FireModuleEvent("onActivationRequested", name);
        module->pending = true;
    }
    FireModuleEvent("onModuleUpdated", name);
}

void CModuleManager::SendModuleState(const std::string& name, CNetUser* user)
{
    CModuleInfo* module = Find(name);
    if (!module)
        return;
    if (INetSender* sender = NetSender())
    {
        // ReceiveModuleStateMessage reads the fields back in the same order: name, permission, 1
        // when host-loaded, then the 20 digest bytes.
        CNetMessage message("MODSR");
        message.WriteStdString(name);
        message.WriteInt(module->permission);
        message.WriteInt(module->loadState == kModuleHostLoaded ? 1 : 0);
        message.WriteBytes(module->digest, 20);
        if (user)
            sender->Send(message, user);
        else
            sender->SendToAll(message);
    }
    // Pending is cleared even when there is no sender and nothing went out.
    module->pending = false;
}

void CModuleManager::SendModuleList(CNetUser* user)
{
    // Announcements go to every player; only the closing MODLR goes to the given user. Modules
    // with neither a client nor a common part are skipped.
    for (auto& [name, module] : m_modules)
        if ((module.loadState == kModuleHostLoaded || module.permission == ModuleAllow ||
             module.permission == ModuleAutoload) &&
            (module.partFlags & 6))
            SendModuleState(name, nullptr);
    if (INetSender* sender = NetSender())
        sender->Send(CNetMessage("MODLR"), user);
}

bool CModuleManager::ReceiveModuleStateMessage(CNetMessage& message)
{
    const char* name = message.ReadString();
    int permission = message.ReadInt();
    int loaded = message.ReadInt();
    const uint8_t* digest = message.ReadBytes(20);
    // IsBad is checked once after all four reads.
    if (message.IsBad() || !name || !digest)
        return false;
    // The name becomes a cache pack's file name: one path component only.
    if (!GuardSingleName(name, "module"))
        return false;
    ReceiveModuleState(name, permission, loaded != 0, digest);
    return true;
}

void CModuleManager::ReceiveModuleState(const std::string& name, int permission, bool loadedOnHost,
                                        const unsigned char digest[20])
{
    // Only clients keep the host's view; the host ignores announcements.
    if (IsHostSide())
        return;
    bool existed = m_modules.count(name) != 0;
    CModuleInfo& module = Record(name);
    static const unsigned char zero[20] = {};
    // A digest with any nonzero byte that differs from the local one means the local archive is
    // not the host's. The module then no longer counts as installed, and an open request is
    // dropped.
    bool hasDigest = std::memcmp(digest, zero, 20) != 0;
    if (hasDigest && std::memcmp(digest, module.digest, 20) != 0)
    {
        module.installed = false;
        module.pending = false;
    }
    // Activation follows in three cases. The host has the module loaded and the common part is
    // missing. An open request gets any permission. The permission is autoload or disallow, which
    // also opens a request unless the load state is 3.
    bool activate = false;
    if (loadedOnHost && !(module.loadState & kModuleCommonLoaded) && hasDigest)
        activate = true;
    if (module.pending && permission != ModuleNoPermission)
        activate = true;
    if (permission == ModuleAutoload || permission == ModuleDisallow)
    {
        activate = true;
        if (module.loadState != kModuleHostLoaded)
            module.pending = true;
    }
    bool deactivate = (module.loadedOnHost && !loadedOnHost) ||
                      (permission == ModuleDisallow && (module.loadState & kModuleClientLoaded));
    // Stored before Activate and Deactivate, which read permission and loadedOnHost.
    module.permission = permission;
    module.loadedOnHost = loadedOnHost;
    if (activate)
    {
        // The announcement answers the request open before it; a request a script makes while
        // the module loads (from its events) waits for the host's next answer.
        const bool answered = module.pending;
        Activate(name);
        if (CModuleInfo* still = Find(name); still && answered)
            still->pending = false;
        // A thumbnail is asked for only when the record is new.
        if (!existed && m_fileRequester)
            m_fileRequester("thumbnail.png@" + name, 7);
    }
    // Deactivate may erase the record of a module not installed here, hence the lookup before the
    // last event.
    if (deactivate)
        Deactivate(name, false);
    // Nothing fires for a module that has no permission.
    if (permission != ModuleNoPermission && Find(name))
        FireModuleEvent(existed ? "onModuleUpdated" : "onModuleAdded", name);
}

void CModuleManager::SetPermissions(const std::string& name, bool allow, bool autoload)
{
    CModuleInfo* module = Find(name);
    if (!module)
        return;
    // Autoload needs the archive installed on the host. Otherwise the call falls back to Allow, or
    // to Disallow when allow is false; the permission is never set back to none here.
    if (allow && autoload && module->installed)
    {
        module->permission = ModuleAutoload;
        Activate(name);
        SendModuleState(name, nullptr);
        return;
    }
    module->permission = allow ? ModuleAllow : ModuleDisallow;
    FireModuleEvent("onModuleUpdated", name);
    // A record with no part flags is announced too.
    if (module->partFlags == 0 || (module->partFlags & 6))
        SendModuleState(name, nullptr);
}

std::string CModuleManager::GetModuleFilePath(const std::string& name) const
{
    auto it = m_modules.find(name);
    return it == m_modules.end() ? std::string() : it->second.path;
}

int CModuleManager::IsModuleLoadedOrLoading(const std::string& name) const
{
    auto it = m_modules.find(name);
    // Any nonzero load state counts, a single client bit included.
    return it != m_modules.end() && it->second.loadState != 0 ? 1 : 0;
}

void CModuleManager::SetModuleThumbnail(const std::string& name, const void* bytes, size_t size)
{
    CAssetMap& icons = TheAssetManager().Icons();
    // The bitmap under "module_" plus the name is kept and reloaded in place, and a redraw is
    // requested.
    std::string key = "module_" + name;
    CBitmap* bitmap = icons.FindObject<CBitmap>(key);
    if (!bitmap)
        bitmap = icons.PutObject(key, std::make_unique<CBitmap>());
    if (bytes)
        bitmap->LoadFromMemory(bytes, size, false);
    else
        bitmap->Create(1, 1, false, false);
    CDXCore::Instance().Invalidate(nullptr);
}

void CModuleManager::CommonPartArrived(const std::string& name)
{
    // The common part arrives as a cached file. The loading flag is cleared whether or not the
    // file opened, so Activate may ask again.
    if (OpenModuleFile("common.xml", name))
    {
        CDataBaseImportInfo import(name, 0);
        import.LoadParts(4);
        if (CModuleInfo* module = Find(name))
            module->loadState |= kModuleCommonLoaded;
        FireModuleEvent("onModuleUpdated", name);
    }
    if (CModuleInfo* module = Find(name))
        module->loading = false;
}

void CModuleManager::ThumbnailArrived(const std::string& name)
{
    if (auto file = OpenModuleFile("thumbnail.png", name))
        SetModuleThumbnail(name, file->GetContents(), file->GetLength());
}

void CModuleManager::LoadModuleTokens(const CModuleInfo& module)
{
    CAssetMap& tokens = TheAssetManager().TokenPictures();
    // Each activation holds every picture once; the deactivation lets go of them.
    std::vector<CTokenPrototypeRef> held;
    // Each nonempty entry under tokens/ becomes a picture named entry@module, with forward
    // slashes. Pictures already registered are reused; new ones are registered and offered.
    CDataFileSet set("tokens/", module.path);
    for (CDataFile* file = set.GetCurrent(); file; set.Next(), file = set.GetCurrent())
    {
        if (file->GetLength() == 0)
            continue;
        std::string name = file->GetEntryName() + "@" + module.name;
        std::replace(name.begin(), name.end(), '\\', '/');
        if (!IsAcceptableTokenName(name))
            continue;
        CTokenPrototype* picture = FindTokenPrototype(tokens, name);
        if (!picture)
        {
            picture = RegisterTokenPrototype(tokens, MakeModulePicture(name, module.name, *file));
            OfferTokenPrototype(*picture);
        }
        held.emplace_back(picture);
    }
    // The new references are taken before the old list is dropped, so a reactivation does not let
    // go of pictures that both lists hold.
    m_heldTokens[module.name] = std::move(held);
}

void CModuleManager::ReleaseModuleTokens(const std::string& module)
{
    auto held = m_heldTokens.find(module);
    if (held == m_heldTokens.end())
        return;
    // The map entry is erased before the references are let go.
    std::vector<CTokenPrototypeRef> released = std::move(held->second);
    m_heldTokens.erase(held);
    released.clear();
}

std::unique_ptr<CTokenPrototype> CModuleManager::MakeModulePicture(const std::string& name,
                                                                   const std::string& module, CDataFile& file)
{
    // Host only: module pictures are not offered to players; the picture lives in memory.
    auto picture = std::make_unique<CTokenPrototype>(name, TokenHostOnly, TokenBagFolderOf(name), std::string(),
                                                     std::string());
    // A picture that cannot be read is logged and still returned.
    if (picture->LoadBitmapFromMemory(file.GetContents(), file.GetLength()) != 0)
        LogConsoleFormat(LogRuntime, LogWarning, "Token picture %s could not be read", name.c_str());
    picture->SetModuleName(module);
    return picture;
}

CTokenPrototypeRef CModuleManager::LoadTokenPrototype(const std::string& reference)
{
    std::string file, module;
    // Expects "file@module". An unacceptable name, an empty part or a file missing from the module
    // gives an empty reference. The picture is not added to m_heldTokens.
    if (!IsAcceptableTokenName(reference) || !SplitModuleReference(reference, file, module) || file.empty() ||
        module.empty())
        return {};
    CAssetMap& tokens = TheAssetManager().TokenPictures();
    CTokenPrototype* picture = FindTokenPrototype(tokens, reference);
    if (!picture)
    {
        auto entry = OpenModuleFile(file, module);
        if (!entry)
            return {};
        picture = RegisterTokenPrototype(tokens, MakeModulePicture(reference, module, *entry));
        OfferTokenPrototype(*picture);
    }
    return CTokenPrototypeRef(picture);
}

void CModuleManager::Reset(bool forget)
{
    // Only the script object is released; records, held pictures and load states stay.
    ReleaseScriptObject();
    // A reload of the campaign data keeps the records: forgetting them would let the
    // shutdown save an empty module state over the campaign's.
    (void)forget;
}
