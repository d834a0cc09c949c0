// One place the ruleset sets on the desktop for a window of a class: fixed bounds, or anchors
// to the desktop's edges or to other panels; the program's list of every panel read.
#pragma once

#include "desktop/MouseTarget.h"
#include "desktop/RadialMenu.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CDataNode;
class CWindowInstance;

enum PanelModeBits : unsigned
{
    PanelModeHost = 1,
    PanelModeClient = 2,
    PanelModeLocal = 4,
    PanelModeAll = 7,
};

// One edge of a panel, measured from an edge of the desktop (no target) or of another panel.
struct PanelAnchor
{
    static constexpr size_t kMaxTarget = 255;
    bool defined = false;
    std::string target;
    bool absolute = true;
    int edge = 1; // of the target: 0 top, 1 bottom, 2 left, 3 right
    int offset = 0;
};

class CDesktopPanel : public IMouseTarget
{
public:
    enum Side
    {
        Top,
        Bottom,
        Left,
        Right,
    };

    // Reads a `panel` element and appends the panel to the list.
    static void ReadDefinition(CDataNode& element);

    CWindowInstance* window = nullptr;
    bool fixedBounds = false;
    RECT bounds{};
    std::array<PanelAnchor, 4> anchors;
    int staticWidth = -1, staticHeight = -1;
    std::string className, name;
    unsigned modes = PanelModeAll;
};

// Every panel the ruleset defined, in definition order.
std::vector<std::unique_ptr<CDesktopPanel>>& DesktopPanels();
