// Reading the category tab pictures.
#include "windows/CategorySelectionSettings.h"

#include "database/DataNode.h"
#include "render/Bitmap.h"
#include "ruleset/AssetManager.h"

#include <cstdio>
#include <cstring>

namespace
{
// Null gives an empty string; a longer text keeps only its first 255 characters.
std::string Text(const char* text)
{
    return text ? std::string(text).substr(0, 255) : std::string();
}

// An empty name is never looked up; a name the registry lacks gives null.
const CBitmap* FindIcon(const std::string& name)
{
    return name.empty() ? nullptr : TheAssetManager().Icons().FindObject<CBitmap>(name);
}

// Both numbers and the comma are needed. Otherwise `out` keeps its previous value, so a bad text
// leaves the old offset in place.
void ReadPosition(const char* text, POINT& out)
{
    unsigned x = 0, y = 0;
    if (text && std::sscanf(text, "%u,%u", &x, &y) == 2)
        out = POINT{int(x), int(y)};
}
} // namespace

// A function-local static: one shared instance, made on first call.
CCategorySelectionSettings& CCategorySelectionSettings::Instance()
{
    static CCategorySelectionSettings settings;
    return settings;
}

// Only element children count; tags are compared case-sensitively. Only the first `iconposition`
// is read. The offsets are not reset here, so an element without one keeps the previous offsets.
void CCategorySelectionSettings::Load(CDataNode& element)
{
    baseIcons.clear();
    decalIcons.clear();
    bool positionRead = false;
    for (CDataNode* child : element.Children())
    {
        if (!child->IsElement())
            continue;
        const char* tag = child->GetName();
        if (std::strcmp(tag, "baseicon") == 0)
            baseIcons.push_back(SBaseIcon{Text(child->GetChildTextOrAttribute("normal")),
                                          Text(child->GetChildTextOrAttribute("selected"))});
        else if (std::strcmp(tag, "decalicon") == 0)
            decalIcons.push_back(SDecalIcon{Text(child->GetTextOrAttribute("name"))});
        else if (std::strcmp(tag, "iconposition") == 0 && !positionRead)
        {
            positionRead = true;
            ReadPosition(child->GetChildTextOrAttribute("normal"), normalDecal);
            ReadPosition(child->GetChildTextOrAttribute("selected"), selectedDecal);
        }
    }
}

void CCategorySelectionSettings::Reset()
{
    baseIcons.clear();
    decalIcons.clear();
    normalDecal = selectedDecal = POINT{0, 0};
}

// Only pointers still null are looked up, so found pictures stay cached. Missing ones are retried
// on each call, and Tabs makes that call on every draw.
void CCategorySelectionSettings::FindPictures()
{
    for (SBaseIcon& icon : baseIcons)
    {
        if (!icon.normal)
            icon.normal = FindIcon(icon.normalName);
        if (!icon.selected)
            icon.selected = FindIcon(icon.selectedName);
    }
    for (SDecalIcon& icon : decalIcons)
        if (!icon.picture)
            icon.picture = FindIcon(icon.name);
}
