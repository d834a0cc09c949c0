// Reads the dice elements of a ruleset into the asset registry and the modifier box.
#include "chat/DieShapeReaders.h"

#include "chat/DieShape.h"
#include "chat/ModBoxTarget.h"
#include "chat/ModCollector.h"
#include "database/DataNode.h"
#include "ruleset/AssetManager.h"
#include "ruleset/RulesetLoader.h"

#include <memory>

namespace
{
void ReadShape(const SRulesetElement& in, bool custom)
{
    const char* name = in.element.GetAttribute("name");
    if (!name)
        return;
    // Read before it is registered: a custom die naming itself as its model rolls as the earlier
    // shape of that name. Its script object is keyed by its address, which does not change.
    CAssetMap& shapes = in.loader.Assets().DieShapes();
    auto shape = std::make_unique<CDieShape>();
    if (shape->ReadDefinition(in.element, custom, shapes) != 0)
        return;
    const std::string key = shape->GetName();
    shapes.PutObject(key, std::move(shape));
}
} // namespace

void InstallDieShapeReaders(CRulesetLoader& loader)
{
    loader.Readers().SetReader("die", [](const SRulesetElement& in) { ReadShape(in, false); });
    loader.Readers().SetReader("customdie", [](const SRulesetElement& in) { ReadShape(in, true); });
    loader.Readers().SetReader("modcollector",
                               [](const SRulesetElement& in) {
                                   ModCollector().ReadDefinition(in.element);
                                   ModBoxTarget().Place();
                               });
}
