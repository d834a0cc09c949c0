// The shell steps of the host's campaign database, in the campaign folder the session
// record names: loading at start-up, saving at shutdown and by the auto-save, and removing
// the restore copy after a clean save.
#pragma once

class CShellSteps;

void InstallCampaignDatabaseSteps(CShellSteps& steps);
