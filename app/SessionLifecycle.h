// The order in which the program loads, builds, reloads, saves and unloads a session: the
// spine of start-up, reload and shutdown, calling the subsystems through the shell steps.
#pragma once

#include <functional>

// Loads the ruleset and the campaign data (start-up step "Initializing Quorvik"). False when
// the host's campaign database could not be read: the campaign is not opened (the program
// ends, and nothing saves over the file).
bool InitializeSessionData();
// Builds the desktop of the program mode and binds the user interface globals.
int BuildUserInterface();
// Frees everything the ruleset and the scripts built.
void UnloadUserInterface();

// Asks the idle step of the main loop for a reload; requests merge until it runs.
void RequestReload(bool reloadRuleset, bool reloadData);
// Takes the pending request (both flags clear when none); true when there was one.
bool TakeReloadRequest(bool& reloadRuleset, bool& reloadData);
// The reload itself (host and local mode only; a client does nothing).
void ReloadSession(bool reloadRuleset, bool reloadData);

// Timer 6: saves the campaign and the registries on the host while a campaign is open.
// Returns true when it saved.
bool AutoSaveCampaign(bool campaignOpen);

// The host's save of its campaign (timer 6 and "/save"): db.xml with what is kept beside it,
// then the module and extension state. 0 when all of it was written.
int SaveHostedCampaign();
// Runs then once the files the saves so far handed over are written (the maps' layers are
// written off the main thread), at once when nothing waits or no hook is set: the line that
// tells of a save comes with its files on the disk, and says whether they all were written.
using CampaignWrittenThen = std::function<void(bool written)>;
void AfterCampaignWritten(CampaignWrittenThen then);
void SetCampaignWrittenHook(std::function<void(CampaignWrittenThen)> hook);

// The shutdown order after the message loop ends.
void ShutdownSession();
