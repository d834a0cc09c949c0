// The windows of the sample ruleset "Starter" in a local session: the desk opens the sheets,
// and a script drives every method of the window and of each control type the sheet holds.
#include "AppFixture.h"

#include "app/CommandLine.h"
#include "app/MainWindowTimers.h"
#include "app/ModuleSteps.h"
#include "app/ProgramSteps.h"
#include "app/SessionLifecycle.h"
#include "app/SessionManager.h"
#include "app/SessionStart.h"
#include "app/ShellSteps.h"
#include "chat/ChatBoxSettings.h"
#include "chat/DieControl.h"
#include "chat/DieShape.h"
#include "chat/ChatEntry.h"
#include "chat/ChatEntryBox.h"
#include "chat/ChatWindow.h"
#include "chat/ModCollector.h"
#include "database/CampaignDataBase.h"
#include "database/DataBaseManager.h"
#include "database/DataFile.h"
#include "database/DataFileLookup.h"
#include "database/DiceValue.h"
#include "database/NodeSharingReceiver.h"
#include "database/NumberValue.h"
#include "database/StringValue.h"
#include "desktop/HotKeyBar.h"
#include "desktop/InputRouting.h"
#include "desktop/KeyboardFocus.h"
#include "desktop/MouseCursor.h"
#include "desktop/MouseTargetList.h"
#include "net/IdentityManager.h"
#include "net/NetUser.h"
#include "platform/input/InputState.h"
#include "platform/Files.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "render/Graphics.h"
#include "render/RenderFrame.h"
#include "ruleset/ModuleManager.h"
#include "ruleset/RulesetLoader.h"
#include "ruleset/RulesetProgram.h"
#include "script/ScriptObject.h"
#include "script/ScriptState.h"
#include "tests/database/DataBaseTestSupport.h"
#include "table/ImageControl.h"
#include "table/ImageValue.h"
#include "table/TokenFloater.h"
#include "table/TokenContainer.h"
#include "table/TokenInstance.h"
#include "desktop/DragDropToken.h"
#include "desktop/RadialMenu.h"
#include "desktop/Tooltip.h"
#include "platform/input/WindowMessages.h"
#include "ruleset/TokenPrototype.h"
#include "platform/gfx/Image.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"
#include "windows/ButtonControl.h"
#include "windows/NumberControl.h"
#include "windows/PortraitSelectionControl.h"
#include "windows/StringControl.h"
#include "windows/ScrollerControl.h"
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

void DragWithTheMouse(POINT from, POINT to);
POINT CentreOf(const CWindowInstance& window, const CWindowControl& control);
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

// Every window's close button, and every share arrow, takes the click over it: a control laid
// out after it and covering it (the token bag's bag did, and the notes' title) would swallow
// the click, and the window could not close, or not be shared.
TEST_F(StarterWindowsTest, EveryCloseAndShareButtonTakesTheClickOverIt)
{
    RunLocal(
        [&]
        {
            ASSERT_EQ(Lua("DB.createNode('image').createChild('mill')"), "");
            struct Case
            {
                const char* windowClass;
                const char* record;
                bool shared;
            };
            const Case classes[] = {
                {"charsheet", "charsheet.hero", true}, {"charlist", "", false},   {"notebook", "", false},
                {"imagewindow", "image.mill", true},   {"imagelist", "", false},  {"tokenbag", "", false},
                {"notes", "notes.board", true},        {"story", "story.entry", true}, {"modulelist", "", false}};
            for (const Case& c : classes)
            {
                SCOPED_TRACE(c.windowClass);
                ASSERT_EQ(Lua(std::string("Interface.openWindow('") + c.windowClass + "', '" + c.record + "')"), "");
                CWindowInstance* window = WindowStack().FindWindow(c.windowClass, c.record);
                ASSERT_NE(window, nullptr);
                std::vector<const char*> buttons = {"closebutton"};
                if (c.shared)
                    buttons.push_back("sharebutton");
                for (const char* name : buttons)
                {
                    auto* button = dynamic_cast<CWindowControl*>(window->FindControl(name));
                    ASSERT_NE(button, nullptr) << name;
                    // Anywhere on it: its middle and each corner.
                    const RECT& r = button->rect;
                    for (POINT at : {POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, POINT{r.left, r.top},
                                     POINT{r.right - 1, r.top}, POINT{r.left, r.bottom - 1},
                                     POINT{r.right - 1, r.bottom - 1}})
                        EXPECT_EQ(window->HitTest(window->rect.left + at.x, window->rect.top + at.y), button)
                            << name << " at " << at.x << "," << at.y;
                }
            }
        });
}

// The list's sort function follows a "--" comment line of its script: the characters show by
// name, unnamed ones last.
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

            // The desk's buttons: nine pictures (the token bag's, the maps' and the modules' among them), no two alike.
            CWindowInstance* desk = WindowStack().FindWindow("desk", "");
            ASSERT_NE(desk, nullptr);
            std::set<std::string> pictures;
            for (CWindowControl* control : desk->Controls())
                if (auto* button = dynamic_cast<CButtonControl*>(control))
                {
                    EXPECT_NE(icon(button->normalIcon), nullptr) << button->normalIcon;
                    pictures.insert(button->normalIcon);
                }
            EXPECT_EQ(pictures.size(), 9u);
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
// target the players can mark. A character gets a token only when the game master drags it from
// the character's own sheet: a picture's name in a sheet gives nobody the tokens of that picture,
// and a second sheet naming it takes nothing from the first character.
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
            // Let go over picture point (100, 60), whatever the map's zoom.
            const POINT origin = map->PictureOrigin();
            const double zoom = map->GetScale();
            const POINT on{origin.x + int(std::ceil(100 * zoom)), origin.y + int(std::ceil(60 * zoom))};
            const intptr_t point = qv::PackPoint(on.x, on.y);
            // A drop of the picture from the bag: a token of nobody's.
            auto fromTheBag = [&]
            {
                CDragDropToken drag;
                drag.SetType("token");
                drag.SetTokenPrototype(hero->Name());
                EXPECT_EQ(map->OnDrop(qv::kWmLButtonUp, 0, point, &drag), kMouseHandled);
                return drag.GetTokenInstance();
            };
            CTokenInstance* token = fromTheBag();
            ASSERT_NE(token, nullptr);
            EXPECT_EQ(token->GetPosition().x, 120);
            EXPECT_EQ(token->GetPosition().y, 72);
            // The map's script makes the game master's tokens targetable for the players.
            EXPECT_TRUE(token->IsTargetable());
            EXPECT_TRUE(token->IsModifiable());
            EXPECT_EQ(token->GetOwnerIdentity(), "");

            // The hero's sheet holds the picture: the bag's token of it is still nobody's.
            ASSERT_EQ(Lua("DB.createNode('charsheet.hero.token', 'token').setValue('tokens/knight.png'); "
                          "DB.createNode('charsheet.rogue.name', 'string').setValue('Rogue')"),
                      "");
            CTokenInstance* bags = fromTheBag();
            ASSERT_NE(bags, nullptr);
            EXPECT_EQ(bags->GetOwnerIdentity(), "");
            EXPECT_TRUE(bags->IsModifiable());

            // Dragged from the hero's sheet, the token is the hero's: only its player moves it.
            ASSERT_EQ(Lua("Interface.openWindow('charsheet', 'charsheet.hero').setPosition(0, 0)"), "");
            CWindowInstance* sheet = WindowStack().FindWindow("charsheet", "charsheet.hero");
            ASSERT_NE(sheet, nullptr);
            CWindowControl* field = sheet->FindControl("token");
            ASSERT_NE(field, nullptr);
            ASSERT_LT(sheet->rect.right, on.x); // the map's point is not under the sheet
            const size_t before = map->GetImage()->Tokens().size();
            DragWithTheMouse(CentreOf(*sheet, *field), on);
            ASSERT_EQ(map->GetImage()->Tokens().size(), before + 1);
            CTokenInstance* given = map->GetImage()->Tokens().back().get();
            EXPECT_EQ(given->GetPrototypeName(), "tokens/knight.png");
            EXPECT_EQ(given->GetPosition().x, 120);
            EXPECT_EQ(given->GetPosition().y, 72);
            EXPECT_EQ(given->GetOwnerIdentity(), "hero");
            EXPECT_FALSE(given->IsModifiable());
            EXPECT_TRUE(given->IsTargetable());

            // The rogue's sheet names the same picture: the hero keeps its token, and the bag's
            // tokens stay nobody's.
            ASSERT_EQ(Lua("DB.createNode('charsheet.rogue.token', 'token').setValue('tokens/knight.png')"), "");
            CTokenInstance* third = fromTheBag();
            ASSERT_NE(third, nullptr);
            EXPECT_EQ(third->GetOwnerIdentity(), "");
            EXPECT_EQ(given->GetOwnerIdentity(), "hero");
            EXPECT_FALSE(given->IsModifiable());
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

namespace
{
// The session goes on at a table, as its host or as a player, its sends recorded; back in local
// mode when it ends.
class CAtTable
{
public:
    CAtTable(int mode, const char* user)
    {
        ProgramMode = mode;
        SetChatLocalMode(false);
        wire.host = mode == ModeHost;
        SetNetSender(&wire);
        SetLocalUserName(user);
    }
    ~CAtTable()
    {
        SetNetSender(nullptr);
        SetChatLocalMode(true);
        ProgramMode = ModeLocal;
    }
    // What was sent, as "<how> <user> <code> <first text>", since the last call.
    std::vector<std::string> Sent()
    {
        std::vector<std::string> sent;
        sent.swap(wire.sent);
        wire.messages.clear();
        return sent;
    }
    dbtest::CRecordingSender wire;
};

// The chat's lines as "label|text|font".
std::vector<std::string> ChatLines()
{
    std::vector<std::string> lines;
    if (CChatWindow* window = TheChatWindow())
        for (size_t i = 0; i < window->EntryCount(); ++i)
        {
            const CChatEntry& entry = window->EntryAt(i);
            lines.push_back(entry.Label() + "|" + entry.Text() + "|" + entry.FontName());
        }
    return lines;
}

std::string LastChatLine()
{
    std::vector<std::string> lines = ChatLines();
    return lines.empty() ? std::string() : lines.back();
}

void Mouse(uint32_t message, POINT at)
{
    RouteInputMessage([&] { InputRouting().OnMouseMessage(message, 0, qv::PackPoint(at.x, at.y)); });
}

// A press of the left button at one point, moves in steps to another, and the release there.
void DragWithTheMouse(POINT from, POINT to)
{
    qv::InputState().SetDown(qv::kVkLButton, true);
    Mouse(qv::kWmLButtonDown, from);
    for (int step = 1; step <= 4; ++step)
        Mouse(qv::kWmMouseMove,
              POINT{from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4});
    qv::InputState().SetDown(qv::kVkLButton, false);
    Mouse(qv::kWmLButtonUp, to);
}

void ClickWithTheMouse(POINT at)
{
    qv::InputState().SetDown(qv::kVkLButton, true);
    Mouse(qv::kWmLButtonDown, at);
    qv::InputState().SetDown(qv::kVkLButton, false);
    Mouse(qv::kWmLButtonUp, at);
}

// A click on the control itself, as the routing hands it a press and a release.
void Press(CWindowControl* control)
{
    const POINT at = control->GetScreenPosition();
    RouteInputMessage(
        [&]
        {
            control->OnMouseButton(qv::kWmLButtonDown, 0, qv::PackPoint(at.x + 4, at.y + 4));
            control->OnMouseButton(qv::kWmLButtonUp, 0, qv::PackPoint(at.x + 4, at.y + 4));
        });
}

POINT CentreOf(const CWindowInstance& window, const CWindowControl& control)
{
    return POINT{window.rect.left + (control.rect.left + control.rect.right) / 2,
                 window.rect.top + (control.rect.top + control.rect.bottom) / 2};
}

CDataBaseNode* Character(const char* id, const char* name, const char* owner)
{
    CDataBaseNode* node = CampaignRoot().FindOrCreateNode(std::string("charsheet.") + id, false, NodeTypePlain);
    node->CreateChild("name", NodeTypeString)->GetValueAs<CStringValue>()->SetText(name);
    if (owner)
        node->SetOwner(FindOrAddKnownUser(owner), true);
    return node;
}
} // namespace

// The notes: a page that takes every click inside it (no pin lies over it), its text kept in
// the record.
TEST_F(StarterWindowsTest, TheNotesPageTakesEveryClickInsideIt)
{
    RunLocal(
        [&]
        {
            ASSERT_EQ(Lua("Interface.openWindow('notes', 'notes.board')"), "");
            CWindowInstance* notes = WindowStack().FindWindow("notes", "notes.board");
            ASSERT_NE(notes, nullptr);
            CWindowControl* page = notes->FindControl("page");
            ASSERT_NE(page, nullptr);
            const RECT r = page->rect;
            for (POINT inside : {POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}, POINT{r.left + 1, r.top + 1},
                                 POINT{r.right - 2, r.top + 1}, POINT{r.left + 1, r.bottom - 2},
                                 POINT{r.right - 2, r.bottom - 2}})
                EXPECT_EQ(notes->HitTest(notes->rect.left + inside.x, notes->rect.top + inside.y), page)
                    << inside.x << "," << inside.y;
            ClickWithTheMouse(CentreOf(*notes, *page));
            for (char c : std::string("Bring rope"))
                RouteInputMessage([&] { InputRouting().SendToFocus(qv::kWmChar, uint32_t(uint8_t(c)), 0); });
            CDataBaseNode* text = CampaignRoot().FindNode("notes.board.page", false);
            ASSERT_NE(text, nullptr);
            EXPECT_STREQ(text->GetValueAs<CStringValue>()->GetText(), "Bring rope");
        });
}

// A drag on the map window's title moves the window; the map's name stays as it was.
TEST_F(StarterWindowsTest, TheMapWindowMovesByItsTitle)
{
    RunLocal(
        [&]
        {
            ASSERT_EQ(Lua("DB.createNode('image').createChild('mill').createChild('name', 'string').setValue('Mill'); "
                          "Interface.openWindow('imagewindow', 'image.mill')"),
                      "");
            CWindowInstance* map = WindowStack().FindWindow("imagewindow", "image.mill");
            ASSERT_NE(map, nullptr);
            CWindowControl* title = map->FindControl("name");
            ASSERT_NE(title, nullptr);
            const RECT before = map->rect;
            const POINT from = CentreOf(*map, *title);
            DragWithTheMouse(from, POINT{from.x - 60, from.y + 40});
            EXPECT_EQ(map->rect.left, before.left - 60);
            EXPECT_EQ(map->rect.top, before.top + 40);
            EXPECT_EQ(MouseCursor().GetDragData(), nullptr);
            EXPECT_NE(KeyboardFocus().Holder(), dynamic_cast<IKeyboardFocusTarget*>(title));
            EXPECT_STREQ(CampaignRoot().FindNode("image.mill.name", false)->GetValueAs<CStringValue>()->GetText(),
                         "Mill");
        });
}

// The desk's ninth button: the game master loads the sample module and gives it to the players
// in the modules window; its map joins the maps list and opens with the picture the module holds.
TEST_F(StarterWindowsTest, TheModulesWindowLoadsTheSampleModuleWhoseMapJoinsTheMaps)
{
    qv::CreateFolders(Data("modules"));
    WriteFile(Data("modules/StarterAdventure.mod"), ReadFile(BinaryDir() + "data/modules/StarterAdventure.mod"));
    RunLocal(
        [&]
        {
            CAtTable table(ModeHost, "GM");
            CWindowInstance* desk = WindowStack().FindWindow("desk", "");
            ASSERT_NE(desk, nullptr);
            auto* button = dynamic_cast<CButtonControl*>(desk->FindControl("open_modules"));
            ASSERT_NE(button, nullptr);
            Press(button);
            CWindowInstance* modules = WindowStack().FindWindow("modulelist", "");
            ASSERT_NE(modules, nullptr);
            ASSERT_EQ(Lua("local items = Interface.findWindow('modulelist', '').list.getWindows(); "
                          "assert(#items == 1, #items); item = items[1]; "
                          "assert(item.title.getValue() == 'Starter Adventure', item.title.getValue())"),
                      "");
            lua_State* L = ScriptState();
            auto item = [&]() -> CWindowInstance*
            {
                lua_getglobal(L, "item");
                auto* window = GetScriptArgument<CWindowInstance>(L, -1, CWindowInstance::kTypeName);
                lua_pop(L, 1);
                return window;
            };
            ASSERT_NE(item(), nullptr);
            for (const char* tick : {"load", "players"})
            {
                CWindowControl* control = item()->FindControl(tick);
                ASSERT_NE(control, nullptr) << tick;
                Press(control);
            }
            const CModuleInfo* module = ModuleManager().Find("Starter Adventure");
            ASSERT_NE(module, nullptr);
            EXPECT_EQ(module->loadState, 3);
            EXPECT_EQ(module->permission, ModuleAutoload);
            ASSERT_EQ(Lua("assert(item.load.getName() == 'load'); "
                          "local maps = Interface.openWindow('imagelist', '').list.getWindows(); "
                          "assert(#maps == 1, #maps); "
                          "assert(maps[1].getDatabaseNode().getNodeName() == 'image.oldmill@Starter Adventure', "
                          "maps[1].getDatabaseNode().getNodeName()); "
                          "Interface.openWindow('imagewindow', maps[1].getDatabaseNode().getNodeName())"),
                      "");
            // Players fetch the map's picture from the host, as they fetch the module's common part;
            // never the game master's part.
            const std::vector<const CNetUser*> ann{FindOrAddKnownUser("ann")};
            for (const auto& [path, served] : std::vector<std::pair<const char*, bool>>{
                     {"Old Mill.png@Starter Adventure", true},
                     {"common.xml@Starter Adventure", true},
                     {"db.xml@Starter Adventure", false},
                     {"Old Mill.png@Elsewhere", false}})
                EXPECT_EQ(MayDownloadModuleFile(path, ann), served) << path;
            // A picture of the module's tokens while a token shows it on the map every player may
            // see; not while that token is hidden, nor a picture no token shows.
            const std::string foe = "tokens/foe.png@Starter Adventure", hero = "tokens/hero.png@Starter Adventure";
            CTokenContainer* mill = FindTokenContainer(std::string("image.oldmill.image@Starter Adventure"));
            ASSERT_NE(mill, nullptr);
            CTokenPrototypeRef picture = AcquireTokenPrototype(foe);
            ASSERT_TRUE(picture);
            EXPECT_FALSE(MayDownloadModuleFile(foe, ann));
            CTokenInstance* token = mill->AddToken(picture.Get(), 40, 40, -1, true);
            ASSERT_NE(token, nullptr);
            EXPECT_TRUE(MayDownloadModuleFile(foe, ann));
            EXPECT_FALSE(MayDownloadModuleFile(hero, ann));
            token->SetVisibility(false, true, true);
            EXPECT_FALSE(MayDownloadModuleFile(foe, ann));
            mill->DeleteToken(token->GetId(), true);
            CWindowInstance* map = WindowStack().FindWindow("imagewindow", "image.oldmill@Starter Adventure");
            ASSERT_NE(map, nullptr);
            auto* image = dynamic_cast<CImageControl*>(map->FindControl("image"));
            ASSERT_NE(image, nullptr);
            ASSERT_NE(image->GetImage(), nullptr);
            int width = 0, height = 0;
            image->GetImage()->GetSize(width, height);
            EXPECT_GT(width, 400);
            EXPECT_GT(height, 300);
        });
}

// The dice a /die names: dice of the tray's kinds joined with numbers by "+" and "-".
TEST_F(StarterWindowsTest, DieExpressionsNameTheTraysDiceAndAModifier)
{
    RunLocal(
        [&]
        {
            const std::pair<const char*, const char*> cases[] = {
                {"2d6+1", "d6,d6|1"},   {"d20", "d20|0"},           {"3D8-2", "d8,d8,d8|-2"},
                {"2d6+d4+3", "d6,d6,d4|3"}, {"1d100", "d100|0"},    {"20d6", "20 dice|0"},
                {"21d6", "none"},       {"1d7", "none"},            {"-d6", "none"},
                {"4", "none"},          {"d", "none"},              {"2d6+", "none"},
                {"0d6", "none"},        {"2d6 1", "none"},          {"", "none"},
            };
            for (const auto& [expression, expected] : cases)
            {
                ASSERT_EQ(Lua(std::string("local dice, modifier = Commands.parseDice('") + expression +
                              "'); shown = dice and ((#dice > 3 and (#dice .. ' dice') or table.concat(dice, ',')) .. "
                              "'|' .. modifier) or 'none'"),
                          "");
                lua_getglobal(ScriptState(), "shown");
                EXPECT_STREQ(lua_tostring(ScriptState(), -1), expected) << expression;
                lua_pop(ScriptState(), 1);
            }
        });
}

// The commands the program leaves to Starter: a whisper reaches its recipient alone and its
// sender keeps a copy; the game master speaks as a character of the story; the campaign is
// exported into a module; a player whispers to the game master.
TEST_F(StarterWindowsTest, StarterCommandsWhisperSpeakAsAndExportAtATable)
{
    RunLocal(
        [&]
        {
            CChatEntryBox* box = TheChatEntryBox();
            ASSERT_NE(box, nullptr);
            {
                CAtTable table(ModeHost, "Gamemaster");
                for (const char* name : {"Mira", "Toren"})
                {
                    table.wire.loggedIn.push_back(dbtest::ConnectedUser(name));
                    IdentityManager().GetEvents().login(name, true);
                }
                Character("id-00001", "Toren the Bold", "Toren");
                ASSERT_EQ(Lua("DB.createNode('notes').createChild('board').createChild('page', 'string')"
                              ".setValue('Pick up the lantern')"),
                          "");
                struct Case
                {
                    const char* line;
                    std::vector<std::string> sent;
                    const char* shown;
                };
                const Case cases[] = {
                    {"/whisper mira Meet me by the mill", {"one Mira CHATR Gamemaster whispers"},
                     "You whisper to Mira:|Meet me by the mill|whisperfont"},
                    {"/whisper Toren the Bold Mind the trapdoor", {"one Toren CHATR Gamemaster whispers"},
                     "You whisper to Toren the Bold:|Mind the trapdoor|whisperfont"},
                    {"/whisper Nobody hello", {},
                     "|Whisper to whom? /whisper [character] [message]: nobody here is called \"Nobody\"|systemfont"},
                    {"/whisper Mira", {}, "|Usage: /whisper [character] [message]|systemfont"},
                    {"/identity Old Miller", {}, "|You speak as Old Miller; /identity alone ends it|systemfont"},
                    {"/die many", {}, "|Usage: /die NdN+N [message], such as /die 2d6+1 climb the wall|systemfont"},
                    // (a word Starter does not know is left to others: nothing is said)
                    {"/dance", {}, "|Usage: /die NdN+N [message], such as /die 2d6+1 climb the wall|systemfont"},
                };
                for (const Case& c : cases)
                {
                    box->RunSlashCommand(c.line);
                    EXPECT_EQ(table.Sent(), c.sent) << c.line;
                    EXPECT_EQ(LastChatLine(), c.shown) << c.line;
                }
                // Speaking as the character, then as itself again.
                box->DeliverTyped("Welcome, travellers", "Gamemaster", "", "chatfont", "", "chat");
                EXPECT_EQ(LastChatLine(), "Old Miller:|Welcome, travellers|npcchatfont");
                box->RunSlashCommand("/identity");
                box->DeliverTyped("Night falls", "Gamemaster", "", "chatfont", "", "chat");
                EXPECT_EQ(LastChatLine(), "Gamemaster:|Night falls|chatfont");
                table.Sent();

                box->RunSlashCommand("/export lantern The Lantern Notes");
                EXPECT_EQ(LastChatLine(), "|The module \"The Lantern Notes\" is written to modules/lantern.mod|systemfont");
                std::unique_ptr<CDataFile> part = OpenPackEntry("db.xml", Data("modules/lantern.mod"));
                ASSERT_NE(part, nullptr);
                EXPECT_NE(std::string(part->View()).find("Pick up the lantern"), std::string::npos);
                for (const char* name : {"Mira", "Toren"})
                    FindKnownUser(name)->SetConnection(nullptr);
            }
            {
                CAtTable table(ModeClient, "Mira");
                box->RunSlashCommand("/whisper The lantern is lit");
                EXPECT_EQ(table.Sent(), std::vector<std::string>{"host - MESGQ Mira whispers"});
                EXPECT_EQ(LastChatLine(), "You whisper to the game master:|The lantern is lit|whisperfont");
                for (const char* line : {"/identity Old Miller", "/export stolen"})
                {
                    box->RunSlashCommand(line);
                    EXPECT_TRUE(table.Sent().empty()) << line;
                }
                EXPECT_FALSE(qv::FileExists(Data("modules/stolen.mod")));
            }
        });
}

// A player's "Character sheet" button opens its own character, the one it plays first: never
// a sheet it may not make (nothing is sent for one), and nothing while it has none.
TEST_F(StarterWindowsTest, APlayersSheetButtonOpensItsOwnCharacterOrNothing)
{
    RunLocal(
        [&]
        {
            CAtTable table(ModeClient, "Mira");
            CWindowInstance* desk = WindowStack().FindWindow("desk", "");
            ASSERT_NE(desk, nullptr);
            auto* button = dynamic_cast<CButtonControl*>(desk->FindControl("open_charsheet"));
            ASSERT_NE(button, nullptr);
            Character("id-00001", "Someone else's", "Toren");
            table.Sent();
            Press(button);
            EXPECT_EQ(WindowStack().FindWindow("charsheet", "charsheet.hero"), nullptr);
            EXPECT_EQ(CampaignRoot().FindNode("charsheet.hero", false), nullptr);
            EXPECT_TRUE(table.Sent().empty());
            EXPECT_EQ(LastChatLine(),
                      "|No character of yours yet: the Characters button (the fifth) starts one|systemfont");

            Character("id-00002", "Mira Vale", "Mira");
            Character("id-00003", "Given", "Mira");
            table.Sent();
            Press(button);
            EXPECT_NE(WindowStack().FindWindow("charsheet", "charsheet.id-00002"), nullptr);
            // The character it plays comes first.
            IdentityManager().OnIdentityReply(0, "id-00003", "id-00003", 0);
            Press(button);
            EXPECT_NE(WindowStack().FindWindow("charsheet", "charsheet.id-00003"), nullptr);
            IdentityManager().Clear();
        });
}

// A player's characters window lists its own characters at the table (started, given or brought
// in) and takes one in one click: asking the host for one it does not play yet, speaking as one
// it holds; a character the game master deletes leaves the list.
TEST_F(StarterWindowsTest, APlayerTakesItsCharactersFromTheCharactersWindow)
{
    RunLocal(
        [&]
        {
            CAtTable table(ModeClient, "Mira");
            Character("id-00001", "Mira Vale", "Mira");
            Character("id-00002", "The game master's", nullptr);
            Character("id-00003", "Given", "Mira");
            // (the one local mode opened at the start goes: a player's opens anew)
            ASSERT_EQ(Lua("Interface.findWindow('identityselection', '').close(); "
                          "Interface.openWindow('identityselection', '')"),
                      "");
            CWindowInstance* window = WindowStack().FindWindow("identityselection", "");
            ASSERT_NE(window, nullptr);
            auto rows = [&]
            {
                std::vector<std::string> shown;
                for (int i = 1; i <= 4; ++i)
                {
                    auto* name = dynamic_cast<CStringControl*>(window->FindControl("name" + std::to_string(i)));
                    CWindowControl* playing = window->FindControl("playing" + std::to_string(i));
                    if (name && name->visible)
                        shown.push_back(std::string(name->GetText(true) ? name->GetText(true) : "") +
                                        (playing && playing->visible ? " (playing)" : ""));
                }
                return shown;
            };
            EXPECT_EQ(rows(), (std::vector<std::string>{"Mira Vale", "Given"}));
            auto play = [&](int row)
            {
                auto* button = dynamic_cast<CButtonControl*>(window->FindControl("play" + std::to_string(row)));
                ASSERT_NE(button, nullptr);
                Press(button);
            };
            table.Sent();
            play(2);
            EXPECT_EQ(table.Sent(), std::vector<std::string>{"host - IDENQ id-00003"});
            IdentityManager().OnIdentityReply(0, "id-00003", "id-00003", 0);
            EXPECT_EQ(rows(), (std::vector<std::string>{"Mira Vale", "Given (playing)"}));
            table.Sent(); // the grant's own requests (its portrait)
            play(1);
            EXPECT_EQ(table.Sent(), std::vector<std::string>{"host - IDENQ id-00001"});
            IdentityManager().OnIdentityReply(0, "id-00001", "id-00001", 0);
            EXPECT_EQ(rows(), (std::vector<std::string>{"Mira Vale (playing)", "Given"}));
            // A character it holds already: it speaks as it at once.
            table.Sent();
            play(2);
            EXPECT_EQ(table.Sent(), std::vector<std::string>{"host - IDEAQ Mira"});
            EXPECT_EQ(rows(), (std::vector<std::string>{"Mira Vale", "Given (playing)"}));
            EXPECT_EQ(IdentityManager().LocalIdentities().size(), 2u);

            // The game master deletes the one it plays: it leaves the list, the other is played.
            CNetMessage deletion("DATDR");
            deletion.WriteStdString("charsheet.id-00003");
            deletion.SetReadPosition(0);
            ASSERT_TRUE(CNodeSharingReceiver::ReceiveDelete(deletion));
            EXPECT_EQ(rows(), (std::vector<std::string>{"Mira Vale (playing)"}));
            IdentityManager().Clear();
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

// A still table draws nothing: wherever the game master's pointer rests (a token with a long
// name on a map, a desk button, the hot key bar, a floating token, the map's ground), the
// tooltip shows once in a box above the pointer and the timers firing on draw no more frames.
TEST_F(StarterWindowsTest, AStillTableDrawsNoFramesWhereverThePointerRests)
{
    RunLocal(
        [&]
        {
            CAtTable table(ModeHost, "GM");
            // The hot key bar a host shows, from the ruleset's definition.
            std::unique_ptr<CDataNode> base(
                ParseXmlText(ReadFile(Data("rulesets/Starter/base.xml")).c_str(), "base.xml", nullptr));
            ASSERT_NE(base, nullptr);
            CDataNode* bar = base->FindChild("hotkeybar");
            ASSERT_NE(bar, nullptr);
            HotKeyBar().ReadDefinition(*bar);
            ShellSteps().Run(ShellStep::AddHotKeyBarTarget);
            ASSERT_EQ(Lua("DB.createNode('image').createChild('mill'); "
                          "Interface.openWindow('imagewindow', 'image.mill').image.setGridSize(48)"),
                      "");
            CWindowInstance* window = WindowStack().FindWindow("imagewindow", "image.mill");
            ASSERT_NE(window, nullptr);
            auto* map = dynamic_cast<CImageControl*>(window->FindControl("image"));
            ASSERT_NE(map, nullptr);
            auto made =
                std::make_unique<CTokenPrototype>("tokens/knight.png", 0, "", "tokens", "tokens/knight.png");
            qv::gfx::Image picture;
            picture.width = picture.height = 32;
            picture.bgra.assign(32 * 32 * 4, 200);
            const auto png = qv::gfx::EncodeImagePng(picture);
            ASSERT_EQ(made->LoadBitmapFromMemory(png->data(), png->size()), 0);
            CTokenPrototype* knight =
                RegisterTokenPrototype(TheAssetManager().TokenPictures(), std::move(made));
            ASSERT_NE(knight, nullptr);
            const POINT origin = map->PictureOrigin();
            const double zoom = map->GetScale();
            auto onMap = [&](int x, int y) {
                return POINT{origin.x + int(std::lround(x * zoom)), origin.y + int(std::lround(y * zoom))};
            };
            CDragDropToken drag;
            drag.SetType("token");
            drag.SetTokenPrototype(knight->Name());
            const POINT drop = onMap(120, 72);
            ASSERT_EQ(map->OnDrop(qv::kWmLButtonUp, 0, qv::PackPoint(drop.x, drop.y), &drag), kMouseHandled);
            CTokenInstance* token = drag.GetTokenInstance();
            ASSERT_NE(token, nullptr);
            token->SetName("Sir Aldric the Unwavering, Knight of the Silver Dawn and Warden of the Old Mill",
                           true);
            ASSERT_NE(FloatToken(*knight, 600, 300), nullptr);
            CWindowInstance* desk = WindowStack().FindWindow("desk", "");
            ASSERT_NE(desk, nullptr);
            CWindowControl* button = desk->FindControl("open_charsheet");
            ASSERT_NE(button, nullptr);
            auto* device = static_cast<qv::gfx::RecordingDevice*>(CDXCore::Instance().Device());
            auto fire = [](unsigned timer)
            {
                OnMainWindowTimer(
                    timer, [](unsigned) {}, true);
            };

            struct Case
            {
                const char* what;
                POINT at;
                bool tooltip;
                int width; // at least, for a text that fills the tooltip
            };
            const Case cases[] = {
                {"a token with a long name", onMap(token->GetPosition().x, token->GetPosition().y), true,
                 Tooltip().WrapWidth()},
                {"a desk button", CentreOf(*desk, *button), true, 0},
                {"the hot key bar", POINT{40, HotKeyBar().rect.bottom - 4}, false, 0},
                {"a floating token", POINT{600, 300}, false, 0},
                {"the map's ground", onMap(300, 200), false, 0},
            };
            for (const Case& c : cases)
            {
                SCOPED_TRACE(c.what);
                Mouse(qv::kWmMouseMove, c.at);
                EXPECT_NE(MouseTargets().Hover(), nullptr);
                fire(TimerPump); // what was under way before comes to its end
                while (RenderFrame())
                    ;
                fire(TimerTooltip);
                device->ClearCalls();
                EXPECT_EQ(RenderFrame(), c.tooltip ? 1 : 0);
                if (c.tooltip)
                {
                    // The tooltip's box alone is drawn, above the pointer, its text last.
                    const std::vector<qv::gfx::Rect> shown = device->Presents();
                    ASSERT_EQ(shown.size(), 1u);
                    const qv::gfx::Rect box = shown[0];
                    EXPECT_EQ(box.bottom, c.at.y);
                    EXPECT_TRUE(box.left <= c.at.x && c.at.x < box.right) << box.left << "-" << box.right;
                    EXPECT_GE(box.right - box.left, c.width);
                    EXPECT_LT(box.right - box.left, 400);
                    const std::vector<qv::gfx::RecordingDevice::Quad> quads = device->Quads();
                    ASSERT_FALSE(quads.empty());
                    const qv::gfx::RecordingDevice::Quad& text = quads.back();
                    EXPECT_TRUE(text.left >= box.left && text.right <= box.right && text.top >= box.top &&
                                text.bottom <= box.bottom);
                }
                int frames = 0;
                for (int round = 0; round < 40; ++round)
                {
                    fire(TimerPump);
                    fire(TimerTooltip);
                    frames += RenderFrame();
                }
                EXPECT_EQ(frames, 0);
            }
            DeleteTokenFloaters();
        });
}
