// The host keeps what the table changed on the maps of modules with its campaign.
#include "app/ModuleMapSteps.h"

#include "app/ProgramState.h"
#include "app/SessionManager.h"
#include "app/ShellSteps.h"
#include "ruleset/ModuleManager.h"
#include "table/ModuleMapChanges.h"
#include "table/ModuleMapFile.h"

namespace
{
std::string HostedCampaignFolder()
{
    return ProgramMode == ModeHost ? SessionManager().CampaignFolder() : std::string();
}
} // namespace

void InstallModuleMapSteps(CShellSteps& steps)
{
    ModuleManager().SetPartHooks({[](const std::string& name) { ModuleMapChanges().ModuleLoaded(name); },
                                  [](const std::string& name) { ModuleMapChanges().ModuleUnloading(name); }});
    // Read when the campaign opens, before the module state loads the modules, whose maps then
    // get it back. A data reload (its force flag set) leaves the modules loaded and keeps what
    // their maps hold.
    CShellSteps::Function load = steps.Get(ShellStep::LoadCampaignDatabase);
    steps.Set(ShellStep::LoadCampaignDatabase,
              [load](const ShellStepArgs& args)
              {
                  int result = load ? load(args) : 0;
                  std::string folder = HostedCampaignFolder();
                  if (result == 0 && args.a == 0 && !folder.empty())
                      LoadModuleMapFile(folder);
                  return result;
              });
    // Written whenever db.xml is: a save that did not write it says so.
    CShellSteps::Function save = steps.Get(ShellStep::SaveCampaignDatabase);
    steps.Set(ShellStep::SaveCampaignDatabase,
              [save](const ShellStepArgs& args)
              {
                  int result = save ? save(args) : 0;
                  std::string folder = HostedCampaignFolder();
                  if (!folder.empty() && SaveModuleMapFile(folder) != 0 && result == 0)
                      result = -1;
                  return result;
              });
}
