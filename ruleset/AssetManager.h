// The registry of the loaded ruleset's named definitions: frames, die shapes, fonts, window
// classes, icons, token pictures and templates, owned until the ruleset is unloaded.
#pragma once

#include "render/DrawnPictureAtlas.h"
#include "render/PictureAtlas.h"
#include "ruleset/AssetMap.h"
#include "ruleset/KeptElement.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CNetUser;
class INetSender;

class CAssetManager
{
public:
    CAssetManager() = default;
    virtual ~CAssetManager() = default;
    CAssetManager(const CAssetManager&) = delete;
    CAssetManager& operator=(const CAssetManager&) = delete;

    CAssetMap& Frames() { return m_frames; }
    CAssetMap& DieShapes() { return m_dieShapes; }
    CAssetMap& Fonts() { return m_fonts; }
    CAssetMap& WindowClasses() { return m_windowClasses; }
    CAssetMap& Icons() { return m_icons; }
    CAssetMap& TokenPictures() { return m_tokenPictures; }
    CAssetMap& Templates() { return m_templates; }

    // Definitions without a name of their own (panels, tooltip, die box, hot key bar and the
    // like) in document order, kept until their own readers take them over.
    std::vector<std::unique_ptr<CKeptElement>>& Settings() { return m_settings; }
    // The last kept settings element of that name, or nullptr.
    const CKeptElement* LastSettings(const std::string& elementName) const;

    // The frame the desktop is drawn with; at most 255 characters are kept.
    const std::string& DesktopFrameName() const { return m_desktopFrame; }
    void SetDesktopFrameName(const std::string& name)
    {
        m_desktopFrame = name.substr(0, kMaxDesktopFrameName);
    }
    static constexpr size_t kMaxDesktopFrameName = 255;

    // Deletes every object of the seven maps (in map order, each in name order), the kept
    // settings, the desktop frame name and the atlases.
    void Clear();
    bool IsEmpty() const;

    // What window classes do once every file is read; their reader plugs these in.
    void SetWindowClassSteps(std::function<void(CAsset&)> expandTemplates,
                             std::function<void(CAsset&)> precompileScripts);
    void ExpandWindowClassTemplates();
    // Tells the database which die shape names there are (dice values hold only those).
    void PublishDieShapeNames() const;
    // Gathers the frames' and icons' pictures into the atlas (once every file is read).
    void BuildPictureAtlas();
    const CPictureAtlas& PictureAtlas() const { return m_atlas; }
    // The tokens' pictures, gathered as they are drawn.
    CDrawnPictureAtlas& TokenPictureAtlas() { return m_tokenAtlas; }
    void CompileWindowClassScripts();

    // On the host: one "TLIBR" (name, source bag path) to the user for each token prototype
    // users may see that is not the ruleset package's, in name order. Returns the number sent.
    int SendTokenLibrary(CNetUser* user, INetSender& sender) const;

private:
    CAssetMap m_frames, m_dieShapes, m_fonts, m_windowClasses, m_icons, m_tokenPictures, m_templates;
    std::vector<std::unique_ptr<CKeptElement>> m_settings;
    std::string m_desktopFrame;
    CPictureAtlas m_atlas;
    CDrawnPictureAtlas m_tokenAtlas;
    std::function<void(CAsset&)> m_expandTemplates, m_precompileScripts;
};

// The program's registry.
CAssetManager& TheAssetManager();
