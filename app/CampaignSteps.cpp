// The campaign database's shell steps.
#include "app/CampaignSteps.h"

#include "app/ProgramState.h"
#include "app/SessionManager.h"
#include "app/ShellSteps.h"
#include "database/CampaignDataBase.h"
#include "database/DataBaseManager.h"
#include "platform/Files.h"

void InstallCampaignDatabaseSteps(CShellSteps& steps)
{
    // Loading happens only for a host with a campaign folder; a client, or a host without a
    // folder, gets 0 and nothing is read.
    steps.Set(ShellStep::LoadCampaignDatabase,
              [](const ShellStepArgs&)
              {
                  std::string folder = SessionManager().CampaignFolder();
                  if (ProgramMode != ModeHost || folder.empty())
                      return 0;
                  return LoadCampaignDatabase(folder);
              });
    steps.Set(ShellStep::ClearCampaignDatabase,
              [](const ShellStepArgs&)
              {
                  // Clearing needs no folder and always returns 0.
                  DeleteAllTopLevelNodes();
                  return 0;
              });
    steps.Set(ShellStep::SaveCampaignDatabase,
              [](const ShellStepArgs&)
              {
                  std::string folder = SessionManager().CampaignFolder();
                  // Without a campaign folder there is nowhere to write, so the step reports -1,
                  // as it does for any nonzero result of the save itself.
                  if (folder.empty())
                      return -1;
                  return SaveCampaignDatabase(CampaignDatabasePath(folder), CampaignRoot()) == 0 ? 0 : -1;
              });
    steps.Set(ShellStep::DeleteRestoreCopy,
              [](const ShellStepArgs&)
              {
                  std::string folder = SessionManager().CampaignFolder();
                  // The result of RemoveFile is not checked, so the step returns 0 whether or not
                  // a restore copy was there.
                  if (!folder.empty())
                      qv::RemoveFile(CampaignRestoreCopyPath(folder));
                  return 0;
              });
}
