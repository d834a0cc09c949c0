// The modifier box on the desktop: what it draws beside the dice tray (nothing while empty), and
// what the pointer does to it through the routing: the wheel and a middle drag adjust the total,
// a middle click and its menu clear it, a left drag hands the total out, a dropped number is an
// entry; and a drag from it that outlives the ruleset.
#include "chat/ModBoxDraw.h"
#include "chat/ModBoxTarget.h"
#include "chat/ModCollector.h"
#include "database/DataNode.h"
#include "desktop/CursorId.h"
#include "desktop/DragDropToken.h"
#include "desktop/InputRouting.h"
#include "desktop/MouseCursor.h"
#include "desktop/MouseTargetList.h"
#include "platform/input/InputState.h"
#include "platform/input/WindowMessages.h"
#include "render/Bitmap.h"
#include "tests/chat/ChatFixtures.h"

#include <tinyxml.h>

#include <algorithm>
#include <tuple>

using namespace qv;
using namespace chattest;

namespace
{
constexpr uint32_t kModifierColour = 0xFF7A1F1F, kLabelColour = 0xFFF8F0DC;
// The base (36 by 36) lies 100 from the left and 64 above the bottom of the 320 by 240 client
// (RecordingCoreTest's).
constexpr int kBaseX = 100, kBaseY = 240 - 64, kBaseSize = 36;

// Text drawn as one run of glyphs of one colour.
struct TextRun
{
    uint32_t colour;
    float left, top;
    std::vector<qv::gfx::Rect> glyphs;
};

// What a draw left on the device: pictures (drawn white) and runs of text. The sprite batch
// draws by texture, so neither keeps the order of the calls.
struct Drawn
{
    std::vector<std::tuple<float, float, float>> pictures; // left, top, width; sorted
    std::vector<TextRun> texts;
    bool Empty() const { return pictures.empty() && texts.empty(); }
    bool Holds(const TextRun& want) const
    {
        for (const TextRun& run : texts)
            if (run.colour == want.colour && run.left == want.left && run.top == want.top &&
                run.glyphs == want.glyphs)
                return true;
        return false;
    }
};

class ModBoxTest : public RecordingCoreTest
{
protected:
    void SetUp() override
    {
        RecordingCoreTest::SetUp();
        ResetInput();
        PutFixedFont("diemod", kModifierColour);
        PutFixedFont("draglabel", kLabelColour);
        for (auto [name, size] : {std::pair{"modifiers", kBaseSize}, {"badge", 20}, {"erase", 16}, {"menuhub", 16}})
        {
            auto bitmap = std::make_unique<CBitmap>();
            bitmap->Create(size, size, false, false);
            TheAssetManager().Icons().PutObject(name, std::move(bitmap));
        }
        LoadBox(4);
    }
    void TearDown() override
    {
        ResetInput();
        ModCollector().Reset();
        TheAssetManager().Clear();
        RecordingCoreTest::TearDown();
    }
    static void ResetInput()
    {
        MouseTargets().DeleteMenu();
        MouseTargets().ResetMouseTargets();
        InputState().Reset();
        InputRouting().Reset();
        InputRoutingHooks hooks;
        hooks.setTimer = [](unsigned, unsigned) {};
        hooks.killTimer = [](unsigned) {};
        InputRouting().SetHooks(hooks);
        MouseCursor().ClearDragData();
    }
    // The box as the ruleset's "modcollector" element sets it up.
    static void LoadBox(int limit)
    {
        TiXmlDocument document;
        const std::string xml = "<modcollector><base><name>modifiers</name><position>100,-64</position></base>"
                                "<counters><icon>badge</icon><offset>0,-24</offset><spacing>22</spacing><limit>" +
                                std::to_string(limit) +
                                "</limit></counters><modifier><font>diemod</font><offset>4</offset></modifier>"
                                "<label><font>draglabel</font><offset>24</offset></label></modcollector>";
        document.Parse(xml.c_str());
        CDataNode node(document.RootElement());
        node.BuildChildren();
        ModCollector().ReadDefinition(node);
        ModBoxTarget().Place();
    }

    // What drawing the box leaves on the device.
    Drawn Draw()
    {
        recorder->ClearCalls();
        CGraphics graphics(kWidth, kHeight);
        graphics.BeginDraw();
        DrawModifierBox(graphics, ModCollector(), kWidth, kHeight);
        graphics.EndDraw();
        Drawn drawn;
        float right = 0;
        for (const auto& quad : recorder->Quads())
        {
            if (quad.colour == 0xFFFFFFFFu)
            {
                drawn.pictures.emplace_back(quad.left, quad.top, quad.right - quad.left);
                continue;
            }
            // A glyph that does not follow the one before starts another text.
            TextRun* run = drawn.texts.empty() ? nullptr : &drawn.texts.back();
            if (!run || run->colour != quad.colour || run->top != quad.top || quad.left < right)
                run = &drawn.texts.emplace_back(TextRun{quad.colour, quad.left, quad.top, {}});
            run->glyphs.push_back(quad.source);
            right = quad.right;
        }
        std::sort(drawn.pictures.begin(), drawn.pictures.end());
        return drawn;
    }
    // The run a text makes in a font at a place.
    TextRun Text(const char* font, const std::string& text, float x, float y)
    {
        recorder->ClearCalls();
        CGraphics graphics(kWidth, kHeight);
        graphics.BeginDraw();
        TheAssetManager().Fonts().FindObject<CTextState>(font)->DrawText(graphics, int(x), int(y), text.c_str(),
                                                                          int(text.size()));
        graphics.EndDraw();
        TextRun run{0, x, y, {}};
        for (const auto& quad : recorder->Quads())
        {
            run.colour = quad.colour;
            run.glyphs.push_back(quad.source);
        }
        return run;
    }
    // A mouse message with the buttons the input state holds as its keys, as the platform sends it.
    static void Send(uint32_t message, int x, int y)
    {
        const uintptr_t keys = (InputState().IsDown(kVkLButton) ? uintptr_t(kMkLButton) : 0) |
                               (InputState().IsDown(kVkMButton) ? uintptr_t(kMkMButton) : 0);
        RouteInputMessage([&] { InputRouting().OnMouseMessage(message, keys, PackPoint(x, y)); });
    }
    static void Wheel(int notches, int x, int y)
    {
        const uintptr_t wParam = uintptr_t(uint16_t(int16_t(notches * 120))) << 16;
        RouteInputMessage([&] { InputRouting().OnMouseMessage(kWmMouseWheel, wParam, PackPoint(x, y)); });
    }
    static void Button(uint32_t message, uint32_t button, bool down, int x, int y)
    {
        InputState().SetDown(button, down);
        Send(message, x, y);
    }
    // A drag with a button from one point to another in a few steps.
    static void Drag(uint32_t down, uint32_t up, uint32_t button, int x0, int y0, int x1, int y1)
    {
        Button(down, button, true, x0, y0);
        for (int step = 1; step <= 4; ++step)
            Send(kWmMouseMove, x0 + (x1 - x0) * step / 4, y0 + (y1 - y0) * step / 4);
        Button(up, button, false, x1, y1);
    }
    static void AddTwo()
    {
        ModCollector().AddModifier(2, "Luck");
        ModCollector().AddModifier(-1, "Str");
    }
};

// Hands out a number when dragged, as a sheet's number field does.
class CNumberSource : public IMouseTarget
{
public:
    CNumberSource(int value, const char* label) : m_value(value), m_label(label) { rect = RECT{0, 0, 40, 40}; }
    MouseResult OnMouseButton(uint32_t, uint32_t, intptr_t) override { return kMouseHandled; }
    MouseResult OnDrag(uint32_t message, uint32_t, intptr_t, intptr_t) override
    {
        if (message == kWmMouseMove && !MouseCursor().GetDragData())
        {
            auto data = std::make_unique<CDragDropToken>();
            data->SetType("number");
            data->SetNumberData(float(m_value));
            data->SetDescription(m_label);
            MouseCursor().SetDragData(std::move(data));
        }
        return kMouseHandled;
    }

private:
    int m_value;
    const char* m_label;
};
} // namespace

TEST_F(ModBoxTest, TheBoxShowsEachEntryOnACounterAndTheAdjustedTotalOnItsBase)
{
    EXPECT_TRUE(Draw().Empty());
    AddTwo();
    Drawn drawn = Draw();
    // Counters stack upwards from 24 above the base, 22 apart; the values 4 in, the labels 24 in.
    using Picture = std::tuple<float, float, float>;
    EXPECT_EQ(drawn.pictures, (std::vector<Picture>{{kBaseX, kBaseY - 46, 20}, {kBaseX, kBaseY - 24, 20},
                                                    {kBaseX, kBaseY, kBaseSize}}));
    EXPECT_EQ(drawn.texts.size(), 5u);
    EXPECT_TRUE(drawn.Holds(Text("diemod", "+2", kBaseX + 4, kBaseY - 24)));
    EXPECT_TRUE(drawn.Holds(Text("draglabel", "Luck", kBaseX + 24, kBaseY - 24)));
    EXPECT_TRUE(drawn.Holds(Text("diemod", "-1", kBaseX + 4, kBaseY - 46)));
    EXPECT_TRUE(drawn.Holds(Text("draglabel", "Str", kBaseX + 24, kBaseY - 46)));
    // The total, centred on the base: two glyphs 8 wide and 10 high.
    const float totalX = kBaseX + (kBaseSize - 16) / 2, totalY = kBaseY + (kBaseSize - 10) / 2;
    EXPECT_TRUE(drawn.Holds(Text("diemod", "+1", totalX, totalY)));

    // The adjustment shows in the total; with no entries left, an adjustment alone still shows.
    ModCollector().SetAdjustment(-3);
    drawn = Draw();
    EXPECT_EQ(drawn.texts.size(), 5u);
    EXPECT_TRUE(drawn.Holds(Text("diemod", "-2", totalX, totalY)));
    ModCollector().Clear();
    EXPECT_TRUE(Draw().Empty());
    ModCollector().SetAdjustment(5);
    drawn = Draw();
    EXPECT_EQ(drawn.pictures, (std::vector<Picture>{{kBaseX, kBaseY, kBaseSize}}));
    ASSERT_EQ(drawn.texts.size(), 1u);
    EXPECT_TRUE(drawn.Holds(Text("diemod", "+5", totalX, totalY)));
    // Without a ruleset nothing is drawn.
    ModCollector().Reset();
    EXPECT_TRUE(Draw().Empty());
}

TEST_F(ModBoxTest, ThePointerAdjustsClearsDragsOutAndDropsInThroughTheRouting)
{
    const int x = kBaseX + 10, y = kBaseY + 10;
    struct Case
    {
        const char* what;
        std::function<void()> act;
        int adjustment;
        size_t entries;
    };
    const Case cases[] = {
        {"the wheel adds its notches", [&] { Wheel(2, x, y); }, 2, 2},
        {"the wheel down takes them off", [&] { Wheel(-1, x, y); }, -1, 2},
        {"the wheel beside the box does nothing", [&] { Wheel(2, x - 50, y); }, 0, 2},
        {"a middle drag up raises by one per 20 pixels",
         [&] {
             ModCollector().SetAdjustment(1);
             Drag(kWmMButtonDown, kWmMButtonUp, kVkMButton, x, y, x + 3, y - 65);
         },
         4, 2},
        {"a middle drag down lowers", [&] { Drag(kWmMButtonDown, kWmMButtonUp, kVkMButton, x, y, x, y + 40); }, -2, 2},
        {"a middle click clears",
         [&] {
             Button(kWmMButtonDown, kVkMButton, true, x, y);
             Button(kWmMButtonUp, kVkMButton, false, x, y);
         },
         0, 0},
        {"the menu's one entry clears",
         [&] {
             std::unique_ptr<CRadialMenu> menu = ModBoxTarget().BuildRadialMenu();
             ASSERT_NE(menu, nullptr);
             EXPECT_EQ(menu->Command(0), CModBoxTarget::kClearCommand);
             EXPECT_EQ(menu->Label(0), "Clear");
             EXPECT_EQ(menu->Icon(0), TheAssetManager().Icons().FindObject<CBitmap>("erase"));
             ModBoxTarget().OnMenuCommand(menu->Command(0));
         },
         0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ModCollector().Clear();
        AddTwo();
        c.act();
        EXPECT_EQ(ModCollector().GetAdjustment(), c.adjustment);
        EXPECT_EQ(ModCollector().GetEntries().size(), c.entries);
        EXPECT_EQ(MouseCursor().GetDragData(), nullptr);
        EXPECT_EQ(MouseTargets().Capture(), nullptr);
    }

    // The pointer over the base shows it can be grabbed; beside it, as before.
    ModCollector().Clear();
    AddTwo();
    Send(kWmMouseMove, x, y);
    EXPECT_EQ(MouseCursor().CurrentCursor(), kCursorGrab);
    Send(kWmMouseMove, x - 50, y);
    EXPECT_EQ(MouseCursor().CurrentCursor(), kCursorArrow);

    // A left drag hands out the adjusted total with the entries as its description.
    ModCollector().SetAdjustment(2);
    Button(kWmLButtonDown, kVkLButton, true, x, y);
    for (int step = 1; step <= 4; ++step)
        Send(kWmMouseMove, x + 10 * step, y - 20 * step);
    CDragDropToken* out = MouseCursor().GetDragData();
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->SelectType("number"));
    EXPECT_EQ(out->GetNumberData(true), 3.0f);
    EXPECT_EQ(out->GetDescription(), "Luck +2, Str -1");
    Button(kWmLButtonUp, kVkLButton, false, x + 40, y - 80);
    EXPECT_EQ(MouseCursor().GetDragData(), nullptr);
    EXPECT_EQ(ModCollector().GetAdjustedTotal(), 3); // handing out leaves the box as it was

    // Numbers dragged onto the box become entries, up to its limit of 4.
    CNumberSource source(3, "Brawn");
    MouseTargets().AddMouseTarget(&source);
    for (int i = 0; i < 3; ++i)
        Drag(kWmLButtonDown, kWmLButtonUp, kVkLButton, 20, 20, x, y);
    MouseTargets().RemoveMouseTarget(&source);
    ASSERT_EQ(ModCollector().GetEntries().size(), 4u);
    EXPECT_EQ(ModCollector().GetEntries()[2].label, "Brawn");
    EXPECT_EQ(ModCollector().GetEntries()[3].value, 3);
    EXPECT_EQ(ModCollector().GetTotal(), 2 - 1 + 3 + 3);
}

// The ruleset goes while the box's total is on the pointer: the drag ends without the box,
// which comes back empty with the next ruleset and hands out again.
TEST_F(ModBoxTest, ADragFromTheBoxOutlivesTheRulesetUnloadedUnderIt)
{
    const int x = kBaseX + 10, y = kBaseY + 10;
    AddTwo();
    Button(kWmLButtonDown, kVkLButton, true, x, y);
    Send(kWmMouseMove, x + 30, y - 30);
    ASSERT_NE(MouseCursor().GetDragData(), nullptr);
    ASSERT_EQ(MouseTargets().Capture(), &ModBoxTarget());

    RouteInputMessage([] {
        ModCollector().Reset();
        MouseTargets().ResetMouseTargets();
    });
    Send(kWmMouseMove, x + 60, y - 60);
    Send(kWmMouseMove, x, y);
    Button(kWmLButtonUp, kVkLButton, false, x, y);
    EXPECT_EQ(MouseCursor().GetDragData(), nullptr);
    EXPECT_TRUE(ModCollector().IsEmpty());
    EXPECT_TRUE(Draw().Empty());

    LoadBox(4);
    ModCollector().AddModifier(5, "Again");
    Button(kWmLButtonDown, kVkLButton, true, x, y);
    Send(kWmMouseMove, x + 30, y - 30);
    ASSERT_NE(MouseCursor().GetDragData(), nullptr);
    EXPECT_EQ(MouseCursor().GetDragData()->GetNumberData(true), 5.0f);
    EXPECT_EQ(MouseCursor().GetDragData()->GetDescription(), "Again");
    Button(kWmLButtonUp, kVkLButton, false, x + 30, y - 30);
}
