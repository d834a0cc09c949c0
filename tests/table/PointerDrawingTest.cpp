// The pointers of a map as an image control draws them on the recording device: shapes in list
// order with their shadows, arrow heads and hover handles, the grid squares they cover, their
// labels from onMeasurePointer; the control's onPointerSnap and onBuildCustomPointer with the
// answers they refuse; and a map deleted by the snap handler while a pointer's end is dragged.
#include "database/DataBasePackage.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "render/DXCore.h"
#include "render/Graphics.h"
#include "render/TextState.h"
#include "ruleset/AssetManager.h"
#include "table/ImageControl.h"
#include "table/ImageMessages.h"
#include "table/ImageValue.h"
#include "table/PointerColours.h"
#include "table/PointerContainer.h"
#include "table/PointerInstance.h"
#include "tests/database/DataBaseTestSupport.h"
#include "tests/windows/WindowStackFixtures.h"

#include <algorithm>
#include <lua.hpp>
#include <set>

using namespace qvtest;

namespace
{
constexpr int kGlyph = 6; // the label font: every glyph 6 wide and 10 high

struct CPointerMapFixture : CWindowStackFixture
{
    CPointerMapFixture()
    {
        // The device is moved into CDXCore, and the raw pointer kept here stays valid only until
        // ReleaseDevice in the destructor. Every Draw, Draws, Quads and Runs reads it.
        auto device = std::make_unique<qv::gfx::RecordingDevice>(640, 480);
        recorder = device.get();
        CDXCore::Instance().AttachDevice(std::move(device), 640, 480);
        // The image messages, the image control's maker and the database package are registered
        // before Open adds a window class that holds an imagecontrol.
        RegisterImageMessages();
        CImageControl::RegisterMaker();
        CDataBasePackage::Register();
        // Four zero bytes lead the glyph data. Each character code from 32 to 255 then gets a
        // record of code, width, height and kGlyph*10 bytes of 0xFF. That is 224 records of 63
        // bytes, so every printable character has a glyph of the same box.
        std::string glyphs(4, '\0');
        for (int code = 32; code < 256; ++code)
        {
            glyphs += static_cast<char>(code);
            glyphs += static_cast<char>(kGlyph);
            glyphs += static_cast<char>(10);
            glyphs += std::string(size_t(kGlyph * 10), '\xFF');
        }
        auto font = std::make_unique<CTextState>();
        font->LoadGlyphData(glyphs);
        // The font is stored under this name in the asset manager. Clearing the fonts, as the
        // first test does, leaves labels with nothing to draw.
        TheAssetManager().Fonts().PutObject("modcollectorlabel", std::move(font));
    }
    ~CPointerMapFixture()
    {
        // The windows are closed and deleted first, while the owner colours, the assets and the
        // device they drew with are still in place. Those three are cleared after.
        WindowStack().CloseAll();
        WindowStack().DeleteClosedWindows();
        ClearPointerOwnerColours();
        TheAssetManager().Clear();
        CDXCore::Instance().ReleaseDevice();
    }
    // A map of 600x400 in a 300x200 control, with the script in the control.
    CImageControl* Open(const std::string& script = std::string(),
                        const std::string& children = std::string())
    {
        // The control is 300x200 with a 600x400 drawing. Any children go inside the imagecontrol
        // before the script, and the script element is written only when a script was given.
        AddClasses(R"(<windowclass name="map"><placement><size width="400" height="400"/></placement>
            <sheetdata><imagecontrol name="image"><bounds>0,0,300,200</bounds><drawing defaultsize="600,400"/>)" +
                   children + (script.empty() ? std::string() : "<script>" + script + "</script>") +
                   R"(</imagecontrol></sheetdata></windowclass>)");
        // The map is the node "map1". The deleting tests reach it through DB.findNode('map1') from
        // their handlers.
        CampaignRoot().CreateChild("map1", 0);
        CWindowInstance* window = WindowStack().OpenWindow("map", "map1", nullptr, false);
        // Open yields null when the window or its "image" control is missing, and every test
        // asserts on that.
        control = window ? dynamic_cast<CImageControl*>(window->FindControl("image")) : nullptr;
        // The map is only read from a control that exists, so after a failed Open it stays null.
        if (control)
            map = control->GetImage();
        return control;
    }
    void SetZoom(double zoom)
    {
        // The zoom goes in twice: as a whole percent (1.0 gives 100, 2.0 gives 200) and as the
        // float factor.
        map->SetZoom(static_cast<int>(zoom * 100), static_cast<float>(zoom));
        map->SetViewpoint(0, 0);
    }
    CPointerInstance* Add(const std::string& owner, int32_t id, int sx, int sy, int ex, int ey, int32_t type)
    {
        // Only custom pointers get the name "wave". Every other type is added with an empty name.
        return map->AddOrUpdatePointer(owner, id, sx, sy, ex, ey, type, type == PointerCustom ? "wave" : "");
    }
    void Draw()
    {
        // Clearing the recorded calls first makes each Draw's results hold only this frame.
        recorder->ClearCalls();
        CGraphics graphics(640, 480);
        graphics.BeginDraw();
        control->Draw(graphics, nullptr);
        graphics.EndDraw();
    }
    // A packed screen point of a picture point.
    intptr_t At(int x, int y) const
    {
        const POINT o = control->PictureOrigin();
        const double zoom = control->GetScale();
        // Picture coordinates are scaled by the control's scale and offset by the picture origin,
        // then truncated. With origin 0,0 and scale 2, the point 13,27 becomes 26,54.
        return qv::PackPoint(static_cast<int>(o.x + x * zoom), static_cast<int>(o.y + y * zoom));
    }

    // One draw on the device: lines are untextured, pictures and glyphs textured. The box is
    // relative to the picture's origin.
    struct Drawn
    {
        // True for a textured draw: a quad of the picture, an arrow head, a fill or a glyph.
        bool textured;
        // The colour of the call's first vertex stands for the whole draw.
        uint32_t colour;
        // The box around all vertices, with the picture origin subtracted.
        float left, top, right, bottom;
    };
    std::vector<Drawn> Draws() const
    {
        const POINT o = control->PictureOrigin();
        std::vector<Drawn> out;
        for (const auto& call : recorder->Calls())
        {
            if (call.op != qv::gfx::RecordingDevice::Op::Draw || call.vertices.empty())
                continue;
            if (call.texture)
                continue; // the quads, decoded below
            // The box starts from sentinels of plus and minus 1e9, so the first vertex sets all
            // four sides.
            Drawn d{false, call.vertices[0].colour, 1e9f, 1e9f, -1e9f, -1e9f};
            for (const auto& v : call.vertices)
                d.left = std::min(d.left, v.x - o.x), d.top = std::min(d.top, v.y - o.y),
                d.right = std::max(d.right, v.x - o.x), d.bottom = std::max(d.bottom, v.y - o.y);
            out.push_back(d);
        }
        return out;
    }
    std::vector<Drawn> Quads() const
    {
        const POINT o = control->PictureOrigin();
        std::vector<Drawn> out;
        for (const auto& q : recorder->Quads())
            out.push_back(Drawn{true, q.colour, q.left - o.x, q.top - o.y, q.right - o.x, q.bottom - o.y});
        return out;
    }
    // Every draw in order, lines and quads, runs of the same kind and colour taken as one.
    std::vector<Drawn> Runs() const
    {
        const POINT o = control->PictureOrigin();
        std::vector<Drawn> out;
        auto add = [&](Drawn d)
        {
            // Consecutive draws of the same kind and colour merge into one run whose box is the
            // union. For example, the several calls that draw one circle in 0xFF000020 come out as
            // a single run from 79,79 to 121,121. A shadow and its line differ in colour, so they
            // stay apart.
            if (!out.empty() && out.back().textured == d.textured && out.back().colour == d.colour)
            {
                Drawn& last = out.back();
                last.left = std::min(last.left, d.left), last.top = std::min(last.top, d.top);
                last.right = std::max(last.right, d.right), last.bottom = std::max(last.bottom, d.bottom);
                return;
            }
            out.push_back(d);
        };
        for (const auto& call : recorder->Calls())
        {
            if (call.op != qv::gfx::RecordingDevice::Op::Draw || call.vertices.empty())
                continue;
            // Unlike Draws, textured calls are kept here, so lines and quads stay in their drawing
            // order.
            Drawn d{call.texture != nullptr, call.vertices[0].colour, 1e9f, 1e9f, -1e9f, -1e9f};
            for (const auto& v : call.vertices)
                d.left = std::min(d.left, v.x - o.x), d.top = std::min(d.top, v.y - o.y),
                d.right = std::max(d.right, v.x - o.x), d.bottom = std::max(d.bottom, v.y - o.y);
            add(d);
        }
        return out;
    }
    // The picture's own quad comes first: the runs after it.
    std::vector<Drawn> PointerRuns() const
    {
        std::vector<Drawn> runs = Runs();
        // Only a first run that is textured and opaque white is dropped as the picture itself.
        // Anything else drawn first is kept.
        if (!runs.empty() && runs.front().textured && runs.front().colour == 0xFFFFFFFF)
            runs.erase(runs.begin());
        return runs;
    }

    // The device owns the recorder, and the window stack owns the control and its map.
    qv::gfx::RecordingDevice* recorder = nullptr;
    CImageControl* control = nullptr;
    CImageValue* map = nullptr;
};

bool Near(float got, float expected)
{
    // A tolerance of 2 pixels either way: an expected 20 accepts anything from 18 to 22.
    return std::fabs(got - expected) <= 2.0f;
}
} // namespace

TEST(PointerDrawing, PointersAreDrawnInOrderShadowFirstWithHeadsHandlesAndLightShadowsForDarkOwners)
{
    CPointerMapFixture f;
    ASSERT_NE(f.Open(), nullptr);
    f.SetZoom(1.0);
    // The colour is given in the reverse byte order to the one drawn. 0x0000FF is drawn as
    // 0xFFFF0000, and 0x200000 as 0xFF000020.
    SetUserPointerColour(0x0000FF, "", true);     // red
    SetUserPointerColour(0x200000, "hero", true); // a dark blue: light shadow
    f.Add("", 1, 20, 30, 80, 30, PointerArrow);
    f.Add("hero", 1, 100, 100, 120, 100, PointerCircle);
    // The point 121,100 lies next to the circle's end, so the circle becomes the hovered pointer
    // and gets a handle at each end.
    f.control->UpdateHoverPointer(121, 100);
    ASSERT_NE(f.control->HoveredPointer(), nullptr);
    f.Draw();
    // The shadows are 0x7F-alpha black for the red owner and 0x7F-alpha white for the dark hero.
    // Each shadow is drawn before its shape and is wider than it: the arrow's box spans 28 to 32
    // for the shadow against 29 to 31 for the line.
    const std::vector<CPointerMapFixture::Drawn> expected = {
        {false, 0x7F000000, 20, 28, 80, 32},   // the arrow's shadow line, 4 wide
        {true, 0x7F000000, 75, 25, 85, 35},    // its head's shadow, a quarter larger
        {false, 0xFFFF0000, 20, 29, 80, 31},   // the arrow in red, 2 wide
        {true, 0xFFFF0000, 76, 26, 84, 34},    // its head, turned to point right
        {false, 0x7FFFFFFF, 78, 78, 122, 122}, // the circle's white shadow
        {false, 0xFF000020, 79, 79, 121, 121}, // the circle
        {false, 0x7FFFFFFF, 96, 96, 104, 104}, // hovered: the handle at the start
        {false, 0xFF000020, 97, 97, 103, 103},  {false, 0x7FFFFFFF, 116, 96, 124, 104}, // and at the end
        {false, 0xFF000020, 117, 97, 123, 103},
    };
    const auto runs = f.PointerRuns();
    // The counts are compared first so the indexing below stays inside both vectors.
    ASSERT_EQ(runs.size(), expected.size());
    for (size_t i = 0; i < runs.size(); ++i)
    {
        const auto& e = expected[i];
        EXPECT_EQ(runs[i].textured, e.textured) << i;
        EXPECT_EQ(runs[i].colour, e.colour) << i << std::hex << " " << runs[i].colour;
        EXPECT_TRUE(Near(runs[i].left, e.left) && Near(runs[i].top, e.top) && Near(runs[i].right, e.right) &&
                    Near(runs[i].bottom, e.bottom))
            << i << ": " << runs[i].left << "," << runs[i].top << " " << runs[i].right << ","
            << runs[i].bottom;
    }
    // Without a grid there are no squares and no labels: the same draws with no font.
    TheAssetManager().Fonts().Clear();
    // Only the number of runs is checked after the font is gone.
    f.Draw();
    EXPECT_EQ(f.PointerRuns().size(), expected.size());
}

TEST(PointerDrawing, CirclesConesAndSquaresTintTheGridSquaresTheyCover)
{
    CPointerMapFixture f;
    ASSERT_NE(f.Open(), nullptr);
    // The fill keeps the owner's colour with alpha 0x40.
    SetUserPointerColour(0x00FF00, "", true); // green: fill 0x4000FF00
    // A grid of 10 whose squares start at 0. Later, SetGrid(10, 5, 5) moves them to start at 95
    // around 100,100.
    f.map->SetGrid(10, 0, 0);
    using Corners = std::set<std::pair<int, int>>;
    struct Case
    {
        const char* what;
        int32_t type;
        int ex, ey; // the start is 100,100
        // The top-left corners of the squares expected to be filled.
        Corners corners;
    } cases[] = {
        {"a circle of radius 20",
         PointerCircle,
         120,
         100,
         {{80, 90},
          {80, 100},
          {90, 80},
          {90, 90},
          {90, 100},
          {90, 110},
          {100, 80},
          {100, 90},
          {100, 100},
          {100, 110},
          {110, 90},
          {110, 100}}},
        // Within 45 degrees and 0.01 of up, and 30 long: the diagonal squares are in.
        {"a cone of 30 pointing up",
         PointerCone,
         100,
         70,
         {{90, 90},
          {100, 90},
          {80, 80},
          {90, 80},
          {100, 80},
          {110, 80},
          {80, 70},
          {90, 70},
          {100, 70},
          {110, 70}}},
        {"a square of half side 20",
         PointerSquare,
         100,
         80,
         {{80, 80},
          {80, 90},
          {80, 100},
          {80, 110},
          {90, 80},
          {90, 90},
          {90, 100},
          {90, 110},
          {100, 80},
          {100, 90},
          {100, 100},
          {100, 110},
          {110, 80},
          {110, 90},
          {110, 100},
          {110, 110}}},
        {"an arrow covers none", PointerArrow, 140, 100, {}},
    };
    for (double zoom : {1.0, 2.0})
        for (const Case& c : cases)
        {
            f.SetZoom(zoom);
            // Each case starts from an empty map, so only its own pointer is drawn.
            f.map->RemoveAllPointers(true);
            // Drawn from 60,50 so that the squares are in view at both zooms; compared as if
            // from 100,100.
            f.Add("", 1, 60, 50, c.ex - 40, c.ey - 50, c.type);
            // The pointer is added 40 left and 50 up of the case's coordinates, and each square
            // found is moved back by the same amounts. For example, the circle's end 120,100 is
            // drawn at 80,50.
            f.Draw();
            // Each fill is a row of whole squares.
            Corners got;
            for (const auto& q : f.Quads())
                if (q.colour == 0x4000FF00)
                {
                    // A fill quad is one row of squares: exactly one side high and a whole number
                    // of sides wide, compared as exact floats.
                    EXPECT_EQ(q.bottom - q.top, 10 * zoom) << c.what;
                    EXPECT_EQ(std::fmod(q.right - q.left, 10 * zoom), 0) << c.what;
                    // Each row is split into squares, and each is taken back to picture
                    // coordinates. At zoom 2, a row from 40 to 100 gives squares at picture x 20,
                    // 30 and 40, which are then shifted by 40 to 60, 70 and 80.
                    for (float x = q.left; x < q.right; x += 10 * zoom)
                        got.insert({static_cast<int>(x / zoom) + 40, static_cast<int>(q.top / zoom) + 50});
                }
            EXPECT_EQ(got, c.corners) << c.what << " at " << zoom;
        }
    // The square that holds the apex of a cone is covered whatever the angle.
    f.SetZoom(1.0);
    // With the grid offset by 5, the apex at 100,100 sits inside the square 95..105. Exactly one
    // fill quad must start at 95,95.
    f.map->SetGrid(10, 5, 5);
    f.map->RemoveAllPointers(true);
    f.Add("", 1, 100, 100, 100, 70, PointerCone);
    f.Draw();
    int apex = 0;
    for (const auto& q : f.Quads())
        apex += q.colour == 0x4000FF00 && q.left == 95 && q.top == 95;
    EXPECT_EQ(apex, 1);
}

TEST(PointerDrawing, AFineGridOrAHugeShapeCostsNoMoreSquaresThanTheViewHolds)
{
    CPointerMapFixture f;
    // The handler returns the one-letter label 'x' for every pointer. As in the labels test, it is
    // drawn as four outline passes and the text, so 5 glyph quads.
    ASSERT_NE(f.Open("function onMeasurePointer(length) return 'x' end"), nullptr);
    f.SetZoom(1.0);
    // A circle of radius 1000000 covers the whole view, so the squares drawn are bounded only by
    // what the view holds.
    f.Add("", 1, 20, 20, 20, 20 - 1000000, PointerCircle);
    struct Case
    {
        int grid;
        double zoom;
        size_t least, most; // squares drawn
    } cases[] = {
        {1, 1.0, 0, 0}, // one pixel on the screen: not filled
        {3, 1.0, 0, 0}, // three pixels: not filled
        {4, 1.0, 1, (300 / 4 + 4) * (200 / 4 + 4)},
        {10, 1.0, 1, (300 / 10 + 4) * (200 / 10 + 4)},
        {1, 4.0, 1, (300 / 4 + 4) * (200 / 4 + 4)},
    };
    for (const Case& c : cases)
    {
        f.map->SetGrid(c.grid, 0, 0);
        f.SetZoom(c.zoom);
        f.Draw();
        size_t squares = 0, glyphs = 0;
        const double side = c.grid * c.zoom;
        for (const auto& q : f.Quads())
        {
            // Fills are recognised by their 0x40 alpha whatever their colour. Each fill quad is
            // counted as its width times its height in squares, each rounded up.
            if ((q.colour & 0xFF000000) == 0x40000000)
                squares += static_cast<size_t>(std::ceil((q.right - q.left) / side) *
                                               std::ceil((q.bottom - q.top) / side));
            // Glyphs are told apart purely by their 6x10 box.
            glyphs += q.right - q.left == kGlyph && q.bottom - q.top == 10;
        }
        EXPECT_GE(squares, c.least) << c.grid << " " << c.zoom;
        EXPECT_LE(squares, c.most) << c.grid << " " << c.zoom;
        EXPECT_EQ(glyphs, 5u) << "the label is drawn whatever the grid: " << c.grid;
    }
}

TEST(PointerDrawing, LabelsFromTheScriptSitOnTheirShapesWithAnOutline)
{
    CPointerMapFixture f;
    // The handler raises an error for the word 'broken' and returns nothing to draw for a length
    // of 0. Otherwise it returns the word's first letter followed by the length.
    ASSERT_NE(f.Open("function onMeasurePointer(length, word)\n"
                     "  if word == 'broken' then error('no measure') end\n"
                     "  if length == 0 then return '' end\n"
                     "  return word:sub(1, 1) .. length\n"
                     "end"),
              nullptr);
    f.SetZoom(1.0);
    f.map->SetGrid(50, 0, 0);
    SetUserPointerColour(0x0000FF, "", true);
    // A dark owner gets a white outline, 0x5FFFFFFF, where the red owner's is 0x5F000000.
    SetUserPointerColour(0x000010, "hero", true); // dark: a white outline
    struct Case
    {
        const char* what;
        std::string owner;
        int32_t type;
        int ex, ey; // the start is 100,100
        const char* text;
        // Labels are centred on the given point. "c20" is 3 glyphs, so 18 by 10, and centred on
        // 100,100 its corner is 91,95. The cone's label is centred 30 below its start, at 100,130,
        // giving 91,125. The arrow's is 30 left of its start, at 70,100, giving 61,95.
        int x, y; // the label's top-left corner
        uint32_t outline, colour;
    } cases[] = {
        {"a circle: its radius at its centre", "", PointerCircle, 120, 100, "c20", 91, 95, 0x5F000000,
         0xFFFF0000},
        {"a square: its side at its centre", "", PointerSquare, 100, 80, "r40", 91, 95, 0x5F000000,
         0xFFFF0000},
        {"a cone: 30 behind its start", "", PointerCone, 100, 70, "c30", 91, 125, 0x5F000000, 0xFFFF0000},
        {"an arrow: 30 behind its start", "hero", PointerArrow, 160, 100, "a60", 61, 95, 0x5FFFFFFF,
         0xFF100000},
        {"an empty text: no label", "", PointerCircle, 100, 100, "", 0, 0, 0, 0},
        {"a failing handler: no label", "", PointerCustom, 120, 100, "", 0, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        f.map->RemoveAllPointers(true);
        CPointerInstance* pointer = f.Add(c.owner, 1, 100, 100, c.ex, c.ey, c.type);
        if (c.type == PointerCustom)
            pointer->customType = "broken";
        // The log lines are captured from construction on, so the handler's error during Draw is
        // seen.
        dbtest::CLogLines log;
        f.Draw();
        std::vector<CPointerMapFixture::Drawn> glyphs;
        for (const auto& q : f.Quads())
            if (q.right - q.left == kGlyph && q.bottom - q.top == 10)
                glyphs.push_back(q);
        const size_t letters = std::string(c.text).size();
        // Each letter is drawn 5 times, once per pass.
        ASSERT_EQ(glyphs.size(), letters * 5) << c.what;
        if (c.type == PointerCustom)
        {
            EXPECT_TRUE(log.Contains("Script Error")) << c.what;
        }
        if (!letters)
            continue;
        // Four outlines one pixel right, down, left and up, then the text.
        const POINT steps[] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {0, 0}};
        for (size_t pass = 0; pass < 5; ++pass)
        {
            // Glyphs come pass by pass, so index pass*letters is the first letter of that pass.
            const auto& first = glyphs[pass * letters];
            EXPECT_EQ(first.left, c.x + steps[pass].x) << c.what << " " << pass;
            EXPECT_EQ(first.top, c.y + steps[pass].y) << c.what << " " << pass;
            EXPECT_EQ(first.colour, pass < 4 ? c.outline : c.colour) << c.what << " " << pass;
        }
    }
}

TEST(PointerDrawing, TheSnapHandlerMovesTheEndsUnlessItsAnswerIsNotFourFiniteNumbers)
{
    CPointerMapFixture f;
    ASSERT_NE(
        f.Open(
            "answer = 'grid'\n"
            "function onPointerSnap(sx, sy, ex, ey, word)\n"
            "  last = word\n"
            "  if answer == 'grid' then return sx - sx % 10, sy - sy % 10, ex - ex % 10, ey - ey % 10 end\n"
            "  if answer == 'nan' then return 0/0, sy, ex, ey end\n"
            "  if answer == 'inf' then return sx, sy, 1/0, ey end\n"
            "  if answer == 'huge' then return sx, sy, 1e300, ey end\n"
            "  if answer == 'text' then return sx, sy, 'far', ey end\n"
            "  if answer == 'three' then return sx, sy, ex end\n"
            "  if answer == 'error' then error('snap failed') end\n"
            "end"),
        nullptr);
    f.SetZoom(1.0);
    struct Case
    {
        const char* answer;
        const char* ends;
        bool logged;
    } cases[] = {
        {"grid", "10,20 50,60", false}, {"nan", "13,27 55,64", false},  {"inf", "13,27 55,64", false},
        {"huge", "13,27 55,64", false}, {"text", "13,27 55,64", false}, {"three", "13,27 55,64", false},
        {"error", "13,27 55,64", true},
    };
    for (const Case& c : cases)
    {
        f.map->RemoveAllPointers(true);
        // The control's own script table holds the answer to give.
        f.control->PushMethodTable();
        lua_pushstring(f.state.L(), c.answer);
        lua_setfield(f.state.L(), -2, "answer");
        lua_pop(f.state.L(), 1);
        dbtest::CLogLines log;
        ASSERT_TRUE(f.control->OnPointerMenuCommand(1004));
        // The pointer is dragged with the left button down from 13,27 to 55,64 in picture
        // coordinates, then the button is released there.
        f.control->OnPointerDrag(qv::kWmMouseMove, qv::kMkLButton, f.At(13, 27), f.At(55, 64));
        f.control->OnPointerDrag(qv::kWmLButtonUp, 0, f.At(13, 27), f.At(55, 64));
        ASSERT_EQ(f.map->Pointers().size(), 1u) << c.answer;
        const CPointerInstance& p = *f.map->Pointers().front();
        // The ends are written as "sx,sy ex,ey", the same form as the case table.
        EXPECT_EQ(std::to_string(p.startX) + "," + std::to_string(p.startY) + " " + std::to_string(p.endX) +
                      "," + std::to_string(p.endY),
                  c.ends)
            << c.answer;
        EXPECT_EQ(log.Contains("Script Error"), c.logged) << c.answer;
    }
}

TEST(PointerDrawing, ACustomShapeTakesTheScriptsCurvesAndKeepsThemWhenTheAnswerIsMalformed)
{
    CPointerMapFixture f;
    ASSERT_NE(
        f.Open("answer = 'wave'\n"
               "function onBuildCustomPointer(sx, sy, ex, ey, kind)\n"
               "  if answer == 'wave' then\n"
               "    return { { {sx, sy}, {sx + 10, sy - 10}, {ex - 10, ey + 10}, {ex, ey} } }, {5, 7}, true\n"
               "  end\n"
               "  if answer == 'missing' then return { { {0, 0}, {1}, {2, 2}, {3, 3} } } end\n"
               "  if answer == 'infinite' then return { { {0, 0}, {1, 1/0}, {2, 2}, {3, 3} } } end\n"
               "  if answer == 'text' then return { { {0, 0}, {1, 'a'}, {2, 2}, {3, 3} } } end\n"
               "  if answer == 'many' then\n"
               "    local t = {}\n"
               "    for i = 1, 257 do t[i] = { {0, 0}, {1, 1}, {2, 2}, {3, 3} } end\n"
               "    return t\n"
               "  end\n"
               "  if answer == 'error' then error('no shape') end\n"
               "end"),
        nullptr);
    f.SetZoom(1.0);
    CPointerInstance* wave = f.Add("", 1, 20, 30, 80, 30, PointerCustom);
    f.Draw();
    ASSERT_EQ(wave->GetCustomCurves().size(), 1u);
    // The second point's x is sx + 10, which is 30. The last point's y is ey, which is 30.
    EXPECT_EQ(wave->GetCustomCurves()[0].x[1], 30.0f);
    EXPECT_EQ(wave->GetCustomCurves()[0].y[3], 30.0f);
    EXPECT_EQ(wave->labelOffsetX, 5);
    EXPECT_EQ(wave->labelOffsetY, 7);
    EXPECT_EQ(wave->arrowHead, 1);
    // A finished build clears the rebuild flag, so the handler is not called again until it is
    // set.
    EXPECT_EQ(wave->rebuild, 0);
    // The polyline and the head at the end of the last curve, shadow first.
    auto runs = f.PointerRuns();
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_FALSE(runs[0].textured);
    EXPECT_TRUE(runs[1].textured);
    // The runs are shadow polyline, shadow head, polyline and head. The head sits on the last
    // curve's end at 80,30, in the same 76..84 box as the arrow head in the first test.
    EXPECT_TRUE(Near(runs[3].left, 76) && Near(runs[3].right, 84)) << runs[3].left;

    for (const char* answer : {"missing", "infinite", "text", "many", "error"})
    {
        f.control->PushMethodTable();
        lua_pushstring(f.state.L(), answer);
        lua_setfield(f.state.L(), -2, "answer");
        lua_pop(f.state.L(), 1);
        // Setting rebuild makes the next Draw ask the handler again.
        wave->rebuild = 1;
        dbtest::CLogLines log;
        f.Draw();
        // No answer that is refused, including 257 curves, a missing or infinite coordinate or a
        // text coordinate, replaces the wave's curves. Only the error is logged.
        ASSERT_EQ(wave->GetCustomCurves().size(), 1u) << answer;
        EXPECT_EQ(wave->GetCustomCurves()[0].x[1], 30.0f) << answer;
        EXPECT_EQ(wave->rebuild, 0) << answer << ": not asked again every frame";
        EXPECT_EQ(log.Contains("Script Error"), std::string(answer) == "error") << answer;
    }
}

TEST(PointerDrawing, TheSnapHandlerDeletingTheMapWhileAnEndIsDraggedLeavesNothingHeld)
{
    CPointerMapFixture f;
    ASSERT_NE(f.Open("function onPointerSnap(sx, sy, ex, ey)\n"
                     "  if ex > 70 then DB.findNode('map1').delete() end\n"
                     "  return sx, sy, ex, ey\n"
                     "end"),
              nullptr);
    f.SetZoom(1.0);
    f.Add("", 1, 20, 30, 60, 30, PointerArrow);
    // The point 40,31 lies on the arrow's line, which makes the arrow hovered before its end at
    // 60,30 is dragged.
    f.control->UpdateHoverPointer(40, 31);
    ASSERT_NE(f.control->HoveredPointer(), nullptr);
    EXPECT_EQ(f.control->OnPointerDrag(qv::kWmMouseMove, qv::kMkLButton, f.At(60, 30), f.At(65, 30)),
              kMouseHandled);
    EXPECT_EQ(f.control->OnPointerDrag(qv::kWmMouseMove, qv::kMkLButton, f.At(60, 30), f.At(75, 30)),
              kMouseHandled);
    // After the deletion the control holds neither a pointer container nor a hovered pointer. The
    // later button-up, hover, draw and menu must all work with nothing held.
    EXPECT_EQ(f.control->GetPointerContainer(), nullptr);
    EXPECT_EQ(f.control->HoveredPointer(), nullptr);
    EXPECT_EQ(f.control->OnPointerDrag(qv::kWmLButtonUp, 0, f.At(60, 30), f.At(80, 30)), kMouseHandled);
    f.control->UpdateHoverPointer(40, 30);
    EXPECT_EQ(f.control->HoveredPointer(), nullptr);
    f.Draw();
    EXPECT_EQ(f.control->BuildPointerMenu(false), nullptr);
    // The window closed by deleting its node is deleted here, while the fixture still exists.
    WindowStack().DeleteClosedWindows();
}

TEST(PointerDrawing, AHandlerDeletingTheMapWhileThePointersAreDrawnEndsTheFrameCleanly)
{
    // From the label, then from the custom shape, with the shortcuts shown (Ctrl held).
    qv::InputState().SetDown(qv::kVkControl, true);
    // Each handler gets a fresh fixture, window and map.
    for (const char* handler : {"onMeasurePointer", "onBuildCustomPointer"})
    {
        CPointerMapFixture f;
        auto pin = std::make_unique<CBitmap>();
        pin->Create(8, 8, false, false);
        // The "pin" icon is registered before Open, because the shortcut child names it.
        TheAssetManager().Icons().PutObject("pin", std::move(pin));
        ASSERT_NE(f.Open(std::string("function ") + handler + "() DB.findNode('map1').delete() end",
                         R"(<shortcut icon="pin" hotspot="4,4"/>)"),
                  nullptr);
        f.SetZoom(1.0);
        f.map->SetGrid(10, 0, 0);
        f.Add("", 1, 20, 30, 60, 30, PointerCustom);
        // Two custom pointers are added, so the handler deletes the map while one pointer is still
        // left to draw.
        f.Add("", 2, 40, 50, 60, 50, PointerCustom);
        f.Draw();
        EXPECT_EQ(f.control->GetImage(), nullptr) << handler;
        EXPECT_EQ(f.control->GetPointerContainer(), nullptr) << handler;
        // A second frame is drawn on a control that has no map left.
        f.Draw();
        WindowStack().DeleteClosedWindows();
    }
    // Control is released because the input state is shared beyond this test.
    qv::InputState().SetDown(qv::kVkControl, false);
}
