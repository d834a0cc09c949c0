// The session record's shell steps.
#include "app/SessionRecordSteps.h"

#include "app/SessionManager.h"
#include "app/ShellSteps.h"

void InstallSessionRecordSteps(CShellSteps& steps)
{
    steps.Set(ShellStep::ClearUsedFiles, [](const ShellStepArgs&) {
        SessionManager().ClearUsedFiles();
        return 0;
    });
}
