// The session record's shell steps.
#include "app/SessionRecordSteps.h"

#include "app/SessionManager.h"
#include "app/SessionNetwork.h"
#include "app/ShellSteps.h"

void InstallSessionRecordSteps(CShellSteps& steps)
{
    steps.Set(ShellStep::ClearUsedFiles,
              [](const ShellStepArgs&)
              {
                  SessionManager().ClearUsedFiles();
                  return 0;
              });
    steps.Set(ShellStep::StopNetwork,
              [](const ShellStepArgs&)
              {
                  SessionNetwork().Stop();
                  return 0;
              });
}
