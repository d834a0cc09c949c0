// The script package "User": users, identities, their colours and portraits, local
// characters and the bell, as rulesets see them; and the four events of users and identities.
#pragma once

#include "script/ScriptBase.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class CDataBaseNode;
class CScriptValueRef;

class CUserPackage : public CScriptBase
{
public:
    CUserPackage();
    ~CUserPackage() override;

    // Registers the package object under "User" in the current script state.
    void RegisterPackage();
    // Plugs the events into the identity manager.
    void Connect();
    // Forgets every pending request (the script state is closing).
    void ForgetRequests();

    // What the identity manager tells (also the tests' way in).
    void OnLogin(const std::string& user, bool loggedIn);
    void OnUserState(const std::string& user, int state);
    void OnActivation(const std::string& id, const std::string& owner, bool active);
    void OnStateChange(const std::string& id, const std::string& owner, const std::string& what,
                       const std::string& value);
    void OnIdentityReply(bool granted, const std::string& requested, const std::string& id);
    void OnListEntry(int32_t tag, const std::string& name, const std::string& text);

    size_t PendingIdentityRequests() const { return m_pending.size(); }
    int32_t NextListTag() const { return m_nextTag; }

protected:
    void RegisterMethods(lua_State* L) override;
    void DeclareEvents(lua_State* L) override;

private:
    struct PendingIdentityRequest
    {
        std::unique_ptr<CScriptValueRef> callback;
        CDataBaseNode* node = nullptr;
        std::string parentPath;
        std::string labelPath;
    };

    // Fires an event; push puts its arguments on the stack and returns their count.
    void Fire(const char* event, const std::function<int(lua_State*)>& push);
    // The colour and dice style the package last set, under the current identity's id (a
    // client) or the empty text (host and local mode).
    std::string ColourOwner() const;

    int GetAllActiveIdentities(lua_State* L);
    int IsOwnedIdentity(lua_State* L);
    int GetIdentityColor(lua_State* L);
    int SetCurrentIdentityColors(lua_State* L);
    int GetCurrentIdentityColors(lua_State* L);
    int GetCurrentIdentity(lua_State* L);
    int SetCurrentIdentity(lua_State* L);
    int GetIdentityOwner(lua_State* L);
    int GetIdentityLabel(lua_State* L);
    int GetUsername(lua_State* L);
    int GetCampaignName(lua_State* L);
    int GetRulesetName(lua_State* L);
    int IsHost(lua_State* L);
    int IsLocal(lua_State* L);
    int GetPortraitFileList(lua_State* L);
    int RequestIdentity(lua_State* L);
    int ReleaseIdentity(lua_State* L);
    int CreateLocalIdentity(lua_State* L);
    int GetLocalIdentities(lua_State* L);
    int GetRemoteIdentities(lua_State* L);
    int GetLocalIdentityPortrait(lua_State* L);
    int SetLocalIdentityPortrait(lua_State* L);
    int SetPortrait(lua_State* L);
    int RingBell(lua_State* L);

    std::map<std::string, PendingIdentityRequest> m_pending;
    std::map<int32_t, std::unique_ptr<CScriptValueRef>> m_listRequests;
    int32_t m_nextTag = 0;
    // Whether the dice numbers are dark (the colours are the pointer owners').
    bool m_darkNumbers = false;
};

CUserPackage& UserPackage();
