// The modifier box's base, counters, values and labels, in the ruleset's pictures and fonts.
#include "chat/ModBoxDraw.h"

#include "chat/ModCollector.h"
#include "render/Bitmap.h"
#include "render/Graphics.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"

#include <string>

namespace
{
// A signed number as the box shows it: "+2", "0", "-1".
std::string Signed(int value)
{
    return (value > 0 ? "+" : "") + std::to_string(value);
}

CTextState* Font(const std::string& name)
{
    return name.empty() ? nullptr : TheAssetManager().Fonts().FindObject<CTextState>(name);
}

// Negative coordinates count from the right or bottom edge, as the tray dice's do.
int FromEdge(int coordinate, int extent)
{
    return coordinate < 0 ? coordinate + extent : coordinate;
}
const CBitmap* Icon(const std::string& name)
{
    return name.empty() ? nullptr : TheAssetManager().Icons().FindObject<CBitmap>(name);
}
} // namespace

RECT ModifierBoxBaseRect(const CModCollector& box, int clientWidth, int clientHeight)
{
    const int x = FromEdge(box.GetX(), clientWidth), y = FromEdge(box.GetY(), clientHeight);
    const CBitmap* base = Icon(box.GetBaseName());
    return base ? RECT{x, y, x + base->GetWidth(), y + base->GetHeight()} : RECT{x, y, x, y};
}

void DrawModifierBox(CGraphics& graphics, const CModCollector& box, int clientWidth, int clientHeight)
{
    if (box.IsEmpty())
        return;
    const int x = FromEdge(box.GetX(), clientWidth), y = FromEdge(box.GetY(), clientHeight);
    CTextState* modifierFont = Font(box.GetModifierFont());
    CTextState* labelFont = Font(box.GetLabelFont());
    const CBitmap* counter = Icon(box.GetCounterIcon());

    // Counters stack upwards from the base, the first entry nearest to it.
    const std::vector<CModCollector::Entry>& entries = box.GetEntries();
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const int cx = x + box.GetCounterOffsetX();
        const int cy = y + box.GetCounterOffsetY() - box.GetSpacing() * static_cast<int>(i);
        if (counter)
            graphics.DrawBitmap(counter, cx, cy, kUntinted, nullptr);
        if (modifierFont)
        {
            const std::string value = Signed(entries[i].value);
            modifierFont->DrawText(graphics, cx + box.GetModifierOffset(), cy, value.c_str(), int(value.size()));
        }
        if (labelFont && !entries[i].label.empty())
            labelFont->DrawText(graphics, cx + box.GetLabelOffset(), cy, entries[i].label.c_str(),
                                int(entries[i].label.size()));
    }

    // The base carries what a throw would take, centred on its picture.
    const CBitmap* base = Icon(box.GetBaseName());
    int width = 0, height = 0;
    if (base)
    {
        graphics.DrawBitmap(base, x, y, kUntinted, nullptr);
        width = base->GetWidth();
        height = base->GetHeight();
    }
    if (modifierFont)
    {
        const std::string total = Signed(box.GetAdjustedTotal());
        SIZE size{};
        modifierFont->MeasureText(total.c_str(), int(total.size()), &size);
        modifierFont->DrawText(graphics, x + (width - size.cx) / 2, y + (height - size.cy) / 2, total.c_str(),
                               int(total.size()));
    }
}
