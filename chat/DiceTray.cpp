// The dice tray's menu, its commands and drops on the tray.
#include "chat/DiceTray.h"

#include "chat/DieShape.h"
#include "chat/DieType.h"
#include "chat/ModCollector.h"
#include "chat/Scene.h"
#include "desktop/DragDropToken.h"
#include "desktop/MouseCursor.h"
#include "desktop/RadialMenu.h"
#include "ruleset/AssetMap.h"

#include <string>
#include <vector>

namespace
{
// Slot 7 is used both by the d10's percentile item and by the custom-dice sub-menu.
constexpr int kPercentileSlot = 7;
constexpr int kCustomSlot = 7;
constexpr int kCustomBackSlot = 3;
// The custom sub-menu shows at most eight dice; any further ones matching the shape get no item.
constexpr int kMaxCustomDice = 8;

struct SRollItem
{
    const char* icon;
    int count;
    const char* label;
};
// The seven items fill slots 0 to 6, and each item's command value is its dice count. So any
// command below DiceTrayPercentile is the number of dice to take into the hand.
constexpr SRollItem kRolls[] = {{"num2", 2, "Roll 2"},   {"num3", 3, "Roll 3"},    {"num4", 4, "Roll 4"},
                                {"num5", 5, "Roll 5"},   {"num10", 10, "Roll 10"}, {"num15", 15, "Roll 15"},
                                {"num20", 20, "Roll 20"}};

// The tray die whose menu was built last, by its place in the dice list (never a pointer: the
// list may change while the menu is open).
int g_menuDie = -1;

// Only the first kTrayDice entries of the dice list count as tray dice. A null die, or one outside
// those entries, gives -1.
int TrayDieIndex(const CScene& scene, const CDieBody* die)
{
    const auto& dice = scene.Dice().Dice();
    for (size_t i = 0; i < dice.size() && i < static_cast<size_t>(CDiceSet::kTrayDice); ++i)
        if (dice[i].body.get() == die)
            return static_cast<int>(i);
    return -1;
}

struct SCustomDie
{
    std::string name;
    std::string menuIcon;
    int command;
};

// The custom dice rolled as the named shape, with their command values.
std::vector<SCustomDie> CustomDiceOf(const CAssetMap& shapes, const std::string& model)
{
    std::vector<SCustomDie> found;
    // The position counts every asset the registry visits, die shape or not. A custom die's
    // command is therefore its place in visiting order, and ShapeAt reads it back by the same
    // count.
    int position = 0;
    shapes.ForEach(
        [&](const std::string& name, CAsset& asset)
        {
            auto* shape = dynamic_cast<CDieShape*>(&asset);
            if (shape && shape->IsCustom() && shape->GetBaseModelName() == model)
                found.push_back({name, shape->GetMenuIconName(), DiceTrayCustomBase + position});
            ++position;
        });
    return found;
}

// The name of the die shape at that place in name order, or empty.
std::string ShapeAt(const CAssetMap& shapes, int position)
{
    // The whole map is walked every time; a position past its end leaves the name empty.
    std::string found;
    int at = 0;
    shapes.ForEach(
        [&](const std::string& name, CAsset&)
        {
            if (at++ == position)
                found = name;
        });
    return found;
}
} // namespace

std::unique_ptr<CRadialMenu> BuildDiceTrayRadialMenu(CScene& scene, int x, int y)
{
    // FindTrayDieAt may give null, which TrayDieIndex turns into -1, so no menu is built.
    const int index = TrayDieIndex(scene, scene.FindTrayDieAt(x, y));
    if (index < 0)
        return nullptr;
    const int type = scene.Dice().Dice()[static_cast<size_t>(index)].body->GetType();
    auto menu = std::make_unique<CRadialMenu>();
    menu->SetHubIcon("menuhub");
    for (int slot = 0; slot < static_cast<int>(std::size(kRolls)); ++slot)
        menu->AddItem(slot, kRolls[slot].icon, kRolls[slot].count, kRolls[slot].label, nullptr);
    if (type == DieTypeD10)
        menu->AddItem(kPercentileSlot, "percent", DiceTrayPercentile, "Roll d100", nullptr);
    const CAssetMap& shapes = scene.Dice().Shapes();
    const std::string typeName = GetDieTypeName(type);
    // Custom dice are offered only when the tray die's type name is itself a registered shape and
    // at least one custom shape is based on it.
    if (FindDieShape(shapes, typeName))
    {
        const std::vector<SCustomDie> custom = CustomDiceOf(shapes, typeName);
        if (!custom.empty())
        {
            auto sub = std::make_unique<CRadialMenu>();
            sub->SetHubIcon("menuhub");
            sub->SetBackSlot(kCustomBackSlot);
            for (int slot = 0; slot < kMaxCustomDice && slot < static_cast<int>(custom.size()); ++slot)
                sub->AddItem(slot, custom[slot].menuIcon, custom[slot].command, custom[slot].name.c_str(),
                             nullptr);
            // The d10's slot is the percentile roll's: the sub-menu is dropped there.
            menu->AddSubMenu(kCustomSlot, "customdice", std::move(sub), "Custom dice");
        }
    }
    // The index is stored only once a menu exists, so a failed build keeps the previous value.
    g_menuDie = index;
    return menu;
}

void OnDiceTrayMenuCommand(CScene& scene, int command, int pointerX, int pointerY)
{
    // The index is read and reset together, so a second command for the same menu returns at once.
    const int index = g_menuDie;
    g_menuDie = -1;
    // Command 0, no built menu, or an index no longer inside the dice list all do nothing.
    if (command == 0 || index < 0 || index >= static_cast<int>(scene.Dice().Dice().size()))
        return;
    // Counted rolls and the percentile roll first press on the tray die's screen point to take it
    // into the hand. A result other than 1 ends the command, and only then is a press sent at the
    // pointer.
    if (command < DiceTrayCustomBase)
    {
        const glm::vec2 at = scene.ProjectDie(*scene.Dice().Dice()[static_cast<size_t>(index)].body);
        if (scene.HandleMouse(static_cast<int>(at.x), static_cast<int>(at.y), CScene::ActionPress, false) !=
            1)
            return; // the tray die rolls: nothing to take
        scene.HandleMouse(pointerX, pointerY, CScene::ActionPress, false);
    }
    // Example: for command 5 the press took one die and the loop adds four empty-named copies of
    // it, five in all. The percentile roll adds a d100 beside the d10 already taken. A custom
    // command skips the presses and adds only its shape.
    if (command == DiceTrayPercentile)
        scene.AddDie(pointerX, pointerY, GetDieTypeName(DieTypeD100));
    else if (command < DiceTrayCustomBase)
        for (int i = 1; i < command; ++i)
            scene.AddDie(pointerX, pointerY, "");
    else
        scene.AddDie(pointerX, pointerY, ShapeAt(scene.Dice().Shapes(), command - DiceTrayCustomBase));
    BeginDiceDrag(scene);
}

void BeginDiceDrag(const CScene& scene)
{
    const std::vector<std::string> names = scene.Dice().SelectedNames();
    if (names.empty())
    {
        // An empty hand leaves no drag data behind.
        MouseCursor().ClearDragData();
        return;
    }
    // Set before the names go in: these dice are in the hand already.
    auto token = std::make_unique<CDragDropToken>();
    token->SetType("dice");
    CDragDropToken* data = token.get();
    MouseCursor().SetDragData(std::move(token));
    for (const std::string& name : names)
        data->AddDie(name.c_str());
}

void TakeDragDataDiceIntoHand(CScene& scene, const CDragDropToken& data)
{
    const POINT pointer = MouseCursor().GetPointerPosition();
    // Every name is added at the current pointer position; any die AddDie refuses is left out.
    for (const std::string& name : data.GetLayerDice())
        scene.AddDie(pointer.x, pointer.y, name);
}

void AddDieToHand(CScene& scene, int x, int y)
{
    const std::string name = scene.Dice().NameOf(scene.Dice().GetGrabbedDie());
    // This returns without changes when no die is grabbed, its name is empty, or the scene refuses
    // another one. The drag data gets the name only after the hand has taken the die.
    if (name.empty() || !scene.AddDie(x, y, name))
        return;
    if (CDragDropToken* data = MouseCursor().GetDragData())
        data->AddDie(name.c_str());
}

bool DropOnDiceTray(const CScene& scene, int x, int y, CDragDropToken* data)
{
    // Drag data of any other type on a tray die also returns true but adds nothing.
    if (!data || !scene.FindTrayDieAt(x, y))
        return false;
    if (data->SelectType("number"))
        ModCollector().AddDroppedNumber(*data);
    return true;
}
