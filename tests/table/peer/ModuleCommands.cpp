// The image peer's modules, loaded and saved as the program does.
#include "ModuleCommands.h"

#include "app/CampaignSteps.h"
#include "app/ModuleMapSteps.h"
#include "app/ShellSteps.h"
#include "database/DataBaseManager.h"
#include "database/DataFileContext.h"
#include "ruleset/ModuleManager.h"
#include "table/ImageValue.h"
#include "table/LayerFileWriter.h"

#include <cstdio>
#include <set>
#include <sstream>

namespace
{
// Flushes after each line so that a test reading this process's output sees every answer as soon
// as it is printed.
void Say(const std::string& line)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// The program's steps of the campaign database, widened by the module maps' (which also puts
// the module manager's part hooks in place).
CShellSteps& Steps()
{
    // Built once, on the first call, and kept for the life of the process, so the campaign
    // database and module map steps are installed only once.
    static CShellSteps steps = []
    {
        CShellSteps made;
        InstallCampaignDatabaseSteps(made);
        InstallModuleMapSteps(made);
        return made;
    }();
    return steps;
}

void Scan()
{
    // Static because the module manager is handed a pointer to it, which must stay valid after
    // Scan returns.
    static const std::set<std::string> rulesets{"Starter"};
    CDataFileContext context = DataFileContext();
    context.moduleArchivePath = [](const std::string& module) { return ModuleManager().GetModuleFilePath(module); };
    SetDataFileContext(std::move(context));
    ModuleManager().SetAcceptedRulesets(&rulesets);
    ModuleManager().ScanModules();
}
} // namespace

bool RunModuleCommand(const std::string& line)
{
    std::istringstream in(line);
    std::string command, name;
    in >> command;
    // The name is the rest of the line after leading spaces, so a module name that contains spaces
    // stays whole.
    std::getline(in >> std::ws, name);
    // Called before any command, so the module map steps and part hooks are in place even for load
    // or unload without an earlier open or save.
    Steps();
    if (command == "scan")
    {
        Scan();
        Say("SCANNED " + std::to_string(ModuleManager().Modules().size()));
    }
    else if (command == "load")
    {
        // Success is judged by whether the module's root node exists afterwards.
        ModuleManager().Activate(name);
        Say((CDataBaseManager::Instance().FindModuleRoot(name) ? "LOADED " : "NOTLOADED ") + name);
    }
    else if (command == "unload")
    {
        ModuleManager().Deactivate(name, true);
        Say("UNLOADED " + name);
    }
    else if (command == "open")
        Say("OPENED " + std::to_string(Steps().Run(ShellStep::LoadCampaignDatabase)));
    else if (command == "save")
    {
        // Layer files go first, then the steps write the database; Finish runs before the answer,
        // so the files are on disk when "SAVEDALL" is read.
        CImageValue::SaveAllLayerFiles();
        const int saved = Steps().Run(ShellStep::SaveCampaignDatabase);
        CLayerFileWriter::Instance().Finish();
        Say("SAVEDALL " + std::to_string(saved));
    }
    else
        return false;
    // True for every known command, whatever its result.
    return true;
}

void ForgetModules()
{
    // Removes the first tree until none are left, rather than iterating the map while trees are
    // removed from it; the records go only after the trees.
    while (!ModuleTrees().empty())
        CDataBaseManager::Instance().RemoveModuleTree(ModuleTrees().begin()->first);
    ModuleManager().ForgetRecords();
}
