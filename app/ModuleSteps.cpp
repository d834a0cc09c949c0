// Wires the module manager into the program.
#include "app/ModuleSteps.h"

#include "app/ProgramState.h"
#include "app/ShellSteps.h"
#include "database/DataBaseNode.h"
#include "database/DataFile.h"
#include "database/DataFileContext.h"
#include "database/DataFileLookup.h"
#include "net/ImageClient.h"
#include "net/NetManager.h"
#include "net/NetMessageTable.h"
#include "ruleset/ModuleManager.h"
#include "ruleset/ProgramScripts.h"
#include "ruleset/RulesetLoader.h"
#include "ruleset/RulesetProgram.h"
#include "ruleset/RulesetSession.h"
#include "table/ImageValue.h"
#include "table/TokenMessages.h"

namespace
{
// A picture that a map of the module's parts for players (its common part, its client part)
// shows: players fetch it from the host as they fetch the common part.
bool IsPlayersMapPicture(const std::string& file, const std::string& module)
{
    // Every image value is checked. It must belong to the module, show this picture, and sit on a
    // node of the module's client or common part.
    for (const CImageValue* image : CImageValue::All())
    {
        const CDataBaseNode* node = image->GetNode();
        if (node && node->GetModuleName() == module && image->GetPictureName() == file &&
            (node->GetPartFlags() & (PartModuleClient | PartModuleCommon)))
            return true;
    }
    return false;
}

void RegisterModuleMessages()
{
    // Only a client applies module state. A malformed message still counts as applied, not
    // dropped.
    RegisterNetMessageHandler("MODSR", [](NetIncoming& in) {
        if (in.manager.IsHost())
            return NetHandled::Dropped;
        return ModuleManager().ReceiveModuleStateMessage(in.message) || in.message.IsBad() ? NetHandled::Applied
                                                                                           : NetHandled::Dropped;
    });
    // Only the host takes activation requests. A request with no readable name is counted as
    // handled and does nothing.
    RegisterNetMessageHandler("MODAQ", [](NetIncoming& in) {
        if (!in.manager.IsHost())
            return NetHandled::Dropped;
        const char* name = in.message.ReadString();
        if (in.message.IsBad() || !name)
            return NetHandled::Applied;
        ModuleManager().HandleActivationRequest(name);
        return NetHandled::Applied;
    });
    // The host's notice makes a client reload its module state from "modulestate.xml".
    RegisterNetMessageHandler("MODLR", [](NetIncoming& in) {
        if (in.manager.IsHost())
            return NetHandled::Dropped;
        ModuleManager().LoadModuleState("modulestate.xml");
        return NetHandled::Applied;
    });
}

// "file@module" of a finished transfer: the file goes into the module's cache.
bool StoreInModuleCache(CImageClient& client, std::string& module)
{
    // module is an output: SplitModuleReference fills it from the transfer's path. The result is
    // false when the path is not "file@module", when there is no file, or when the cache write
    // returns 0.
    std::string file;
    if (!SplitModuleReference(client.GetPath(), file, module) || !client.GetFile())
        return false;
    return client.GetFile()->SaveToModuleCache(file, module) != 0;
}
} // namespace

void WireModuleTransfers(CNetManager& manager)
{
    CNetManager* network = &manager;
    // The network manager is captured by pointer, so it must live as long as the module manager
    // keeps the requester.
    ModuleManager().SetFileRequester([network](const std::string& path, int kind)
                                     { network->RequestFile(path, kind, true); });
    manager.SetDownloadHandler(6, [](CImageClient& client, bool ok) {
        std::string module;
        // ModuleManager hears about the common part only when it was stored in the cache.
        bool stored = ok && StoreInModuleCache(client, module);
        if (stored)
            ModuleManager().CommonPartArrived(module);
    });
    manager.SetDownloadHandler(7, [](CImageClient& client, bool ok) {
        std::string module;
        if (ok && StoreInModuleCache(client, module))
            ModuleManager().ThumbnailArrived(module);
    });
}

bool MayDownloadModuleFile(const std::string& path, const std::vector<const CNetUser*>& askers)
{
    // A token picture the askers may see is allowed first, whether or not it belongs to a module.
    if (MayServeTokenPicture(path, askers))
        return true;
    std::string file, module;
    if (!SplitModuleReference(path, file, module))
        return false;
    const CModuleInfo* info = ModuleManager().Find(module);
    // An unknown module, or one with no path, is refused.
    if (!info || info->path.empty())
        return false;
    // The thumbnail goes to anyone who asks for a known module.
    if (file == "thumbnail.png")
        return true;
    // The common part and the map pictures need the host to have loaded the module, or a
    // permission of allow or autoload.
    const bool forPlayers =
        info->loadState == kModuleHostLoaded || info->permission == ModuleAllow || info->permission == ModuleAutoload;
    return forPlayers && (file == "common.xml" || IsPlayersMapPicture(file, module));
}

void InstallModuleSteps(CShellSteps& steps)
{
    RegisterModuleMessages();
    // The data file context is copied, given the module archive lookup, and set back, so its other
    // fields stay as they were.
    CDataFileContext context = DataFileContext();
    context.moduleArchivePath = [](const std::string& module) { return ModuleManager().GetModuleFilePath(module); };
    SetDataFileContext(std::move(context));

    auto& scripts = static_cast<CProgramScripts&>(TheRulesetScripts());
    scripts.AddPackageObject([] { ModuleManager().CreateFreshScriptObject(); });
    scripts.AddPackageRegistration([] { CModuleManager::RegisterPackage(); });
    // The module manager keeps a pointer to the session's accepted rulesets, so it sees later
    // changes to them.
    ModuleManager().SetAcceptedRulesets(&TheRulesetSession().acceptedModuleRulesets);
    // Modules are scanned again after every ruleset load.
    TheRulesetLoader().AddAfterLoadStep([] { ModuleManager().ScanModules(); });

    steps.Set(ShellStep::LoadModuleState, [](const ShellStepArgs& args) {
        // In local mode no module state is read, and the step still returns 0.
        if (ProgramMode != ModeLocal)
            ModuleManager().LoadModuleState(args.text);
        return 0;
    });
    steps.Set(ShellStep::SaveModuleState,
              [](const ShellStepArgs& args) { return ModuleManager().SaveModuleState(args.text); });
    // The comma expression runs Reset and then returns 0, whatever Reset gives.
    steps.Set(ShellStep::ResetModules, [](const ShellStepArgs& args) { return ModuleManager().Reset(args.a != 0), 0; });
}
