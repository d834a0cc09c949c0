// The registry of the loaded ruleset's named definitions.
#include "ruleset/AssetManager.h"

#include "database/DieShapeNames.h"
#include "net/NetMessage.h"
#include "net/NetSender.h"
#include "render/Bitmap.h"
#include "render/BitmapFrame.h"
#include "ruleset/TokenPrototype.h"

#include <tinyxml.h>

// Searched from the end, so the last element of that name wins; entries without an element are
// passed over.
const CKeptElement* CAssetManager::LastSettings(const std::string& elementName) const
{
    for (auto it = m_settings.rbegin(); it != m_settings.rend(); ++it)
        if ((*it)->Element() && (*it)->Element()->ValueStr() == elementName)
            return it->get();
    return nullptr;
}

void CAssetManager::Clear()
{
    // Only the maps' objects are released here; the window-class steps set through
    // SetWindowClassSteps are kept.
    for (CAssetMap* map :
         {&m_frames, &m_dieShapes, &m_fonts, &m_windowClasses, &m_icons, &m_tokenPictures, &m_templates})
        map->Clear();
    m_settings.clear();
    m_desktopFrame.clear();
    m_atlas.Clear();
    m_tokenAtlas.Clear();
    // The die shape names published to the database are withdrawn too, so none of an unloaded
    // ruleset remain.
    DieShapeNames::Clear();
}

void CAssetManager::BuildPictureAtlas()
{
    std::vector<CBitmapFrame*> frames;
    // Objects are looked up by name in name order; entries of another kind come back null and are
    // erased before the atlas is built.
    m_frames.ForEach([&](const std::string& name, CAsset&) { frames.push_back(m_frames.FindObject<CBitmapFrame>(name)); });
    std::vector<CBitmap*> icons;
    m_icons.ForEach([&](const std::string& name, CAsset&) { icons.push_back(m_icons.FindObject<CBitmap>(name)); });
    std::erase(frames, nullptr);
    std::erase(icons, nullptr);
    m_atlas.Build(frames, icons);
}

bool CAssetManager::IsEmpty() const
{
    for (const CAssetMap* map :
         {&m_frames, &m_dieShapes, &m_fonts, &m_windowClasses, &m_icons, &m_tokenPictures, &m_templates})
        if (!map->Empty())
            return false;
    // The atlases and the window-class steps play no part in emptiness.
    return m_settings.empty() && m_desktopFrame.empty();
}

void CAssetManager::SetWindowClassSteps(std::function<void(CAsset&)> expandTemplates,
                                        std::function<void(CAsset&)> precompileScripts)
{
    m_expandTemplates = std::move(expandTemplates);
    m_precompileScripts = std::move(precompileScripts);
}

void CAssetManager::PublishDieShapeNames() const
{
    // Clearing first leaves only the current map's names published, even when this is called again
    // after a reload.
    DieShapeNames::Clear();
    m_dieShapes.ForEach([](const std::string& name, CAsset&) { DieShapeNames::Register(name); });
}

void CAssetManager::ExpandWindowClassTemplates()
{
    // Without a step plugged in, both passes do nothing.
    if (m_expandTemplates)
        m_windowClasses.ForEach([this](const std::string&, CAsset& asset) { m_expandTemplates(asset); });
}

void CAssetManager::CompileWindowClassScripts()
{
    if (m_precompileScripts)
        m_windowClasses.ForEach([this](const std::string&, CAsset& asset) { m_precompileScripts(asset); });
}

int CAssetManager::SendTokenLibrary(CNetUser* user, INetSender& sender) const
{
    // Off the host nothing is sent and 0 is returned.
    if (!sender.IsHost())
        return 0;
    int sent = 0;
    // Pictures of the ruleset's package are not announced: every player makes them from its
    // own copy of the ruleset.
    ForEachTokenPrototype(m_tokenPictures,
                          [&](CTokenPrototype& prototype)
                          {
                              if (prototype.SourceKind() != TokenVisibleToUsers || prototype.FromPackage())
                                  return;
                              CNetMessage message("TLIBR");
                              message.WriteStdString(prototype.Name());
                              message.WriteStdString(prototype.SourceBagPath());
                              // A message counts only when it was built without error and Send
                              // returned zero or more; a failure does not stop the others.
                              if (!message.IsBad() && sender.Send(message, user) >= 0)
                                  ++sent;
                          });
    return sent;
}

CAssetManager& TheAssetManager()
{
    // Function-local static: built on first call and shared by every caller.
    static CAssetManager registry;
    return registry;
}
