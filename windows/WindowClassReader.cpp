// The `windowclass` reader of ruleset loading.
#include "windows/WindowClassReader.h"

#include "database/DataNode.h"
#include "ruleset/AssetManager.h"
#include "ruleset/RulesetLoader.h"
#include "windows/WindowClass.h"

#include <memory>

// Registers the `windowclass` reader and the two steps that act on loaded window classes. The
// lambdas keep a reference to the loader's asset manager, so that manager must outlive them.
void InstallWindowClassReader(CRulesetLoader& loader)
{
    CAssetManager& assets = loader.Assets();
    loader.Readers().SetReader("windowclass",
                               [&assets](const SRulesetElement& in)
                               {
                                   auto windowClass = std::make_unique<CWindowClass>();
                                   // A class that fails to load, such as one without a name, is
                                   // dropped and never registered.
                                   if (windowClass->Load(&in.element, in.fileVersion, assets.Icons()) != 0)
                                       return;
                                   // The name is copied first because `Put` takes the pointer by
                                   // move, and the order in which its arguments are evaluated is
                                   // unspecified.
                                   std::string name = windowClass->name;
                                   assets.WindowClasses().Put(name, std::move(windowClass));
                               });
    assets.SetWindowClassSteps(
        [&assets](CAsset& asset)
        {
            // Both steps receive plain assets, and the cast skips any asset that is not a window
            // class.
            if (auto* windowClass = dynamic_cast<CWindowClass*>(&asset))
                windowClass->ExpandTemplates(assets.Templates());
        },
        [](CAsset& asset)
        {
            if (auto* windowClass = dynamic_cast<CWindowClass*>(&asset))
                windowClass->PrecompileScripts();
        });
}

bool FindLoadedWindowClassDataSource(std::string_view className, std::string& dataSource)
{
    // The lookup needs a `std::string`, so the view is copied.
    const auto* windowClass = TheAssetManager().WindowClasses().FindObject<CWindowClass>(std::string(className));
    if (!windowClass)
        return false;
    dataSource = windowClass->dataSource;
    return true;
}
