// The shell steps and hooks of the maps.
#include "app/ImageSteps.h"

#include "app/ProgramState.h"
#include "app/SessionLifecycle.h"
#include "app/SessionManager.h"
#include "app/ShellSteps.h"
#include "database/ImageUpdateFolder.h"
#include "platform/Clock.h"
#include "table/ImageControl.h"
#include "table/ImageFolderPictures.h"
#include "table/ImageMessages.h"
#include "table/ImageValue.h"
#include "table/LayerFileWriter.h"

#include <utility>

namespace
{
// Runs the step that was there before, then more.
void Widen(CShellSteps& steps, ShellStep step, std::function<void(const ShellStepArgs&)> more, bool before = false)
{
    CShellSteps::Function previous = steps.Get(step);
    steps.Set(step,
              [previous, more, before](const ShellStepArgs& args)
              {
                  if (before)
                      more(args);
                  int result = previous ? previous(args) : 0;
                  if (!before)
                      more(args);
                  return result;
              });
}
} // namespace

void InstallImageSteps(CShellSteps& steps)
{
    RegisterImageMessages();
    CImageControl::RegisterMaker();
    SetImageFolderHook(&ImageFolderPictures());
    // A picture put into an image folder while the program runs shows up when the game
    // master comes back to it.
    Widen(steps, ShellStep::WindowActivated,
          [](const ShellStepArgs& args)
          {
              std::string folder = SessionManager().CampaignFolder();
              if (args.a && ProgramMode == ModeHost && !folder.empty())
                  ScanCampaignImageFolders(folder);
          });
    // The mask and drawing files are written with the database that names them.
    Widen(
        steps, ShellStep::SaveCampaignDatabase, [](const ShellStepArgs&) { CImageValue::SaveAllLayerFiles(); },
        true);
    // They are written off the pump thread: at the end of the session every file is on the disk
    // before the restore copy goes, and before the program ends whatever the save did.
    for (ShellStep step : {ShellStep::DeleteRestoreCopy, ShellStep::StopNetwork})
        Widen(steps, step, [](const ShellStepArgs&) { CImageValue::FinishLayerFiles(); }, true);
    SetCampaignWrittenHook([](CampaignWrittenThen then)
                           { CLayerFileWriter::Instance().WhenWritten(std::move(then)); });
    Widen(steps, ShellStep::NetworkPump, [](const ShellStepArgs&) { RunImageTimers(qv::NowMs()); });
}
