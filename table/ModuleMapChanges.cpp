// What the table changed on the maps of modules: noted against the archive, kept, put back.
#include "table/ModuleMapChanges.h"

#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseNodeType.h"
#include "database/DataNode.h"
#include "database/KeptXmlValue.h"
#include "platform/ConsoleLog.h"
#include "platform/XmlText.h"
#include "table/ImageValue.h"
#include "table/TokenContainer.h"

#include <cstring>
#include <memory>

namespace
{
// Where an image element stands in the file: inside <modulemaps>, <module> and <map>.
constexpr int kImageDepth = 3;
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";

// The image value's file form as the file holds it; two states of a map are the same when
// their forms are.
std::string FormOf(const CImageValue& image)
{
    std::string form;
    static_cast<const CDataBaseValue&>(image).WriteXml(form, "image", kImageDepth);
    return form;
}

template <class Visit> void ForEachMap(CDataBaseNode& node, Visit&& visit)
{
    for (const auto& child : node.Children())
    {
        if (child->IsDeleting())
            continue;
        if (child->GetType() == NodeTypeImage)
            if (CImageValue* image = child->GetValueAs<CImageValue>())
                visit(*child, *image);
        ForEachMap(*child, visit);
    }
}

// A node path of a module's tree as the file keys it: from the root, without the module.
bool IsMapPath(const char* path)
{
    return path && *path && *path != '.' && std::strlen(path) <= CDataBaseNode::kMaxPathLength &&
           !std::strchr(path, '@');
}

CDataNode* FirstElement(CDataNode& parent)
{
    for (CDataNode* child : parent.Children())
        if (child->IsElement())
            return child;
    return nullptr;
}

// The kept form goes onto the map as the archive gave it: the kept grid and shortcuts take the
// place of the archive's; the picture is the archive's, so that a module that changed its
// picture shows the new one. False when the form does not parse.
bool PutBack(CImageValue& image, const std::string& form)
{
    const std::string text = kDeclaration + form;
    std::unique_ptr<CDataNode> element(ParseXmlText(text.c_str(), "modulemaps.xml", nullptr));
    if (!element)
        return false;
    const std::string picture = image.GetPictureName();
    while (!image.Shortcuts().empty())
        image.RemoveShortcut(&image.Shortcuts().front());
    image.SetGrid(0, 0, 0);
    image.ReadXml(*element, nullptr, CModuleMapChanges::kVersion);
    const std::string mask = image.GetMaskName(), drawing = image.GetDrawingName();
    image.SetFileNames(picture.c_str(), mask.c_str(), drawing.c_str());
    return true;
}
} // namespace

CModuleMapChanges& CModuleMapChanges::Instance()
{
    static CModuleMapChanges changes;
    return changes;
}

const CModuleMapChanges::Maps* CModuleMapChanges::KeptFor(const std::string& module) const
{
    auto kept = m_kept.find(module);
    return kept == m_kept.end() ? nullptr : &kept->second;
}

void CModuleMapChanges::Clear()
{
    m_kept.clear();
    m_archive.clear();
}

void CModuleMapChanges::ModuleLoaded(const std::string& module)
{
    CDataBaseNode* root = CDataBaseManager::Instance().FindModuleRoot(module);
    if (!root)
        return;
    Maps& archive = m_archive[module];
    archive.clear();
    std::map<std::string, CImageValue*> maps;
    ForEachMap(*root,
               [&](CDataBaseNode& node, CImageValue& image)
               {
                   std::string path = node.GetPathString(false);
                   archive[path] = FormOf(image);
                   maps[path] = &image;
               });
    auto kept = m_kept.find(module);
    if (kept == m_kept.end())
        return;
    for (auto it = kept->second.begin(); it != kept->second.end();)
    {
        auto map = maps.find(it->first);
        if (map == maps.end())
            LogConsoleFormat(LogDatabase, LogNotice,
                             "The map \"%s\" is no longer in the module \"%s\": what the table left on it is dropped",
                             it->first.c_str(), module.c_str());
        else if (!PutBack(*map->second, it->second))
            LogConsoleFormat(LogDatabase, LogWarning,
                             "What the table left on the map \"%s\" of the module \"%s\" could not be read and is "
                             "dropped",
                             it->first.c_str(), module.c_str());
        else
        {
            ++it;
            continue;
        }
        it = kept->second.erase(it);
    }
    if (kept->second.empty())
        m_kept.erase(kept);
}

void CModuleMapChanges::ModuleUnloading(const std::string& module)
{
    Capture(module);
    m_archive.erase(module);
}

void CModuleMapChanges::CaptureLoadedModules()
{
    for (const auto& [module, maps] : m_archive)
        Capture(module);
}

void CModuleMapChanges::Capture(const std::string& module)
{
    auto archive = m_archive.find(module);
    CDataBaseNode* root = CDataBaseManager::Instance().FindModuleRoot(module);
    if (archive == m_archive.end() || !root)
        return;
    Maps changed;
    ForEachMap(*root,
               [&](CDataBaseNode& node, CImageValue& image)
               {
                   image.SaveLayerFiles();
                   std::string path = node.GetPathString(false);
                   std::string form = FormOf(image);
                   // A map the archive does not hold could not be put back.
                   auto before = archive->second.find(path);
                   if (before != archive->second.end() && before->second != form)
                       changed[path] = std::move(form);
               });
    if (changed.empty())
        m_kept.erase(module);
    else
        m_kept[module] = std::move(changed);
}

std::string CModuleMapChanges::BuildText() const
{
    std::string out = kDeclaration;
    out += "<modulemaps version=\"2.2\">\r\n";
    for (const auto& [module, maps] : m_kept)
    {
        out += "\t<module name=\"";
        qv::AppendEscapedXmlText(out, module);
        out += "\">\r\n";
        for (const auto& [path, form] : maps)
        {
            out += "\t\t<map path=\"";
            qv::AppendEscapedXmlText(out, path);
            out += "\">\r\n";
            out += form;
            out += "\t\t</map>\r\n";
        }
        out += "\t</module>\r\n";
    }
    out += "</modulemaps>\r\n";
    return out;
}

bool CModuleMapChanges::ReadText(const std::string& text, size_t& dropped)
{
    dropped = 0;
    m_kept.clear();
    std::unique_ptr<CDataNode> root(ParseXmlText(text.c_str(), "modulemaps.xml", nullptr));
    if (!root || std::strcmp(root->GetName(), kRootElement) != 0)
        return false;
    std::map<std::string, Maps> kept;
    for (CDataNode* module : root->Children())
    {
        if (!module->IsElement())
            continue;
        const char* name = module->GetAttribute("name");
        if (std::strcmp(module->GetName(), "module") != 0 || !name || !*name)
        {
            ++dropped;
            continue;
        }
        for (CDataNode* map : module->Children())
        {
            if (!map->IsElement())
                continue;
            const char* path = map->GetAttribute("path");
            CDataNode* element = FirstElement(*map);
            if (std::strcmp(map->GetName(), "map") != 0 || !IsMapPath(path) || !element)
            {
                ++dropped;
                continue;
            }
            // Tokens the map will not take from it are missing from the next save.
            dropped += CTokenContainer::TokensLeftOut(element->FindChild("tokens"));
            // Kept as the file has it, in the writer's layout, until the module is loaded.
            CKeptXmlValue form(nullptr, NodeTypeImage);
            form.ReadXml(*element, nullptr, kVersion);
            form.WriteXml(kept[name][path], "image", kImageDepth);
        }
    }
    std::erase_if(kept, [](const auto& module) { return module.second.empty(); });
    m_kept = std::move(kept);
    return true;
}
