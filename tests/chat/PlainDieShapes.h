// The seven built-in dice registered as a ruleset's plain "die" elements would register them, for
// programs that throw dice without loading a ruleset (benchmarks, the network test peer).
#pragma once

#include "chat/DieShape.h"
#include "chat/DieType.h"
#include "database/DataNode.h"
#include "ruleset/AssetMap.h"

#include <memory>
#include <string>
#include <tinyxml.h>

namespace qvtest
{
inline void RegisterPlainDieShapes(CAssetMap& shapes)
{
    for (int type = 0; type < kDieTypeCount; ++type)
    {
        const std::string xml = std::string("<die name='") + GetDieTypeName(type) + "'/>";
        TiXmlDocument document;
        document.Parse(xml.c_str());
        CDataNode node(document.RootElement());
        node.BuildChildren();
        auto shape = std::make_unique<CDieShape>();
        shape->ReadDefinition(node, false, shapes);
        shapes.PutObject(GetDieTypeName(type), std::move(shape));
    }
}
} // namespace qvtest
