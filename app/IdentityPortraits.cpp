// The portraits of identities.
#include "app/IdentityPortraits.h"

#include "app/ProgramState.h"
#include "database/DataFile.h"
#include "database/DataFileContext.h"
#include "database/DataFileLookup.h"
#include "database/DataNode.h"
#include "net/PortraitUpload.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "render/PortraitComposite.h"
#include "ruleset/AssetManager.h"
#include "ruleset/TokenPrototype.h"

// The one instance is made on the first call and lives until the program ends, so the sets that
// AddPortraitSet records are the ones BuildPortraits later walks.
CIdentityPortraits& IdentityPortraits()
{
    static CIdentityPortraits portraits;
    return portraits;
}

// For example, identity "7" and set "small" give "portrait_7_small". The icon and the token
// prototype both use this name, which is how MakePortraitToken finds the picture's prototype.
std::string CIdentityPortraits::IconName(const std::string& identity, const std::string& set)
{
    return "portrait_" + identity + "_" + set;
}

void CIdentityPortraits::AddPortraitSet(CDataNode& element)
{
    const char* name = element.GetAttribute("name");
    const char* mask = element.GetChildText("mask");
    // An element is rejected when its name or mask is missing or empty. The base child is
    // optional, and a set without it has an empty base.
    if (!name || !*name || !mask || !*mask)
        return;
    PortraitSet set;
    set.mask = mask;
    if (const char* base = element.GetChildText("base"))
        set.base = base;
    set.createToken = element.FindChild("createtoken") != nullptr;
    m_sets[name] = set;
}

void CIdentityPortraits::BuildPortraits(const std::string& identity, const std::string& file, bool campaign)
{
    CAssetMap& icons = TheAssetManager().Icons();
    for (const auto& [setName, set] : m_sets)
    {
        // A set whose mask icon is not among the loaded icons is skipped, and that identity gets
        // no picture for it.
        CBitmap* mask = icons.FindObject<CBitmap>(set.mask);
        if (!mask)
            continue;
        CBitmap* base = set.base.empty() ? nullptr : icons.FindObject<CBitmap>(set.base);
        const PortraitLayout layout = MeasurePortrait(*mask, base);
        const std::string name = IconName(identity, setName);
        // An existing icon of this name is reused and only resized when the layout size changed. A
        // new one is created, cleared and handed to the icon map. If Create or Lock fails, the set
        // is skipped and nothing is registered.
        CBitmap* composite = icons.FindObject<CBitmap>(name);
        if (!composite)
        {
            auto made = std::make_unique<CBitmap>();
            if (!made->Create(layout.width, layout.height, false, false) || !made->Lock(nullptr))
                continue;
            made->ClearPixels();
            made->Unlock();
            composite = icons.PutObject(name, std::move(made));
        }
        else if (composite->GetWidth() != layout.width || composite->GetHeight() != layout.height)
            composite->Resize(layout.width, layout.height);
        CBitmap portrait;
        bool loaded = false;
        // With no file, no readable file, a rejected campaign picture or a failed decode, loaded
        // stays false. ComposePortrait then gets null and draws the mask and base alone.
        if (!file.empty())
            if (std::unique_ptr<CDataFile> data = OpenPortraitFile(file, campaign))
                // A campaign portrait came from a player or a host: it is held to the size a
                // portrait may have before it is decoded.
                loaded =
                    (!campaign || PortraitPictureProblem(data->GetContents(), data->View().size()).empty()) &&
                    portrait.LoadFromMemory(data->GetContents(), data->View().size(), false);
        ComposePortrait(*composite, *mask, base, loaded ? &portrait : nullptr);
        if (set.createToken)
            MakePortraitToken(name, *composite);
    }
    // The whole display is invalidated once, after every set has been composed.
    CDXCore::Instance().Invalidate(nullptr);
}

void CIdentityPortraits::MakePortraitToken(const std::string& name, const CBitmap& composite)
{
    // An existing prototype of this name is reused. A new one is registered only when the name is
    // acceptable as a token name, and without either the picture goes nowhere.
    CTokenPrototype* prototype = FindTokenPrototype(name);
    // The host's own, never offered to players, and kept out of the token bag.
    if (!prototype && IsAcceptableTokenName(name))
        prototype = RegisterTokenPrototype(TheAssetManager().TokenPictures(),
                                           std::make_unique<CTokenPrototype>(name, TokenHostOnly, std::string(),
                                                                             std::string(), std::string()));
    if (!prototype)
        return;
    // The picture is copied and the prototype hidden each time, so an existing prototype is
    // refreshed as well.
    prototype->CopyBitmapFrom(composite);
    prototype->SetHidden(true);
}

void CIdentityPortraits::ScanCampaignPortraits()
{
    if (ProgramMode != ModeHost)
        return;
    const std::string folder =
        qv::DataFolderPath() + "campaigns/" + DataFileContext().campaignFolder + "/portraits";
    // Only plain file names are used: empty names, names starting with a dot and names that
    // contain a dot are skipped. Each name serves as both identity and file, so a file "42" builds
    // "portrait_42_<set>" from the campaign portrait "42".
    for (const std::string& name : qv::ListFolder(folder, qv::ListKind::Files))
        if (!name.empty() && name[0] != '.' && name.find('.') == std::string::npos)
            BuildPortraits(name, name, true);
}
