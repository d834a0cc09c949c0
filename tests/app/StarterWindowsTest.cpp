// The windows of the sample ruleset "Starter" in a local session: the desk opens the sheets,
// and a script drives every method of the window and of each control type the sheet holds.
#include "AppFixture.h"

#include "app/CommandLine.h"
#include "app/ProgramSteps.h"
#include "app/SessionLifecycle.h"
#include "app/SessionManager.h"
#include "app/SessionStart.h"
#include "app/ShellSteps.h"
#include "chat/ChatBoxSettings.h"
#include "chat/DieControl.h"
#include "chat/DieShape.h"
#include "chat/ModCollector.h"
#include "database/CampaignDataBase.h"
#include "database/DataBaseManager.h"
#include "database/DiceValue.h"
#include "database/NumberValue.h"
#include "desktop/KeyboardFocus.h"
#include "desktop/MouseTargetList.h"
#include "platform/Files.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "render/Graphics.h"
#include "ruleset/RulesetLoader.h"
#include "ruleset/RulesetProgram.h"
#include "script/ScriptState.h"
#include "table/ImageControl.h"
#include "table/ImageValue.h"
#include "table/TokenInstance.h"
#include "desktop/DragDropToken.h"
#include "desktop/RadialMenu.h"
#include "platform/input/WindowMessages.h"
#include "ruleset/TokenPrototype.h"
#include "platform/gfx/Image.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"
#include "tests/database/DataBaseTestSupport.h"
#include "windows/ButtonControl.h"
#include "windows/NumberControl.h"
#include "windows/PortraitSelectionControl.h"
#include "windows/ScrollerControl.h"
#include "windows/StringControl.h"
#include "windows/WindowInstance.h"
#include "windows/WindowStack.h"

#include <cmath>
#include <lua.hpp>
#include <map>
#include <set>

using namespace qvtest;

namespace
{
class StarterWindowsTest : public AppTest
{
protected:
    StarterWindowsTest() : m_saved(ShellSteps())
    {
        ShellSteps().Clear();
        WireProgramSteps();
        qv::CopyTree(BinaryDir() + "data/rulesets/Starter", Data("rulesets/Starter"));
        // Pictures become textures of a recording device (no display needed).
        CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(1024, 768), 1024, 768);
    }
    ~StarterWindowsTest() override
    {
        TheRulesetLoader().UnloadRuleset();
        DeleteAllTopLevelNodes();
        ResetCampaignDatabaseSaveBlocks();
        ShellSteps() = m_saved;
        CDXCore::Instance().ReleaseDevice();
    }
    void RunLocal(const std::function<void()>& play)
    {
        DeleteAllTopLevelNodes();
        SessionManager().DiscoverRulesets();
        LauncherState().mode = ModeLocal;
        LauncherState().ruleset = "Starter";
        ASSERT_EQ(StartChosenMode(true), StartRun);
        InitializeSessionData();
        ShellSteps().Run(ShellStep::InitScriptPackages);
        play();
        ShutdownSession();
    }
    // Runs the text with the state's globals; the error text, or "" on success.
    static std::string Lua(const std::string& text)
    {
        lua_State* L = ScriptState();
        if (luaL_dostring(L, text.c_str()) == 0)
            return std::string();
        std::string error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return error;
    }

private:
    CShellSteps m_saved;
};

intptr_t Packed(int x, int y)
{
    return intptr_t((uint32_t(uint16_t(y)) << 16) | uint16_t(x));
}
} // namespace

TEST_F(StarterWindowsTest, TheDeskOpensTheSheetWithItsScrolledHistory)
{
    RunLocal(
        [&]
        {
            CWindowInstance* desk = WindowStack().FindWindow("desk", "");
            ASSERT_NE(desk, nullptr) << "the Starter package opens the desk";
            CWindowControl* button = desk->FindControl("open_charsheet");
            ASSERT_NE(button, nullptr);
            POINT at = button->GetScreenPosition();
            RouteInputMessage(
                [&]
                {
                    button->OnMouseButton(513, 0, Packed(at.x + 4, at.y + 4));
                    button->OnMouseButton(514, 0, Packed(at.x + 4, at.y + 4));
                });
            CWindowInstance* sheet = WindowStack().FindWindow("charsheet", "charsheet.hero");
            ASSERT_NE(sheet, nullptr);
            EXPECT_EQ(WindowStack().Windows().back(), sheet);
            auto* scroller = dynamic_cast<CScrollerControl*>(sheet->FindControl("historyscroll"));
            ASSERT_NE(scroller, nullptr);
            // The history page is taller than its place: the handle is live.
            EXPECT_TRUE(scroller->Active());
            // Without a portrait file the picture is the base alone, the size of the base.
            auto* portrait = dynamic_cast<CPortraitSelectionControl*>(sheet->FindControl("portrait"));
            ASSERT_NE(portrait, nullptr);
            ASSERT_NE(portrait->Composite(), nullptr);
            EXPECT_EQ(portrait->Composite()->GetWidth(), 64);
            uint8_t centre[4];
            auto* composite = const_cast<CBitmap*>(portrait->Composite());
            ASSERT_TRUE(composite->Lock(nullptr));
            composite->GetPixel(centre, 32, 32, true);
            composite->Unlock();
            EXPECT_EQ(centre[3], 255);
            // The sheet's die field holds the hero's own dice.
            auto* dice = dynamic_cast<CDieControl*>(sheet->FindControl("dice"));
            ASSERT_NE(dice, nullptr);
            EXPECT_EQ(dice->ShownDice(), (std::vector<std::string>{"d6", "d6", "hit"}));
        });
}

// The list's sort function follows a "--" comment line of its script: the characters show by
// name, unnamed ones last.
// Every window's close button takes the click over it: a control laid out after it and
// covering it (the token bag's bag did) would swallow the click, and the window could not close.
TEST_F(StarterWindowsTest, EveryCloseButtonTakesTheClickOverIt)
{
    RunLocal(
        [&]
        {
            ASSERT_EQ(Lua("DB.createNode('image').createChild('mill')"), "");
            const std::pair<const char*, const char*> classes[] = {
                {"charsheet", "charsheet.hero"}, {"charlist", ""}, {"notebook", ""},
                {"imagewindow", "image.mill"},   {"imagelist", ""}, {"tokenbag", ""}};
            for (const auto& [windowClass, record] : classes)
            {
                SCOPED_TRACE(windowClass);
                ASSERT_EQ(Lua(std::string("Interface.openWindow('") + windowClass + "', '" + record + "')"), "");
                CWindowInstance* window = WindowStack().FindWindow(windowClass, record);
                ASSERT_NE(window, nullptr);
                auto* button = dynamic_cast<CWindowControl*>(window->FindControl("closebutton"));
                ASSERT_NE(button, nullptr);
                const int x = window->rect.left + (button->rect.left + button->rect.right) / 2;
                const int y = window->rect.top + (button->rect.top + button->rect.bottom) / 2;
                EXPECT_EQ(window->HitTest(x, y), button);
            }
        });
}

TEST_F(StarterWindowsTest, TheCharacterListIsSortedByName)
{
    RunLocal(
        [&]
        {
            ASSERT_EQ(Lua(R"(
                for _, name in ipairs({ "Mira", "", "Brannoc", "Toren" }) do
                    DB.createNode("charsheet").createChild().createChild("name", "string").setValue(name)
                end
                local list = Interface.openWindow("charlist", "").list
                local names = {}
                for _, w in ipairs(list.getWindows()) do
                    names[#names + 1] = w.name.getValue()
                end
                local shown = table.concat(names, ",")
                if shown ~= "Brannoc,Mira,Toren," then
                    error("shown in the order " .. shown)
                end
            )"),
                      "");
        });
}

// The sheet's Luck has its own colour, written with six digits: the number shows, opaque.
TEST_F(StarterWindowsTest, TheLuckNumberShowsInItsColour)
{
    RunLocal(
        [&]
        {
            ASSERT_EQ(Lua("Interface.openWindow('charsheet', 'charsheet.hero').luck.setValue(2)"), "");
            CWindowInstance* sheet = WindowStack().FindWindow("charsheet", "charsheet.hero");
            ASSERT_NE(sheet, nullptr);
            auto* recorder = dynamic_cast<qv::gfx::RecordingDevice*>(CDXCore::Instance().Device());
            ASSERT_NE(recorder, nullptr);
            recorder->ClearCalls();
            CGraphics graphics(1024, 768);
            graphics.BeginSprites();
            sheet->Draw(graphics, nullptr);
            graphics.EndSprites();
            int glyphs = 0;
            for (const qv::gfx::RecordingDevice::Quad& quad : recorder->Quads())
                if ((quad.colour & 0xFFFFFFu) == 0x7A1F1Fu)
                {
                    ++glyphs;
                    EXPECT_EQ(quad.colour >> 24, 0xFFu);
                }
            EXPECT_EQ(glyphs, 2) << "\"+2\" in the Luck colour";
        });
}

// What the program can show, Starter has: a poll box, markers for the chat, the host's chat
// menu, a modifier box for the tray, a modifier readable on its die box, each die marked with its number of sides, the
// hit die with a mark of its own, and desk buttons that each show something else.
TEST_F(StarterWindowsTest, StarterShowsWhatTheProgramCanDo)
{
    RunLocal(
        [&]
        {
            auto icon = [](const std::string& name) { return TheAssetManager().Icons().FindObject<CBitmap>(name); };
            for (const char* name : {"indicator_prompt", "indicator_stop", "indicator_flag", "prompt", "hand", "log",
                                     "logoff"})
                EXPECT_NE(icon(name), nullptr) << name;
            const PollBoxSettings& poll = ThePollBoxSettings();
            EXPECT_NE(FindChatBoxFrame(poll.frame), nullptr);
            EXPECT_NE(FindChatBoxIcon(poll.emptyIcon), nullptr);
            EXPECT_NE(FindChatBoxIcon(poll.checkedIcon), nullptr);
            EXPECT_NE(poll.emptyIcon, poll.checkedIcon);

            // Numbers dropped on the tray wait in the modifier box, in fonts Starter has.
            const CModCollector& box = ModCollector();
            EXPECT_EQ(box.GetLimit(), 4);
            for (const std::string& font : {box.GetModifierFont(), box.GetLabelFont()})
                EXPECT_NE(TheAssetManager().Fonts().FindObject<CTextState>(font), nullptr) << font;
            EXPECT_NE(icon(box.GetCounterIcon()), nullptr);
            EXPECT_NE(icon(box.GetBaseName()), nullptr) << box.GetBaseName();

            // The modifier is dark on the die box's light paper.
            const CTextState* modifier = TheAssetManager().Fonts().FindObject<CTextState>("diemod");
            ASSERT_NE(modifier, nullptr);
            const uint32_t ink = modifier->GetColor();
            const int luminance = (2 * int(ink >> 16 & 255) + 5 * int(ink >> 8 & 255) + int(ink & 255)) / 8;
            EXPECT_LT(luminance, 100) << std::hex << ink;

            // Each die's picture carries its number of sides: white digits on a dark badge at its
            // upper right; the hit die's menu shows its own picture.
            for (const char* name : {"d4", "d6", "d8", "d10", "d12", "d20", "d100"})
            {
                CDieShape* shape = FindDieShape(TheAssetManager().DieShapes(), name);
                ASSERT_NE(shape, nullptr) << name;
                CBitmap* picture = shape->GetIcon();
                ASSERT_NE(picture, nullptr) << name;
                ASSERT_TRUE(picture->Lock(nullptr));
                int white = 0, dark = 0;
                for (int y = 0; y < 12; ++y)
                    for (int x = picture->GetWidth() - 12; x < picture->GetWidth(); ++x)
                    {
                        uint8_t bgra[4];
                        picture->GetPixel(bgra, x, y, true);
                        white += bgra[3] == 255 && bgra[0] > 200 && bgra[1] > 200 && bgra[2] > 200;
                        dark += bgra[3] == 255 && bgra[0] < 60 && bgra[1] < 60 && bgra[2] < 60;
                    }
                picture->Unlock();
                EXPECT_GT(white, 3) << name;
                EXPECT_GT(dark, 20) << name;
            }
            CDieShape* hit = FindDieShape(TheAssetManager().DieShapes(), "hit");
            ASSERT_NE(hit, nullptr);
            EXPECT_NE(icon(hit->GetMenuIconName()), nullptr);
            EXPECT_NE(hit->GetMenuIconName(), "d6");

            // The desk's buttons: eight pictures (the token bag's and the maps' among them), no two alike.
            CWindowInstance* desk = WindowStack().FindWindow("desk", "");
            ASSERT_NE(desk, nullptr);
            std::set<std::string> pictures;
            for (CWindowControl* control : desk->Controls())
                if (auto* button = dynamic_cast<CButtonControl*>(control))
                {
                    EXPECT_NE(icon(button->normalIcon), nullptr) << button->normalIcon;
                    pictures.insert(button->normalIcon);
                }
            EXPECT_EQ(pictures.size(), 8u);
        });
}

TEST_F(StarterWindowsTest, ScriptsDriveTheSheetAndEveryControlOnIt)
{
    RunLocal(
        [&]
        {
            ASSERT_EQ(Lua(R"(
                local function check(value, expected, what)
                    if value ~= expected then
                        error(what .. ": " .. tostring(value) .. " ~= " .. tostring(expected), 2)
                    end
                end
                local sheet = Interface.openWindow("charsheet", "charsheet.hero")
                check(Interface.openWindow("charsheet", "charsheet.hero"), sheet, "opened once")
                check(Interface.findWindow("charsheet", sheet.getDatabaseNode()), sheet, "found by node")
                check(sheet.getClass(), "charsheet", "getClass")
                check(sheet.getDatabaseNode().getNodeName(), "charsheet.hero", "getDatabaseNode")
                check(pcall(Interface.openWindow, 1), false, "openWindow checks")
                check(Interface.findWindow("nothing", ""), nil, "unknown class")
                Interface.setLighting("FFFFFFFF", "#FFFFFFFF", "FFFFFF", "FFFFFFFF")
                Interface.findPanel("any"); Interface.createPanel("any")

                local w, h = sheet.getSize()
                check(w, 360, "width"); check(h, 540, "height")
                sheet.setSize(400, 560)
                w, h = sheet.getSize()
                check(w, 400, "setSize")
                sheet.setPosition(40, 50)
                local x, y = sheet.getPosition()
                check(x .. "," .. y, "40,50", "setPosition")
                check(sheet.getFrame(), "sheet", "getFrame")
                sheet.setFrame("tooltip"); check(sheet.getFrame(), "tooltip", "setFrame")
                sheet.setFrame(nil); check(sheet.getFrame(), "", "setFrame nil")
                local ok, message = pcall(sheet.setFrame, 5)
                check(ok, false, "setFrame refuses"); check(message:find("Invalid parameter to setFrame", 1, true) ~= nil, true, message)
                sheet.notifyUpdate()
                check(sheet.isShared(), false, "isShared")
                sheet.share()
                check(sheet.isShared(), true, "shared")
                check(#sheet.getViewers(), 0, "getViewers")
                sheet.registerMenuItem("Mark", "badge", 3)
                sheet.resetMenuItems()

                -- The button: a tint, and the accepted setIcons.
                sheet.sharebutton.setColor("#FF80FF80"); sheet.sharebutton.setColor(); sheet.sharebutton.setIcons("a", "b")
                -- The generic control: icons by name (unknown names change nothing) and tints.
                sheet.badge.setIcon("sheeticon"); sheet.badge.setIcon("nosuchicon"); sheet.badge.setColor("#80FFFFFF")
                sheet.badge.setIcon(nil); sheet.badge.setColor()
                -- The portrait: its file name without folders.
                check(sheet.portrait.getFile(), "hero.png", "portrait set by onInit")
                sheet.portrait.setFile("a/b\\c:me.png")
                check(sheet.portrait.getFile(), "me.png", "setFile")
                sheet.portrait.activate()
                check(pcall(sheet.portrait.setFile), false, "setFile needs a name")
                -- The sub-window and its hosted window, bound to the same node.
                local page = sheet.history.subwindow
                check(page.getClass(), "charhistory", "subwindow")
                check(page.getDatabaseNode(), sheet.getDatabaseNode(), "same node")
                check(sheet.historyscroll.getName(), "historyscroll", "scroller")
                -- A control made by the script.
                local extra = sheet.createControl("genericcontrol", "extra")
                extra.setStaticBounds(0, 0, 10, 10)
                check(sheet.extra, extra, "createControl")
                check(sheet.createControl("nosuchtag", "x"), nil, "unknown tag")

                sheet.close()
                check(select("#", sheet.getClass()), 0, "closed")
                check(select("#", page.getClass()), 0, "hosted window closed with it")
                check(Interface.findWindow("charsheet", "charsheet.hero"), nil, "gone")
            )"),
                      "");
        });
}

// The map window's script: tokens snap to the middle of a grid cell, paths and pointers are
// measured in whole cells, and the custom pointer "curve" is one bent curve with a head.
TEST_F(StarterWindowsTest, TheMapSnapsToCellCentresAndMeasuresInSquares)
{
    RunLocal(
        [&]
        {
            ASSERT_EQ(Lua(R"(
                local function check(value, expected, what)
                    if value ~= expected then
                        error(what .. ": " .. tostring(value) .. " ~= " .. tostring(expected), 2)
                    end
                end
                DB.createNode("image").createChild("mill")
                local map = Interface.openWindow("imagewindow", "image.mill").image
                -- grid size, offset x, offset y, point, snapped point
                local snaps = {
                    { 48, 0, 0, 10, 10, 24, 24 },
                    { 48, 0, 0, 47, 48, 24, 72 },
                    { 48, 0, 0, -1, 0, -24, 24 },
                    { 48, 10, 20, 10, 20, 34, 44 },
                    { 48, 10, 20, 9, 19, -14, -4 },
                    { 25, 0, 0, 30, 49, 37, 37 },
                    { 0, 0, 0, 13, 17, 13, 17 },
                }
                for i, case in ipairs(snaps) do
                    map.setGridSize(case[1])
                    map.setGridOffset(case[2], case[3])
                    local x, y = map.onTokenSnap(nil, case[4], case[5])
                    check(x .. "," .. y, case[6] .. "," .. case[7], "snap " .. i)
                end
                map.setGridSize(48)
                map.setGridOffset(0, 0)
                -- steps of a proposed path, label
                local paths = {
                    { {}, "0 squares" },
                    { { { x = 48, y = 0 } }, "1 square" },
                    { { { x = 96, y = 0 }, { x = 48, y = -48 } }, "3 squares" },
                    { { { x = -144, y = 96 } }, "3 squares" },
                    { { { x = 20, y = 0 } }, "0 squares" },
                    { { { x = 30, y = 0 } }, "1 square" },
                }
                for i, case in ipairs(paths) do
                    check(map.onMeasureVector(nil, case[1]), case[2], "path " .. i)
                end
                for _, case in ipairs({ { 144, "arrow", "3 squares" }, { 48, "circle", "1 square" },
                                        { 480, "rectangle", "10 squares" }, { 100, "curve", "2 squares" } }) do
                    check(map.onMeasurePointer(case[1], case[2]), case[3], case[2])
                end
                local curves, offset, head = map.onBuildCustomPointer(0, 0, 90, 0, "curve")
                check(#curves, 1, "one curve")
                local c = curves[1]
                check(#c, 4, "four points")
                check(c[1][1] .. "," .. c[1][2] .. " " .. c[4][1] .. "," .. c[4][2], "0,0 90,0", "from start to end")
                check(c[2][1] .. "," .. c[2][2] .. " " .. c[3][1] .. "," .. c[3][2], "30,-30 60,-30", "bent to one side")
                check(offset[1] .. "," .. offset[2], "30,30", "label offset")
                check(head, true, "arrow head")
                check(map.onBuildCustomPointer(0, 0, 90, 0, "other"), nil, "unknown shape keeps its curves")
                -- Without a grid nothing is measured.
                map.setGridSize(0)
                check(map.onMeasureVector(nil, { { x = 96, y = 0 } }), nil, "no grid, no path label")
                check(map.onMeasurePointer(96, "arrow"), nil, "no grid, no pointer label")
            )"),
                      "");
        });
}

// A token dropped onto the map reaches Starter's snap through the control's token layer: it
// stands in the middle of the grid cell it was let go in, and the map's onTokenAdded makes it a
// target the players can mark, and gives a character's token to that character.
TEST_F(StarterWindowsTest, ATokenDroppedOnTheMapStandsInTheMiddleOfItsCell)
{
    RunLocal(
        [&]
        {
            ASSERT_EQ(Lua("DB.createNode('image').createChild('mill'); "
                          "Interface.openWindow('imagewindow', 'image.mill').image.setGridSize(48)"),
                      "");
            CWindowInstance* window = WindowStack().FindWindow("imagewindow", "image.mill");
            ASSERT_NE(window, nullptr);
            auto* map = dynamic_cast<CImageControl*>(window->FindControl("image"));
            ASSERT_NE(map, nullptr);
            auto made = std::make_unique<CTokenPrototype>("tokens/knight.png", 0, "", "tokens", "tokens/knight.png");
            qv::gfx::Image picture;
            picture.width = picture.height = 16;
            picture.bgra.assign(16 * 16 * 4, 200);
            const auto png = qv::gfx::EncodeImagePng(picture);
            ASSERT_EQ(made->LoadBitmapFromMemory(png->data(), png->size()), 0);
            CTokenPrototype* hero = RegisterTokenPrototype(TheAssetManager().TokenPictures(), std::move(made));
            ASSERT_NE(hero, nullptr);
            CDragDropToken drag;
            drag.SetType("token");
            drag.SetTokenPrototype(hero->Name());
            // Let go over picture point (100, 60), whatever the map's zoom.
            const POINT origin = map->PictureOrigin();
            const double zoom = map->GetScale();
            const intptr_t point = qv::PackPoint(origin.x + int(std::ceil(100 * zoom)), origin.y + int(std::ceil(60 * zoom)));
            EXPECT_EQ(map->CTokenInterface::OnDrop(qv::kWmLButtonUp, 0, point, &drag), kMouseHandled);
            CTokenInstance* token = drag.GetTokenInstance();
            ASSERT_NE(token, nullptr);
            EXPECT_EQ(token->GetPosition().x, 120);
            EXPECT_EQ(token->GetPosition().y, 72);
            // The map's script makes the game master's tokens targetable for the players.
            EXPECT_TRUE(token->IsTargetable());
            EXPECT_TRUE(token->IsModifiable());
            EXPECT_EQ(token->GetOwnerIdentity(), "");

            // A character whose sheet carries the picture gets the token: only its player moves
            // it. Two characters carrying the same picture leave it the game master's.
            ASSERT_EQ(Lua("DB.createNode('charsheet.hero.token', 'token').setValue('tokens/knight.png'); "
                          "DB.createNode('charsheet.rogue.name', 'string').setValue('Rogue')"),
                      "");
            CDragDropToken again;
            again.SetType("token");
            again.SetTokenPrototype(hero->Name());
            EXPECT_EQ(map->CTokenInterface::OnDrop(qv::kWmLButtonUp, 0, point, &again), kMouseHandled);
            CTokenInstance* given = again.GetTokenInstance();
            ASSERT_NE(given, nullptr);
            EXPECT_EQ(given->GetOwnerIdentity(), "hero");
            EXPECT_FALSE(given->IsModifiable());
            EXPECT_TRUE(given->IsTargetable());
            ASSERT_EQ(Lua("DB.createNode('charsheet.rogue.token', 'token').setValue('tokens/knight.png')"), "");
            CDragDropToken twice;
            twice.SetType("token");
            twice.SetTokenPrototype(hero->Name());
            EXPECT_EQ(map->CTokenInterface::OnDrop(qv::kWmLButtonUp, 0, point, &twice), kMouseHandled);
            ASSERT_NE(twice.GetTokenInstance(), nullptr);
            EXPECT_EQ(twice.GetTokenInstance()->GetOwnerIdentity(), "");
            EXPECT_TRUE(twice.GetTokenInstance()->IsModifiable());
        });
}

// The map shows everything its control and layers can: the pointer types with their icons and
// labels, the indicators and the shortcut pin, and a picture of its own for every command of the
// control's, the pointers' and the tokens' menus.
TEST_F(StarterWindowsTest, TheMapHasItsPointerTypesIndicatorsAndMenuIcons)
{
    RunLocal(
        [&]
        {
            auto icon = [](const std::string& name) { return TheAssetManager().Icons().FindObject<CBitmap>(name); };
            ASSERT_EQ(Lua("DB.createNode('image').createChild('mill'); Interface.openWindow('imagewindow', 'image.mill')"), "");
            CWindowInstance* window = WindowStack().FindWindow("imagewindow", "image.mill");
            ASSERT_NE(window, nullptr);
            auto* map = dynamic_cast<CImageControl*>(window->FindControl("image"));
            ASSERT_NE(map, nullptr);

            struct SType
            {
                int type;
                const char* custom;
                const char* label;
            };
            const SType types[] = {{1, "", "Draw Arrow"}, {2, "", "Draw Circle"}, {3, "", "Draw Cone"},
                                   {4, "", "Draw Square"}, {5, "curve", "Draw Curve"}};
            ASSERT_EQ(map->PointerTypes().size(), std::size(types));
            for (size_t i = 0; i < std::size(types); ++i)
            {
                const PointerTypeEntry& entry = map->PointerTypes()[i];
                EXPECT_EQ(entry.type, types[i].type) << i;
                EXPECT_EQ(entry.customName, types[i].custom) << i;
                EXPECT_EQ(entry.label, types[i].label) << i;
                EXPECT_NE(icon(entry.icon), nullptr) << entry.icon;
            }
            for (int which = 0; which < CImageControl::kIndicatorCount; ++which)
                EXPECT_NE(icon(map->IndicatorName(CImageControl::EIndicator(which))), nullptr) << which;
            const CBitmap* pin = icon(map->IndicatorName(CImageControl::kShortcutIcon));
            ASSERT_NE(pin, nullptr);
            EXPECT_EQ(map->ShortcutHotspot().x, pin->GetWidth() / 2) << "the pin's point stands on the place";
            EXPECT_EQ(map->ShortcutHotspot().y, pin->GetHeight() - 1);
            EXPECT_NE(TheAssetManager().Fonts().FindObject<CTextState>("modcollectorlabel"), nullptr);

            // Every command has its own picture: no two of them alike.
            std::map<std::vector<uint8_t>, std::string> seen;
            for (const char* name :
                 {"menuhub", "delete", "send", "layers", "goto", "maskeditoff", "maskedit", "mask", "deletemask", "gridoff",
                  "grid", "shortcutsoff", "shortcutson", "edit", "lockdrawing", "unlockdrawing", "eraselayer", "stopedit",
                  "erasestroke", "expanddrawing", "pointer", "pointer_cone", "pointer_circle", "pointer_square",
                  "pointer_curve", "deleteallpointers", "deletepointer", "deletetoken", "rotatecw", "rotateccw",
                  "deletealltokens", "unlocktoken", "locktoken", "unlockzoom", "lockzoom", "lockvisibilityon",
                  "lockvisibilityoff", "maskvisibility"})
            {
                CBitmap* picture = icon(name);
                ASSERT_NE(picture, nullptr) << name;
                std::vector<uint8_t> pixels;
                ASSERT_TRUE(picture->Lock(nullptr));
                for (int y = 0; y < picture->GetHeight(); ++y)
                    for (int x = 0; x < picture->GetWidth(); ++x)
                    {
                        uint8_t bgra[4];
                        picture->GetPixel(bgra, x, y, true);
                        pixels.insert(pixels.end(), bgra, bgra + 4);
                    }
                picture->Unlock();
                auto [at, fresh] = seen.emplace(pixels, name);
                EXPECT_TRUE(fresh) << name << " looks like " << at->second;
            }
        });
}

// The map window is shared with the players: the game master's menus offer sharing it and
// locking its tokens, so that players only propose their moves; the map's script snaps tokens
// and labels their proposed paths.
TEST_F(StarterWindowsTest, TheMapIsSharedAndItsTokensCanBeLocked)
{
    RunLocal(
        [&]
        {
            const std::string prototype = "tokens/marker.png";
            RegisterTokenPrototype(TheAssetManager().TokenPictures(),
                                   std::make_unique<CTokenPrototype>(prototype, 0, "", "", ""));
            ASSERT_EQ(Lua("DB.createNode('image').createChild('mill'); "
                          "local map = Interface.openWindow('imagewindow', 'image.mill').image; map.setGridSize(48); "
                          "map.addToken('" + prototype + "', 100, 100)"),
                      "");
            CWindowInstance* window = WindowStack().FindWindow("imagewindow", "image.mill");
            ASSERT_NE(window, nullptr);
            auto* map = dynamic_cast<CImageControl*>(window->FindControl("image"));
            ASSERT_NE(map, nullptr);
            ASSERT_NE(map->GetImage(), nullptr);

            std::unique_ptr<CRadialMenu> windowMenu = window->BuildWindowMenu();
            ASSERT_NE(windowMenu, nullptr);
            EXPECT_EQ(windowMenu->Label(6), "Share Sheet");

            ASSERT_EQ(map->GetImage()->Tokens().size(), 1u);
            CTokenInstance& token = *map->GetImage()->Tokens().front();
            token.SetLayer(map);
            std::unique_ptr<CRadialMenu> tokenMenu = token.BuildRadialMenu();
            ASSERT_NE(tokenMenu, nullptr);
            EXPECT_EQ(tokenMenu->Label(4), "Lock Tokens");
            token.OnMenuCommand(tokenMenu->Command(4));
            EXPECT_TRUE(map->GetImage()->GetTokenLock());
            tokenMenu = token.BuildRadialMenu();
            ASSERT_NE(tokenMenu, nullptr);
            EXPECT_EQ(tokenMenu->Label(4), "Unlock Tokens");
            EXPECT_EQ(tokenMenu->Label(3), "Accept Move");

            // The map script's handlers answer the token layer: a proposed path two squares long
            // is labelled so.
            ASSERT_TRUE(token.AppendPendingStep(96, 0));
            EXPECT_EQ(map->MeasureVector(&token).value_or("(none)"), "2 squares");
            // A token dropped on the map stands in the middle of its grid square.
            const TokenPoint snapped = map->SnapTokenPosition(nullptr, 109, 95, false);
            EXPECT_EQ(snapped.x, 120);
            EXPECT_EQ(snapped.y, 72);
        });
}

// A selection shows on Starter's fields: Ctrl+A in the name and in Might draws a box behind
// the text in a colour that stands out from the field's light ground.
TEST_F(StarterWindowsTest, ASelectionStandsOutOnTheSheetsFields)
{
    RunLocal(
        [&]
        {
            ASSERT_EQ(Lua("local w = Interface.openWindow('charsheet', 'charsheet.hero') "
                          "w.name.setValue('Aldric Vane') w.might.setValue(3)"),
                      "");
            CWindowInstance* sheet = WindowStack().FindWindow("charsheet", "charsheet.hero");
            ASSERT_NE(sheet, nullptr);
            auto* recorder = dynamic_cast<qv::gfx::RecordingDevice*>(CDXCore::Instance().Device());
            ASSERT_NE(recorder, nullptr);
            for (const char* field : {"name", "might"})
            {
                SCOPED_TRACE(field);
                CWindowControl* control = sheet->FindControl(field);
                ASSERT_NE(control, nullptr);
                control->TakeFocus();
                auto* target = dynamic_cast<IKeyboardFocusTarget*>(control);
                ASSERT_NE(target, nullptr);
                ASSERT_EQ(KeyboardFocus().Holder(), target);
                target->OnKeyMessage(qv::kWmChar, 1, 0); // Ctrl+A
                EXPECT_EQ(KeyboardFocus().Holder(), target) << "the keyboard stays in the field";
                recorder->ClearCalls();
                CGraphics graphics(1024, 768);
                graphics.BeginSprites();
                sheet->Draw(graphics, nullptr);
                graphics.EndSprites();
                // The box behind the text: a plain draw inside the field, wider and taller than a
                // cursor, as seen over the field's ground.
                const POINT origin = sheet->Position();
                const RECT box{origin.x + control->rect.left, origin.y + control->rect.top,
                               origin.x + control->rect.right, origin.y + control->rect.bottom};
                int shown = 0;
                for (const std::vector<qv::gfx::Vertex>& draw : recorder->ColourDraws())
                {
                    if (draw.empty())
                        continue;
                    float left = draw[0].x, right = left, top = draw[0].y, bottom = top;
                    for (const qv::gfx::Vertex& vertex : draw)
                    {
                        left = std::min(left, vertex.x), right = std::max(right, vertex.x);
                        top = std::min(top, vertex.y), bottom = std::max(bottom, vertex.y);
                    }
                    if (left < float(box.left) || right > float(box.right) || top < float(box.top) - 1 ||
                        bottom > float(box.bottom) + 1 || right - left < 8 || bottom - top < 8)
                        continue;
                    const uint32_t argb = draw[0].colour;
                    const double alpha = double(argb >> 24) / 255.0;
                    const int ground[3] = {252, 248, 236};
                    int difference = 0;
                    for (int channel = 0; channel < 3; ++channel)
                    {
                        const int value = int((argb >> (16 - 8 * channel)) & 0xFF);
                        const int seen = int(alpha * value + (1 - alpha) * ground[channel]);
                        difference = std::max(difference, std::abs(seen - ground[channel]));
                    }
                    if (difference >= 32)
                        ++shown;
                }
                EXPECT_GT(shown, 0) << "no selection that stands out from the field";
                KeyboardFocus().FocusFallback();
            }
        });
}

// A player who opens a sheet of a record it does not own changes nothing there: Starter's
// scripts leave the health and the dice to the owner, and the fields hand in nothing unchanged,
// so its program sends the host nothing it would refuse.
TEST_F(StarterWindowsTest, APlayerOpensAndClosesASheetItDoesNotOwnWithoutSendingAChange)
{
    RunLocal(
        [&]
        {
            ASSERT_EQ(Lua("local w = Interface.openWindow('charsheet', 'charsheet.hero') "
                          "w.name.setValue('Aldric Vane') w.close()"),
                      "");
            CDataBaseNode* hero = CampaignRoot().FindNode("charsheet.hero", false);
            ASSERT_NE(hero, nullptr);
            // As the host shares it: a health maximum not yet worked out, no dice.
            hero->FindNode("might", true)->GetValueAs<CNumberValue>()->Set(3);
            hero->FindNode("healthmax", true)->GetValueAs<CNumberValue>()->Set(1);
            hero->FindNode("dice", true)->GetValueAs<CDiceValue>()->Clear();
            dbtest::CRecordingSender sender;
            sender.host = false;
            ProgramMode = ModeClient;
            SetLocalUserName("bob");
            SetNetSender(&sender);
            for (int opening = 0; opening < 2; ++opening)
            {
                ASSERT_EQ(Lua("Interface.openWindow('charsheet', 'charsheet.hero')"), "");
                CWindowInstance* sheet = WindowStack().FindWindow("charsheet", "charsheet.hero");
                ASSERT_NE(sheet, nullptr);
                sheet->FindControl("name")->TakeFocus();
                KeyboardFocus().FocusFallback();
                sheet->Close(false, false, false);
                WindowStack().DeleteClosedWindows();
            }
            SetNetSender(nullptr);
            SetLocalUserName("");
            ProgramMode = ModeLocal;
            // Node changes only: that the window opens and closes is the host's to hear.
            std::string sent;
            for (const std::string& line : sender.sent)
                if (line.find(" DAT") != std::string::npos)
                    sent += line + "\n";
            EXPECT_EQ(sent, "");
            EXPECT_FLOAT_EQ(hero->FindNode("healthmax", true)->GetValueAs<CNumberValue>()->Get(), 1);
        });
}
