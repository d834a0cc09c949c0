// The module manager's state file "modulestate.xml": which modules are loaded and, on the
// host, the permissions.
#include "ruleset/ModuleManager.h"

#include "database/DataFile.h"
#include "database/DataFileContext.h"
#include "database/DataFileLookup.h"
#include "database/DataNode.h"
#include "platform/Files.h"
#include "platform/TraceLog.h"
#include "platform/XmlText.h"

#include <memory>

std::string CModuleManager::BuildModuleState() const
{
    const bool host = FilesOnHost();
    std::string text = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\n<modulestate version=\"2.2\">\n";
    for (const auto& [name, module] : m_modules)
    {
        bool clientLoaded = module.loadState & kModuleClientLoaded;
        // A record is written when it is client-loaded or has any permission; one with neither is
        // left out.
        if (!clientLoaded && module.permission == ModuleNoPermission)
            continue;
        text += "\t<module name=\"" + qv::EscapeXmlText(name) + "\">\n";
        if (clientLoaded)
            text += "\t\t<loaded />\n";
        // Permissions are written only on the host, so on a client a record that has a permission
        // but is not loaded gives an empty module element.
        if (host)
        {
            if (module.permission == ModuleAllow)
                text += "\t\t<allow />\n";
            else if (module.permission == ModuleDisallow)
                text += "\t\t<disallow />\n";
            else if (module.permission == ModuleAutoload)
                text += "\t\t<autoload />\n";
        }
        text += "\t</module>\n";
    }
    text += "</modulestate>\n";
    return text;
}

int CModuleManager::SaveModuleState(const std::string& fileName)
{
    std::string text = BuildModuleState();
    CDataFile file;
    file.SetContents(text.data(), uint32_t(text.size()));
    return file.Save(fileName, true, false) ? 0 : -1;
}

void CModuleManager::LoadModuleState(const std::string& fileName)
{
    TraceLine(1, "Loading module state");
    const bool host = FilesOnHost();
    // A save killed midway left its temporary file; the file itself is whole.
    if (host)
        if (std::optional<std::string> path = HostCampaignFilePath(fileName))
            qv::RemoveLeftoverTemporaries(*path);
    // The host reads the file from its campaign, any other side from the pack entry in the session
    // cache.
    std::unique_ptr<CDataFile> file =
        host ? OpenCampaignFile(fileName) : OpenPackEntry(fileName, DataFileContext().sessionCachePath);
    // A missing or unparsable file leaves every record as it was.
    if (!file)
        return;
    std::unique_ptr<CDataNode> root(ParseXmlText(file->GetContents(), fileName.c_str(), nullptr));
    if (!root)
        return;
    for (CDataNode* element : root->Children())
    {
        if (std::string(element->GetName()) != "module")
            continue;
        const char* name = element->GetAttribute("name");
        // Names that Find does not return are skipped, as are elements other than module.
        CModuleInfo* module = name ? Find(name) : nullptr;
        if (!module)
            continue;
        if (element->FindChild("loaded"))
        {
            // On a client the record is marked pending before Activate runs.
            if (!host)
                module->pending = true;
            TraceFormat(1, "   Activating module %s", name);
            Activate(name);
            TraceLine(1, "   Done");
        }
        // The record is found again after Activate instead of reusing the pointer taken before the
        // call.
        if (host && (module = Find(name)))
        {
            // The checks run in order, so when several are present the last one wins: allow and
            // autoload together give autoload.
            if (element->FindChild("allow"))
                module->permission = ModuleAllow;
            if (element->FindChild("disallow"))
                module->permission = ModuleDisallow;
            if (element->FindChild("autoload"))
                module->permission = ModuleAutoload;
        }
    }
}
