// A radial menu item that a script registered on a mouse target: one entry per slot of a
// level, with the level below it (eight entries once anything is registered there).
#pragma once

#include <string>
#include <vector>

struct RadialMenuItem
{
    bool used = false;
    std::string label;
    std::string iconName;
    std::vector<RadialMenuItem> children;
};
