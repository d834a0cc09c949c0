// A 4096x4096 map in the host of benchhost::CHost: the picture file, and the map's window opened
// and viewed through the scripts, as the ruleset's own code does it.
#pragma once

#include "platform/gfx/Image.h"
#include "script/ScriptState.h"
#include "table/ImageControl.h"
#include "windows/WindowInstance.h"
#include "windows/WindowStack.h"

#include <algorithm>
#include <cstdio>
#include <lua.hpp>
#include <string>
#include <vector>

namespace benchhost
{
constexpr int kMapSide = 4096;

// A map with some variety, so that the texture is not one colour.
inline void WriteMap(const std::string& path, int side = kMapSide)
{
    qv::gfx::Image picture;
    picture.width = picture.height = side;
    picture.bgra.resize(size_t(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            uint8_t* p = picture.Row(y) + size_t(x) * 4;
            p[0] = uint8_t(60 + (x >> 5)), p[1] = uint8_t(90 + (y >> 5)), p[2] = uint8_t(80 + ((x ^ y) >> 6)),
            p[3] = 255;
        }
    qv::gfx::SaveImagePng(picture, path);
}

inline bool RunLua(const std::string& text)
{
    lua_State* L = ScriptState();
    if (luaL_dostring(L, text.c_str()) == 0)
        return true;
    std::fprintf(stderr, "bench: %s\n", lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
    lua_pop(L, 1);
    return false;
}

// The map window over most of the screen; its control is the script global BenchMap.
inline CWindowInstance* OpenMap()
{
    const std::vector<CWindowInstance*> before = WindowStack().Windows();
    if (!RunLua(R"(
            local record
            for _, child in pairs(DB.findNode("image").getChildren()) do record = child end
            local w = Interface.openWindow("imagewindow", record.getNodeName())
            w.setPosition(0, 0)
            w.setSize(1000, 720)
            BenchMap = w.image
        )"))
        return nullptr;
    for (CWindowInstance* window : WindowStack().Windows())
        if (std::find(before.begin(), before.end(), window) == before.end())
            return window;
    return nullptr;
}

// The view with the picture's top-left corner at (x, y) of the control, at a zoom factor (the
// control keeps the picture covering it).
inline void SetView(int x, int y, double factor)
{
    RunLua("BenchMap.setViewpoint(" + std::to_string(x) + ", " + std::to_string(y) + ", " +
           std::to_string(factor) + ")");
}

// The view at a zoom percent, centred on the map's middle.
inline void ZoomTo(CImageControl& map, int percent)
{
    const double factor = percent / 100.0;
    const SIZE control = map.ControlSize();
    SetView(int(control.cx / 2 - kMapSide / 2 * factor), int(control.cy / 2 - kMapSide / 2 * factor), factor);
}
} // namespace benchhost
