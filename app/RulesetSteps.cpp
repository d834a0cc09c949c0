// Puts the ruleset's operations into the shell's step table and joins the ruleset to the
// session record: names, package, used files, release, extension choice and files.
#include "app/RulesetSteps.h"

#include "app/ProgramState.h"
#include "app/SessionExtensions.h"
#include "app/SessionFiles.h"
#include "app/SessionManager.h"
#include "app/ShellSteps.h"
#include "net/NetSender.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "render/BitmapFrame.h"
#include "render/FrameLayers.h"
#include "ruleset/AssetManager.h"
#include "ruleset/ExtensionManager.h"
#include "ruleset/RulesetFiles.h"
#include "ruleset/RulesetLoader.h"
#include "ruleset/RulesetProgram.h"
#include "ruleset/RulesetSession.h"
#include "windows/DesktopArea.h"

namespace
{

// The launcher's and the host start's view of the extension choice.
class CExtensionChoice : public ISessionExtensions
{
public:
    int RestoreSavedSelection(const std::string& campaign) override
    {
        return TheExtensionManager().RestoreSavedSelection(qv::DataFolderPath(), campaign,
                                                           kExtensionStateFileName);
    }
};

// The session record's file services with the extension manager's part filled in: which
// folder an extension lives in, and the extension files a joining player fetches.
class CExtensionSessionFiles : public ISessionFiles
{
public:
    explicit CExtensionSessionFiles(ISessionFiles& base) : m_base(base) {}
    std::optional<std::string> ReadPackEntry(const std::string& pack, const std::string& entry) override
    {
        return m_base.ReadPackEntry(pack, entry);
    }
    bool RulesetPackageHasEntry(const std::string& entry) override
    {
        return m_base.RulesetPackageHasEntry(entry);
    }
    Sha1Digest ComputePackDigest(const std::string& pack) override { return m_base.ComputePackDigest(pack); }
    std::optional<FileSummary> SummarizeRulesetFile(const std::string& name) override
    {
        return m_base.SummarizeRulesetFile(name);
    }
    void SendExtensionFileList(CNetUser* user) override
    {
        if (INetSender* sender = NetSender())
            TheExtensionManager().SendExtensionFileList(TheRulesetFiles(), *sender, user);
    }
    bool SaveCampaignFile(const std::string& name, const std::string& contents) override
    {
        return m_base.SaveCampaignFile(name, contents);
    }
    std::string ExtensionFolderName(const std::string& extension) override
    {
        return TheExtensionManager().GetFolderName(extension);
    }

private:
    ISessionFiles& m_base;
};

// The names the session record chose, and the releases of the installed rulesets.
void TakeSessionFacts()
{
    CRulesetSession& session = TheRulesetSession();
    CSessionManager& record = SessionManager();
    session.rulesetName = record.GetRulesetName();
    session.campaignName = record.GetCampaignName();
    for (const auto& package : record.RulesetPackages())
        session.rulesetReleases[package.first] = record.GetInstalledRulesetRelease(package.first);
}

void JoinSessionRecord()
{
    static CExtensionChoice choice;
    SetSessionExtensions(&choice);
    // Wraps the data-file layer's services, never an earlier wrapper.
    SetSessionFiles(nullptr);
    static CExtensionSessionFiles files(SessionFiles());
    SetSessionFiles(&files);
    TheRulesetFiles().SetPackageResolver([](const std::string&)
                                         { return SessionManager().GetRulesetPackagePath(); });
    TheRulesetSession().SetSinks([](const std::string& name) { SessionManager().AddUsedFile(name); },
                                 [](int release) { SessionManager().SetRulesetRelease(release); });
    TheExtensionManager().Enumerate(qv::DataFolderPath());
}
} // namespace

void WireRulesetSteps(CShellSteps& steps)
{
    JoinSessionRecord();
    // "No" at a load error box ends the program at once: no shutdown steps, so nothing
    // saves a campaign or a registry over its file from a ruleset that did not load.
    TheRulesetLoader().SetQuitHandler(
        [](int code)
        {
            QuittingFlag = true;
            ApplicationClosing = true;
            qv::EndProcessNow(code);
        });
    steps.Set(ShellStep::LoadRuleset,
              [](const ShellStepArgs&)
              {
                  TakeSessionFacts();
                  int result = RunLoadRulesetStep();
                  // The frame drawn first in every frame is the ruleset's desktop frame.
                  CAssetManager& assets = TheAssetManager();
                  CFrameLayers::Instance().SetDesktopFrame(
                      assets.Frames().FindObject<CBitmapFrame>(assets.DesktopFrameName()));
                  return result;
              });
    steps.Set(ShellStep::InitScriptPackages,
              [](const ShellStepArgs&) { return RunInitScriptPackagesStep(), 0; });
    steps.Set(ShellStep::ClearAssets,
              [](const ShellStepArgs&)
              {
                  // The frame layers must not point into the registry that is emptied.
                  CFrameLayers::Instance().SetDesktopFrame(nullptr);
                  // The panels are the ruleset's too.
                  DestroyDesktopPanels();
                  return RunClearAssetsStep(), 0;
              });
    steps.Set(ShellStep::ClearUsedFiles,
              [](const ShellStepArgs&)
              {
                  RunClearUsedFilesStep();
                  SessionManager().ClearUsedFiles();
                  return 0;
              });
    steps.Set(ShellStep::ForgetDesktopFrame,
              [](const ShellStepArgs&)
              {
                  CFrameLayers::Instance().SetDesktopFrame(nullptr);
                  return RunForgetDesktopFrameStep(), 0;
              });
    steps.Set(ShellStep::CloseScriptState, [](const ShellStepArgs&) { return RunCloseScriptStateStep(), 0; });
    steps.Set(ShellStep::SaveExtensionState,
              [](const ShellStepArgs& args) { return RunSaveExtensionStateStep(args.text); });
}
