// The script package "User".
#include "app/UserPackage.h"

#include "app/ProgramState.h"
#include "app/SessionManager.h"
#include "chat/Scene.h"
#include "database/DataBaseNodeScript.h"
#include "database/DataBaseScriptBinding.h"
#include "database/DataFile.h"
#include "database/DataFileLookup.h"
#include "net/IdentityManager.h"
#include "net/LocalCharacters.h"
#include "net/NetManager.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "net/NetUser.h"
#include "net/PortraitReceiver.h"
#include "net/PortraitUpload.h"
#include "platform/ConsoleLog.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/gfx/Image.h"
#include "render/ParseColor.h"
#include "table/PointerColours.h"
#include "script/ScriptBudget.h"
#include "script/ScriptEvents.h"
#include "script/ScriptPackageRegistry.h"
#include "script/ScriptState.h"
#include "script/ScriptValueRef.h"

#include <cstdio>
#include <lua.hpp>

namespace
{
// lua_type is strict: a number argument does not count as a string here, though Text would convert
// it.
bool IsString(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TSTRING;
}

std::string Text(lua_State* L, int index)
{
    size_t length = 0;
    // lua_tolstring turns a number on the stack into a string in place; any other non-string gives
    // null and so an empty result. The length keeps embedded zero bytes.
    const char* text = lua_tolstring(L, index, &length);
    return text ? std::string(text, length) : std::string();
}

// Calls the function below nargs arguments, protected; an error is logged as a Script error.
void CallBack(lua_State* L, int nargs)
{
    ScriptProtectedCall(L, nargs, 0);
}

void SendBell(CNetUser* user)
{
    INetSender* sender = NetSender();
    // Only the host rings bells; on a client, or with no sender, nothing is sent.
    if (!sender || !sender->IsHost())
        return;
    CNetMessage bell("BELLR");
    const uint8_t sound = 0;
    bell.WriteBytes(&sound, 1);
    // A null user means every connected user hears the bell.
    if (user)
        sender->Send(bell, user);
    else
        sender->SendToAll(bell);
}
} // namespace

CUserPackage& UserPackage()
{
    // One package for the whole program, created on first use, so the lambdas in Connect that
    // capture this stay valid.
    static CUserPackage package;
    return package;
}

CUserPackage::CUserPackage() : CScriptBase("User") {}

CUserPackage::~CUserPackage() = default;

void CUserPackage::RegisterPackage()
{
    // Callbacks of an earlier script state can never be called.
    ForgetRequests();
    CScriptPackageRegistry::Instance().RegisterPackageObject(*this);
}

void CUserPackage::Connect()
{
    CIdentityManager::Events& events = IdentityManager().GetEvents();
    // Each assignment replaces the handler the identity manager held for that event, so only the
    // last one set reaches a package.
    events.login = [this](const std::string& user, bool in) { OnLogin(user, in); };
    events.userState = [this](const std::string& user, int state) { OnUserState(user, state); };
    events.activation = [this](const std::string& id, const std::string& owner, bool active)
    { OnActivation(id, owner, active); };
    events.stateChange = [this](const std::string& id, const std::string& owner, const std::string& what,
                                const std::string& value) { OnStateChange(id, owner, what, value); };
    events.reply = [this](bool granted, const std::string& requested, const std::string& id)
    { OnIdentityReply(granted, requested, id); };
    events.listEntry = [this](int32_t tag, const std::string& name, const std::string& text)
    { OnListEntry(tag, name, text); };
}

void CUserPackage::ForgetRequests()
{
    // Dropping the entries drops their stored script callbacks too, so a reply to an earlier
    // request finds nothing and is ignored.
    m_pending.clear();
    m_listRequests.clear();
}

void CUserPackage::RegisterMethods(lua_State* L)
{
    static const CScriptMethod methods[] = {
        ScriptMethod<&CUserPackage::GetAllActiveIdentities>("getAllActiveIdentities"),
        ScriptMethod<&CUserPackage::IsOwnedIdentity>("isOwnedIdentity"),
        ScriptMethod<&CUserPackage::GetIdentityColor>("getIdentityColor"),
        ScriptMethod<&CUserPackage::SetCurrentIdentityColors>("setCurrentIdentityColors"),
        ScriptMethod<&CUserPackage::GetCurrentIdentityColors>("getCurrentIdentityColors"),
        ScriptMethod<&CUserPackage::GetCurrentIdentity>("getCurrentIdentity"),
        ScriptMethod<&CUserPackage::SetCurrentIdentity>("setCurrentIdentity"),
        ScriptMethod<&CUserPackage::GetIdentityOwner>("getIdentityOwner"),
        ScriptMethod<&CUserPackage::GetIdentityLabel>("getIdentityLabel"),
        ScriptMethod<&CUserPackage::GetUsername>("getUsername"),
        ScriptMethod<&CUserPackage::GetCampaignName>("getCampaignName"),
        ScriptMethod<&CUserPackage::GetRulesetName>("getRulesetName"),
        ScriptMethod<&CUserPackage::IsHost>("isHost"),
        ScriptMethod<&CUserPackage::IsLocal>("isLocal"),
        ScriptMethod<&CUserPackage::GetPortraitFileList>("getPortraitFileList"),
        ScriptMethod<&CUserPackage::RequestIdentity>("requestIdentity"),
        ScriptMethod<&CUserPackage::ReleaseIdentity>("releaseIdentity"),
        ScriptMethod<&CUserPackage::CreateLocalIdentity>("createLocalIdentity"),
        ScriptMethod<&CUserPackage::GetLocalIdentities>("getLocalIdentities"),
        ScriptMethod<&CUserPackage::GetRemoteIdentities>("getRemoteIdentities"),
        ScriptMethod<&CUserPackage::GetLocalIdentityPortrait>("getLocalIdentityPortrait"),
        ScriptMethod<&CUserPackage::SetLocalIdentityPortrait>("setLocalIdentityPortrait"),
        ScriptMethod<&CUserPackage::SetPortrait>("setPortrait"),
        ScriptMethod<&CUserPackage::RingBell>("ringBell"),
    };
    RegisterMethodList(L, methods);
}

void CUserPackage::DeclareEvents(lua_State* L)
{
    DeclareEvent(L, "onLogin");
    DeclareEvent(L, "onUserStateChange");
    DeclareEvent(L, "onIdentityActivation");
    DeclareEvent(L, "onIdentityStateChange");
}

void CUserPackage::Fire(const char* event, const std::function<int(lua_State*)>& push)
{
    lua_State* L = ScriptState();
    // With no script state or no script object the event is dropped silently.
    if (!L || !HasScriptObject())
        return;
    // The top is saved and restored so the object, the arguments and anything the event leaves
    // behind do not pile up on the stack.
    const int top = lua_gettop(L);
    PushScriptObject();
    // push returns the number of arguments it pushed, which FireEvent takes as the count.
    FireEvent(L, event, push(L));
    lua_settop(L, top);
}

void CUserPackage::OnLogin(const std::string& user, bool loggedIn)
{
    Fire("onLogin",
         [&](lua_State* L)
         {
             lua_pushstring(L, user.c_str());
             lua_pushboolean(L, loggedIn);
             return 2;
         });
}

void CUserPackage::OnUserState(const std::string& user, int state)
{
    // Any state other than typing or idle is reported as "active"; the third argument is always
    // true.
    const char* name = state == UserTyping ? "typing" : state == UserIdle ? "idle" : "active";
    Fire("onUserStateChange",
         [&](lua_State* L)
         {
             lua_pushstring(L, user.c_str());
             lua_pushstring(L, name);
             lua_pushboolean(L, 1);
             return 3;
         });
}

void CUserPackage::OnActivation(const std::string& id, const std::string& owner, bool active)
{
    Fire("onIdentityActivation",
         [&](lua_State* L)
         {
             lua_pushstring(L, id.c_str());
             lua_pushstring(L, owner.c_str());
             lua_pushboolean(L, active);
             return 3;
         });
}

void CUserPackage::OnStateChange(const std::string& id, const std::string& owner, const std::string& what,
                                 const std::string& value)
{
    Fire("onIdentityStateChange",
         [&](lua_State* L)
         {
             lua_pushstring(L, id.c_str());
             lua_pushstring(L, owner.c_str());
             lua_pushstring(L, what.c_str());
             // Only a "label" change carries its text; every other kind becomes a boolean, true
             // only for the exact text "true".
             if (what == "label")
                 lua_pushstring(L, value.c_str());
             else
                 lua_pushboolean(L, value == "true");
             return 4;
         });
}

void CUserPackage::OnIdentityReply(bool granted, const std::string& requested, const std::string& id)
{
    // Replies are matched by the requested id, which is the empty string for a request made with
    // nil.
    auto it = m_pending.find(requested);
    if (it == m_pending.end())
        return;
    // The request is taken out before any script runs, so the callback may ask for the same id
    // again without hitting the duplicate error.
    PendingIdentityRequest request = std::move(it->second);
    m_pending.erase(it);
    // The node is brought to the table only when it is still found among the local characters,
    // with the id the host granted.
    if (granted && request.node && LocalCharacters().FindByNode(request.node))
        LocalCharacters().BringToTable(*request.node, request.parentPath, id);
    lua_State* L = ScriptState();
    if (!L || !request.callback)
        return;
    const int top = lua_gettop(L);
    request.callback->Push(L);
    // A stored value that is not a function is skipped quietly.
    if (lua_isfunction(L, -1))
    {
        // The callback gets (true, granted id) or (false, nil).
        lua_pushboolean(L, granted);
        if (granted)
            lua_pushstring(L, id.c_str());
        else
            lua_pushnil(L);
        CallBack(L, 2);
    }
    lua_settop(L, top);
}

void CUserPackage::OnListEntry(int32_t tag, const std::string& name, const std::string& text)
{
    auto it = m_listRequests.find(tag);
    if (it == m_listRequests.end())
        return;
    // An entry with an empty name ends the list: the request and its callback are dropped, and
    // later entries with that tag are ignored.
    if (name.empty())
    {
        m_listRequests.erase(it);
        return;
    }
    lua_State* L = ScriptState();
    // Without a script state the entry is lost, but the request stays until its closing entry.
    if (!L)
        return;
    const int top = lua_gettop(L);
    it->second->Push(L);
    if (lua_isfunction(L, -1))
    {
        lua_pushstring(L, name.c_str());
        lua_pushstring(L, text.c_str());
        CallBack(L, 2);
    }
    lua_settop(L, top);
}

std::string CUserPackage::ColourOwner() const
{
    // Only a client's pointer colour belongs to its current identity; host and local mode use an
    // empty owner.
    if (ProgramMode != ModeClient)
        return std::string();
    CIdentity* current = IdentityManager().CurrentIdentity();
    return current ? current->id : std::string();
}

int CUserPackage::GetAllActiveIdentities(lua_State* L)
{
    // Returns an array, 1 to n, of the id of every record the identity manager holds.
    lua_newtable(L);
    int index = 1;
    for (const IdentityRecord& record : IdentityManager().Records())
    {
        lua_pushstring(L, record.id.c_str());
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int CUserPackage::IsOwnedIdentity(lua_State* L)
{
    std::string id = Text(L, 1);
    std::string user = LocalUserName();
    // Only the host may ask about another user; elsewhere a second argument is ignored and the
    // local user is checked.
    if (ProgramMode == ModeHost && IsString(L, 2))
        user = Text(L, 2);
    const IdentityRecord* record = IdentityManager().FindIdentity(id);
    lua_pushboolean(L, record && record->owner == user);
    return 1;
}

int CUserPackage::GetIdentityColor(lua_State* L)
{
    if (!IsString(L, 1))
        return luaL_error(L, "Invalid argument to getIdentityColor");
    const IdentityRecord* record = IdentityManager().FindIdentity(Text(L, 1));
    char text[16];
    // Printed with %x, so without leading zeros: an unknown id gives "ffffffff", and a value of
    // 0xff gives just "ff".
    std::snprintf(text, sizeof text, "%x", record ? SwapRedBlue(record->colour) : 0xFFFFFFFFu);
    lua_pushstring(L, text);
    return 1;
}

int CUserPackage::SetCurrentIdentityColors(lua_State* L)
{
    CIdentity* current = IdentityManager().CurrentIdentity();
    // A client with no current identity changes nothing; host and local mode go on without one.
    if (ProgramMode == ModeClient && !current)
        return 0;
    // The colour holds red in its low byte, then green, then blue, as the split below reads it.
    const uint32_t colour = ParseColor(lua_tostring(L, 1));
    const bool dark = lua_toboolean(L, 2) != 0;
    SetUserPointerColour(colour, ColourOwner(), false);
    m_darkNumbers = dark;
    if (ProgramMode == ModeClient)
        IdentityManager().SetIdentityColor(colour, current->id);
    // Example: 0x00336699 gives red 0x99/255 = 0.6, green 0x66/255 = 0.4, blue 0x33/255 = 0.2.
    const float r = float(colour & 0xFF) / 255.0f, g = float((colour >> 8) & 0xFF) / 255.0f,
                b = float((colour >> 16) & 0xFF) / 255.0f;
    // Dark numbers are drawn black (0), otherwise white (1).
    const float number = dark ? 0.0f : 1.0f;
    if (CScene* scene = TheScene())
        scene->SetDiceColours(r, g, b, 1.0f, number, number, number, number);
    if (ProgramMode == ModeHost)
    {
        const uint32_t rgb = colour & 0xFFFFFF;
        // Only the host keeps the colour in settings; the top byte is 0xFF for light numbers, so
        // 0x336699 is stored as 0xFF336699 with light numbers and as 0x00336699 with dark ones.
        qv::Settings().SetDword("Software\\Quorvik\\2.0", "DiceColor", rgb | (dark ? 0u : 0xFF000000u));
    }
    return 0;
}

int CUserPackage::GetCurrentIdentityColors(lua_State* L)
{
    // A client without an identity reports opaque white with dark numbers set to true.
    if (ProgramMode == ModeClient && !IdentityManager().CurrentIdentity())
    {
        lua_pushstring(L, "ffffffff");
        lua_pushboolean(L, 1);
        return 2;
    }
    const uint32_t colour = PointerOwnerColour(ColourOwner());
    char text[16];
    // After a leading "ff" the bytes are written from low to high: a colour of 0x00336699 prints
    // as "ff996633".
    std::snprintf(text, sizeof text, "ff%02x%02x%02x", colour & 0xFF, (colour >> 8) & 0xFF,
                  (colour >> 16) & 0xFF);
    lua_pushstring(L, text);
    lua_pushboolean(L, m_darkNumbers);
    return 2;
}

int CUserPackage::GetCurrentIdentity(lua_State* L)
{
    // With no argument it answers for this program's own current identity.
    if (lua_gettop(L) == 0)
    {
        CIdentity* current = IdentityManager().CurrentIdentity();
        if (current)
            lua_pushstring(L, current->id.c_str());
        else
            lua_pushnil(L);
        return 1;
    }
    if (!IsString(L, 1))
        return luaL_error(L, "Invalid argument to getCurrentIdentity");
    const std::string user = Text(L, 1);
    // With a user name it returns the first record that user owns and marks current; when none is
    // found it returns no value, which a Lua caller sees as nil.
    for (const IdentityRecord& record : IdentityManager().Records())
        if (record.owner == user && record.current)
        {
            lua_pushstring(L, record.id.c_str());
            return 1;
        }
    return 0;
}

int CUserPackage::SetCurrentIdentity(lua_State* L)
{
    // The id is taken from the last argument, whatever the count.
    const std::string id = Text(L, lua_gettop(L));
    const IdentityRecord* record = IdentityManager().FindIdentity(id);
    // Only an identity the local user owns can be made current; anything else returns false.
    if (!record || record->owner != LocalUserName())
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    const bool made = IdentityManager().SetActiveIdentity(id);
    // The host is told of the current identity whenever one exists, even when SetActiveIdentity
    // reported failure.
    if (CIdentity* current = IdentityManager().CurrentIdentity(); current && NetSender())
    {
        CNetMessage activation("IDEAQ");
        activation.WriteStdString(LocalUserName());
        activation.WriteStdString(current->id);
        NetSender()->SendToHost(activation);
    }
    lua_pushboolean(L, made);
    return 1;
}

int CUserPackage::GetIdentityOwner(lua_State* L)
{
    const IdentityRecord* record = IdentityManager().FindIdentity(Text(L, 1));
    if (record)
        lua_pushstring(L, record->owner.c_str());
    else
        lua_pushnil(L);
    return 1;
}

int CUserPackage::GetIdentityLabel(lua_State* L)
{
    if (lua_gettop(L) == 0)
    {
        CIdentity* current = IdentityManager().CurrentIdentity();
        if (current)
            lua_pushstring(L, current->label.c_str());
        else
            lua_pushnil(L);
        return 1;
    }
    if (!IsString(L, 1))
        return luaL_error(L, "Invalid argument to getIdentityLabel");
    const IdentityRecord* record = IdentityManager().FindIdentity(Text(L, 1));
    // An unknown id returns no value, while the no-argument form pushes nil.
    if (!record)
        return 0;
    lua_pushstring(L, record->label.c_str());
    return 1;
}

int CUserPackage::GetUsername(lua_State* L)
{
    lua_pushstring(L, LocalUserName().c_str());
    return 1;
}

int CUserPackage::GetCampaignName(lua_State* L)
{
    lua_pushstring(L, SessionManager().GetCampaignName().c_str());
    return 1;
}

int CUserPackage::GetRulesetName(lua_State* L)
{
    lua_pushstring(L, SessionManager().GetRulesetName().c_str());
    return 1;
}

int CUserPackage::IsHost(lua_State* L)
{
    lua_pushboolean(L, ProgramMode == ModeHost);
    return 1;
}

int CUserPackage::IsLocal(lua_State* L)
{
    lua_pushboolean(L, ProgramMode == ModeLocal);
    return 1;
}

int CUserPackage::GetPortraitFileList(lua_State* L)
{
    const std::string folder = qv::DataFolderPath() + "portraits";
    lua_newtable(L);
    int index = 1;
    // Names only, not paths; names starting with '.' and files that are not images are left out.
    for (const std::string& name : qv::ListFolder(folder, qv::ListKind::Files))
        if (!name.empty() && name[0] != '.' && qv::gfx::IsImageFile(folder + "/" + name))
        {
            lua_pushstring(L, name.c_str());
            lua_rawseti(L, -2, index++);
        }
    return 1;
}

int CUserPackage::RequestIdentity(lua_State* L)
{
    // The node is looked up first so that the check below can refuse a fourth argument that is
    // neither nil nor a node.
    CDataBaseNode* node = lua_isnil(L, 4) ? nullptr : CDataBaseNodeScript::NodeArgument(L, 4);
    // Arguments: 1 id or nil, 2 parent path, 3 label path, 4 node or nil, 5 callback.
    if (lua_gettop(L) < 5 || !(lua_isnil(L, 1) || IsString(L, 1)) || !IsString(L, 2) || !IsString(L, 3) ||
        (!lua_isnil(L, 4) && !node) || !lua_isfunction(L, 5))
        return luaL_error(L, "Invalid argument(s) to requestIdentity");
    const std::string id = lua_isnil(L, 1) ? std::string() : Text(L, 1);
    // At most one request per id may wait; a nil id maps to the empty key, so only one unnamed
    // request can be outstanding.
    if (m_pending.count(id))
        return luaL_error(L, "Specified identity already requested");
    PendingIdentityRequest& request = m_pending[id];
    request.callback = std::make_unique<CScriptValueRef>();
    // The callback is copied to the top so that Set can store it; OnIdentityReply calls it when
    // the host answers.
    lua_pushvalue(L, 5);
    request.callback->Set(L);
    request.node = node;
    request.parentPath = Text(L, 2);
    request.labelPath = Text(L, 3);
    // The last argument is 1 when a node goes with the request, else 0.
    IdentityManager().SendIdentityRequest(id, request.parentPath, request.labelPath, node ? 1 : 0);
    return 0;
}

int CUserPackage::ReleaseIdentity(lua_State* L)
{
    if (!IsString(L, 1))
        return luaL_error(L, "Invalid argument(s) to releaseIdentity");
    // Only a client releases identities; the host gets an error.
    if (ProgramMode == ModeHost)
        return luaL_error(L, "Calling releaseIdentity as host failed");
    const std::string id = Text(L, 1);
    const IdentityRecord* record = IdentityManager().FindIdentity(id);
    if (!record)
        return luaL_error(L, "Identity name passed to releaseIdentity is not valid");
    if (record->owner != LocalUserName())
        return luaL_error(L, "Identity name passed to releaseIdentity is not owned");
    // With no sender the checks still pass and nothing is sent.
    if (INetSender* sender = NetSender())
    {
        CNetMessage logout("LGOTQ");
        logout.WriteStdString(id);
        sender->SendToHost(logout);
    }
    return 0;
}

int CUserPackage::CreateLocalIdentity(lua_State* L)
{
    // Pushes the node of a newly created local character.
    CDataBaseScriptBinding::Instance().PushNode(L, LocalCharacters().Create());
    return 1;
}

int CUserPackage::GetLocalIdentities(lua_State* L)
{
    lua_newtable(L);
    int index = 1;
    for (const LocalCharacterRecord& record : LocalCharacters().Records())
    {
        lua_newtable(L);
        // The "id" field is left out when the record has no id.
        if (!record.id.empty())
        {
            lua_pushstring(L, record.id.c_str());
            lua_setfield(L, -2, "id");
        }
        lua_pushstring(L, record.session.c_str());
        lua_setfield(L, -2, "session");
        CDataBaseScriptBinding::Instance().PushNode(L, record.node);
        lua_setfield(L, -2, "databasenode");
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

int CUserPackage::GetRemoteIdentities(lua_State* L)
{
    if (lua_gettop(L) < 3 || !IsString(L, 1) || !IsString(L, 2) || !lua_isfunction(L, 3))
        return luaL_error(L, "Invalid argument(s) to getRemoteIdentities");
    // Outside client mode, or without a network manager, nothing is asked and the callback is
    // never called.
    if (ProgramMode != ModeClient || !NetworkManager)
        return 0;
    // Each request gets the next tag, which OnListEntry uses to find this callback for every entry
    // that comes back.
    const int32_t tag = m_nextTag++;
    auto callback = std::make_unique<CScriptValueRef>();
    lua_pushvalue(L, 3);
    callback->Set(L);
    m_listRequests[tag] = std::move(callback);
    const std::string parent = Text(L, 1), field = Text(L, 2);
    NetworkManager->SendIdentityListRequest(tag, parent.c_str(), field.c_str());
    return 0;
}

int CUserPackage::GetLocalIdentityPortrait(lua_State* L)
{
    CDataBaseNode* node = CDataBaseNodeScript::NodeArgument(L, 1);
    if (!node)
        return luaL_error(L, "Invalid argument to getLocalIdentityPortrait");
    const LocalCharacterRecord* record = LocalCharacters().FindByNode(node);
    // nil for a node that is not a local character or has no portrait.
    if (record && !record->portrait.empty())
        lua_pushstring(L, record->portrait.c_str());
    else
        lua_pushnil(L);
    return 1;
}

int CUserPackage::SetLocalIdentityPortrait(lua_State* L)
{
    CDataBaseNode* node = CDataBaseNodeScript::NodeArgument(L, 1);
    if (lua_gettop(L) < 2 || !node || !IsString(L, 2))
        return luaL_error(L, "Invalid argument(s) to getLocalIdentityPortrait");
    // A node that is not a local character is accepted, and nothing changes.
    if (LocalCharacterRecord* record = LocalCharacters().FindByNode(node))
        record->portrait = Text(L, 2);
    return 0;
}

int CUserPackage::SetPortrait(lua_State* L)
{
    if (lua_gettop(L) < 2 || !IsString(L, 1) || !IsString(L, 2))
        return luaL_error(L, "Invalid argument(s) to setPortrait");
    if (!NetworkManager)
        return 0;
    const std::string id = Text(L, 1), file = Text(L, 2);
    // A client sends the file's data to the host; the host stores it itself from the opened
    // portrait file.
    if (!NetworkManager->IsHost())
    {
        SendPortraitData(*NetworkManager, file, id.c_str());
        return 0;
    }
    // A portrait file that cannot be opened is ignored without an error.
    if (std::unique_ptr<CDataFile> data = OpenPortraitFile(file, false))
        PortraitReceiver().StorePortrait(id, std::string(data->View()));
    return 0;
}

int CUserPackage::RingBell(lua_State* L)
{
    if (lua_gettop(L) == 0)
    {
        SendBell(nullptr);
        return 0;
    }
    // The user name is the last argument; an unknown name or a missing sender rings nothing.
    const std::string name = Text(L, lua_gettop(L));
    if (INetSender* sender = NetSender())
        if (CNetUser* user = sender->FindUser(name.c_str()))
            SendBell(user);
    return 0;
}
