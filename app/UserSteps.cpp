// Plugs users, identities, portraits and local characters into the program.
#include "app/UserSteps.h"

#include "app/IdentityPortraits.h"
#include "app/ProgramState.h"
#include "app/SessionManager.h"
#include "app/ShellSteps.h"
#include "app/UserPackage.h"
#include "database/DataFile.h"
#include "database/DataNode.h"
#include "database/PlayerNodeAccess.h"
#include "net/IdentityManager.h"
#include "net/LocalCharacters.h"
#include "net/NetUser.h"
#include "net/PortraitReceiver.h"
#include "platform/ConsoleLog.h"
#include "ruleset/ProgramScripts.h"
#include "ruleset/RulesetLoader.h"
#include "ruleset/RulesetProgram.h"
#include "ruleset/RulesetScripts.h"

namespace
{
// An identity's portraits from its campaign portrait (the host's file or the client's cached
// copy); the base alone until there is one.
void BuildFromCampaignPortrait(const std::string& id)
{
    IdentityPortraits().BuildPortraits(id, id, true);
}
// Whether this user was reported idle: the next input reports it active again, once.
bool g_markedIdle = false;

int NoteUserActivity(bool idle)
{
    if (ProgramMode == ModeLocal || idle == g_markedIdle)
        return 0;
    g_markedIdle = idle;
    // The host's own user has the empty name.
    IdentityManager().SetUserState(ProgramMode == ModeHost ? std::string() : LocalUserName(),
                                   idle ? UserIdle : UserActive, false);
    return 0;
}
} // namespace

void InstallUserSteps(CShellSteps& steps)
{
    steps.Set(ShellStep::NoteUserActivity, [](const ShellStepArgs& args) { return NoteUserActivity(args.a != 0); });
    RegisterPortraitHandlers();
    PortraitReceiver().SetBuilder(&BuildFromCampaignPortrait);
    LocalCharacters().SetPortraitBuilder(&BuildFromCampaignPortrait);
    // A player's copy may be old: it shows the base until the host says which file is current.
    IdentityManager().GetEvents().needsPortrait = [](const std::string& id)
    { IdentityPortraits().BuildPortraits(id, ProgramMode == ModeClient ? std::string() : id, true); };
    UserPackage().Connect();

    auto& scripts = static_cast<CProgramScripts&>(TheRulesetScripts());
    scripts.AddPackageObject([] { UserPackage().CreateFreshScriptObject(); });
    scripts.AddPackageRegistration([] { UserPackage().RegisterPackage(); });

    TheRulesetLoader().Readers().SetReader("portraitset", [](const SRulesetElement& in)
                                           { IdentityPortraits().AddPortraitSet(in.element); });
    TheRulesetLoader().AddAfterLoadStep([] { IdentityPortraits().ScanCampaignPortraits(); });
    // The nodes that hold the table's characters: players take and list characters only there.
    TheRulesetLoader().Readers().SetReader(
        "identityparent",
        [](const SRulesetElement& in)
        {
            const char* path = NonEmptyTextOrAttribute(&in.element, "name");
            if (!path || !CPlayerNodeAccess::AddIdentityParent(path))
                LogConsoleFormat(LogRuleset, LogWarning,
                                 "identityparent \"%.200s\" does not name a campaign node; ignored",
                                 path ? path : "");
        });
    TheRulesetLoader().AddUnloadStep([] { CPlayerNodeAccess::ClearIdentityParents(); });

    steps.Set(ShellStep::LoadLocalCharacters,
              [](const ShellStepArgs&)
              {
                  LocalCharacters().Clear();
                  // Local mode shows the copies kept from the cached session chosen in the launcher.
                  const CSessionManager& session = SessionManager();
                  LocalCharacters().Load(session.GetRulesetName(), ProgramMode == ModeLocal
                                                                       ? session.GetCampaignName()
                                                                       : std::string());
                  return 0;
              });
    steps.Set(ShellStep::SaveLocalCharacters, [](const ShellStepArgs&)
              { return LocalCharacters().SaveLocal(SessionManager().GetRulesetName()) ? 0 : -1; });
    steps.Set(ShellStep::SaveClientCharacters,
              [](const ShellStepArgs&)
              {
                  std::string text =
                      CLocalCharacters::ClientCharactersXml(IdentityManager().Records(), LocalUserName());
                  IdentityManager().StopObservingNodes();
                  CDataFile file;
                  file.SetContents(text.data(), uint32_t(text.size()));
                  return file.Save("clientcharacters.xml", true, false) ? 0 : -1;
              });
}
