// Reading the ruleset's panels.
#include "windows/DesktopPanel.h"

#include "database/DataNode.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace
{
// A null node and a null text both read as an empty string, so atoi and the string copies below
// always get a valid pointer.
const char* Text(CDataNode* node)
{
    const char* text = node ? node->GetText() : nullptr;
    return text ? text : "";
}

// Matches without regard to case. It returns -1 for an unknown name, which leaves the anchor's
// default edge of 1, bottom, in place.
int EdgeNamed(const char* text)
{
    static const char* const names[] = {"top", "bottom", "left", "right"};
    for (int i = 0; i < 4; ++i)
        if (strcasecmp(text, names[i]) == 0)
            return i;
    return -1;
}

void ReadAnchored(CDesktopPanel& panel, CDataNode& anchored)
{
    static const char* const sides[] = {"top", "bottom", "left", "right"};
    for (CDataNode* child : anchored.Children())
    {
        const std::string tag = child->GetName();
        // The size tag is matched without regard to case, but the side tags below are matched
        // exactly. A missing width or height keeps -1, meaning no static size, and a non-numeric
        // one reads as 0.
        if (strcasecmp(tag.c_str(), "size") == 0)
        {
            if (CDataNode* width = child->FindChild("width"))
                panel.staticWidth = std::atoi(Text(width));
            if (CDataNode* height = child->FindChild("height"))
                panel.staticHeight = std::atoi(Text(height));
            continue;
        }
        for (int side = 0; side < 4; ++side)
        {
            if (tag != sides[side])
                continue;
            PanelAnchor& anchor = panel.anchors[size_t(side)];
            // A repeated side tag writes into the same anchor, so its later values win.
            anchor.defined = true;
            if (CDataNode* edge = child->FindChild("anchor"))
                if (int found = EdgeNamed(Text(edge)); found >= 0)
                    anchor.edge = found;
            if (CDataNode* parent = child->FindChild("parent"))
                anchor.target = std::string(Text(parent)).substr(0, PanelAnchor::kMaxTarget);
            if (CDataNode* offset = child->FindChild("offset"))
                anchor.offset = std::atoi(Text(offset));
        }
    }
}
} // namespace

void CDesktopPanel::ReadDefinition(CDataNode& element)
{
    auto panel = std::make_unique<CDesktopPanel>();
    if (const char* name = element.GetAttribute("name"))
        panel->name = name;
    // Uses substring matches, so "host,client" sets 3, and "all" overrides the rest. An attribute
    // matching none leaves 0, so the panel is never built; without the attribute every mode
    // applies.
    if (const char* modes = element.GetAttribute("modes"))
    {
        const std::string text = modes;
        panel->modes = 0;
        if (text.find("host") != std::string::npos)
            panel->modes |= PanelModeHost;
        if (text.find("client") != std::string::npos)
            panel->modes |= PanelModeClient;
        if (text.find("local") != std::string::npos)
            panel->modes |= PanelModeLocal;
        if (text.find("all") != std::string::npos)
            panel->modes = PanelModeAll;
    }
    panel->className = Text(element.FindChild("class"));
    CDataNode* bounds = element.FindChild("bounds");
    CDataNode* anchored = element.FindChild("anchored");
    if (!anchored && bounds)
        anchored = bounds->FindChild("anchored");
    // Anchors win over a rect. A rect must hold exactly four comma-separated integers, such as
    // "0,0,200,100". Otherwise the panel is neither fixed nor anchored, and its layout only logs a
    // missing anchor.
    if (anchored)
        ReadAnchored(*panel, *anchored);
    else if (bounds)
    {
        const char* rect = bounds->GetChildTextOrAttribute("rect");
        int l = 0, t = 0, r = 0, b = 0;
        if (rect && std::sscanf(rect, "%d,%d,%d,%d", &l, &t, &r, &b) == 4)
        {
            panel->bounds = RECT{l, t, r, b};
            panel->fixedBounds = true;
        }
    }
    DesktopPanels().push_back(std::move(panel));
}

std::vector<std::unique_ptr<CDesktopPanel>>& DesktopPanels()
{
    // Never destroyed: a panel leaving at exit would reach the mouse targets already gone.
    static auto* panels = new std::vector<std::unique_ptr<CDesktopPanel>>;
    return *panels;
}
