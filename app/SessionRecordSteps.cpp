// The session record's shell steps.
#include "app/SessionRecordSteps.h"

#include "app/SessionManager.h"
#include "app/SessionNetwork.h"
#include "app/ShellSteps.h"
#include "net/IdentityManager.h"

void InstallSessionRecordSteps(CShellSteps& steps)
{
    // Both steps return 0. This one only empties the host's list of ruleset files that players may
    // fetch, so downloads of those files are refused until AddUsedFile lists them again.
    steps.Set(ShellStep::ClearUsedFiles,
              [](const ShellStepArgs&)
              {
                  SessionManager().ClearUsedFiles();
                  return 0;
              });
    steps.Set(ShellStep::StopNetwork,
              [](const ShellStepArgs&)
              {
                  // The manager and its connections end first, and only then is the identity list
                  // emptied.
                  SessionNetwork().Stop();
                  IdentityManager().Clear();
                  return 0;
              });
}
