// The pictures of the category tabs (ruleset element `categoryselectionsettings`): base icons
// (normal and selected), decal icons and the decal positions, one set for the whole program.
#pragma once

#include "render/RenderTypes.h"

#include <string>
#include <vector>

class CBitmap;
class CDataNode;

class CCategorySelectionSettings
{
public:
    struct SBaseIcon
    {
        std::string normalName, selectedName;
        const CBitmap* normal = nullptr;
        const CBitmap* selected = nullptr;
    };
    struct SDecalIcon
    {
        std::string name;
        const CBitmap* picture = nullptr;
    };

    static CCategorySelectionSettings& Instance();

    // Empties both lists first, then appends what the element holds.
    void Load(CDataNode& element);
    // Empty lists and positions 0 (ruleset unloaded or reloaded, shutdown).
    void Reset();
    // Looks up the pictures not found yet among the ruleset's icons.
    void FindPictures();

    std::vector<SBaseIcon> baseIcons;
    std::vector<SDecalIcon> decalIcons;
    POINT normalDecal{0, 0}, selectedDecal{0, 0};
};
