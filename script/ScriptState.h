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

// Every package's onClose (in name order), once per state: the shell runs them before it
// saves the registries at shutdown and before a reload, so what onClose writes is saved.
void RunScriptCloseHandlers();

// Closes the state (saving nothing): the onClose handlers that have not run yet run first,
// then the packages are dropped and the state is closed.
void CloseScriptState();

// The campaign folder (with or without a trailing '/') that holds "CampaignRegistry.lua";
// empty means no campaign file: the campaign registry starts empty and is not written.
void SetScriptCampaignFolder(const std::string& folder);
const std::string& ScriptCampaignFolder();
