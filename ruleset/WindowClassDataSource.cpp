// The data source of a window class: its `datasource` element's text or `name` attribute.
#include "ruleset/WindowClassDataSource.h"

#include "ruleset/AssetManager.h"
#include "ruleset/KeptElement.h"

#include <tinyxml.h>

bool FindRulesetWindowClassDataSource(std::string_view className, std::string& dataSource)
{
    const auto* kept = TheAssetManager().WindowClasses().FindObject<CKeptElement>(std::string(className));
    if (!kept || !kept->Element())
        return false;
    dataSource.clear();
    if (const TiXmlElement* source = kept->Element()->FirstChildElement("datasource"))
    {
        const char* text = source->GetText();
        if (!text || !*text)
            text = source->Attribute("name");
        if (text)
            dataSource = text;
    }
    return true;
}
