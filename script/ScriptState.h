// The program's single script state: creation with the restricted globals, the registries
// and the ordered shutdown.
#pragma once

#include <string>

struct lua_State;

// The state; null before CreateScriptState and after CloseScriptState. Every script operation
// does nothing while it is null.
lua_State* ScriptState();

// Creates the state: the allowed libraries, the program's own functions, the budget and the
// registries (GlobalRegistry from the data folder, CampaignRegistry from the campaign folder).
// A state that exists already is closed first (without saving).
void CreateScriptState();

// Which registries the ordered shutdown writes.
struct ScriptRegistrySave
{
    bool global = false;
    bool campaign = false;
};

// The ordered shutdown, for program exit and for a reload: every package's onClose runs (in
// name order), then the chosen registries are written, so that nothing changed in onClose is
// lost; then the package objects' script objects are released and the state is closed.
void CloseScriptState(ScriptRegistrySave save = {});

// The campaign folder (with or without a trailing '/') that holds "CampaignRegistry.lua";
// empty means no campaign file: the campaign registry starts empty and is not written.
void SetScriptCampaignFolder(const std::string& folder);
const std::string& ScriptCampaignFolder();
