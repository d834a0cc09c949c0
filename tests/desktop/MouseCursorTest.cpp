// The mouse cursor: cursor shapes, the drag image at the pointer, the "Input" package, and
// drag data that a drop still uses.
#include "desktop/MouseCursor.h"
#include "render/Graphics.h"
#include "ruleset/TokenPrototype.h"
#include "tests/desktop/DesktopFixtures.h"
#include "tests/script/ScriptTestSupport.h"

#include <lua.hpp>

using namespace qv;

namespace
{
// Builds a drag token with only its type set. Each case fills in the rest, and the cursor takes
// ownership through SetDragData.
std::unique_ptr<CDragDropToken> Payload(const std::string& type)
{
    auto token = std::make_unique<CDragDropToken>();
    token->SetType(type);
    return token;
}
} // namespace

TEST_F(DesktopTest, TheDragImageIsCentredOnThePointer)
{
    // The icon is 20 by 10, so at a pointer of 100,100 it should span 90..110 across and 95..105
    // down. That is the fixed rectangle the icon case checks.
    PutIcon("sword", 20, 10);
    CTextState* font = PutFont("diemod");
    // Expected label widths are measured with the same font the cursor draws labels in, so the
    // test holds whatever metrics that font has.
    auto measure = [font](const std::string& text)
    {
        SIZE size;
        font->MeasureText(text.c_str(), static_cast<int>(text.size()), &size);
        return size;
    };
    struct Case
    {
        std::function<void(CDragDropToken&)> fill;
        std::string label; // "" for the icon; "empty" for no image
    };
    // Labels of up to ten characters stay whole. "twelve chars" is 12, so it is expected to be cut
    // to its first eight characters plus "...". Numbers print without trailing zeros: 2.5 as "2.5"
    // and 3 as "3". A "none" type gives no image at all.
    const Case cases[] = {
        {[](CDragDropToken& t) { t.SetIcon("sword"); }, ""},
        {[](CDragDropToken& t) { t.SetStringData("ninechars"); }, "ninechars"},
        {[](CDragDropToken& t) { t.SetStringData("exactly10!"); }, "exactly10!"},
        {[](CDragDropToken& t) { t.SetStringData("twelve chars"); }, "twelve c..."},
        {[](CDragDropToken& t) { t.SetNumberData(2.5f); }, "2.5"},
        {[](CDragDropToken& t) { t.SetNumberData(3); }, "3"},
        {[](CDragDropToken& t) { t.SetType("none"); }, "empty"},
    };
    CMouseCursor& cursor = MouseCursor();
    cursor.SetPointerPosition(100, 100);
    for (const Case& c : cases)
    {
        auto token = Payload("thing");
        c.fill(*token);
        cursor.SetDragData(std::move(token));
        // The rectangle is read only after a move, the point at which the cursor is expected to
        // place the image.
        cursor.OnMouseMove();
        const RECT r = cursor.DragImageRect();
        if (c.label == "empty")
            EXPECT_TRUE(r.IsEmpty());
        else if (c.label.empty())
            EXPECT_EQ(r, (RECT{90, 95, 110, 105}));
        else
        {
            SIZE size = measure(c.label);
            EXPECT_EQ(r.Width(), size.cx) << c.label;
            // The label is centred on the pointer with integer halving. A width of 21 gives left =
            // 100 - 10 = 90.
            EXPECT_EQ(r.left, 100 - size.cx / 2) << c.label;
            EXPECT_EQ(r.top, 100 - size.cy / 2) << c.label;
        }
        // Each case clears its payload so the next case starts with no drag data.
        cursor.ClearDragData();
    }
}

// Three changes report only two shapes. The number payload shows the dragging cursor. The clear
// and the "none" payload together yield a single arrow, so a "none" payload is expected to count
// as no drag.
TEST_F(DesktopTest, TheCursorShowsWhatThePointerDoes)
{
    std::vector<int> shown;
    MouseCursor().SetCursorHook([&](int id) { shown.push_back(id); });
    MouseCursor().SetDragData(Payload("number"));
    MouseCursor().ClearDragData();
    MouseCursor().SetDragData(Payload("none"));
    EXPECT_EQ(shown, (std::vector<int>{kCursorDragging, kCursorArrow}));
}

TEST_F(DesktopTest, TheInputPackageAnswersScripts)
{
    qvtest::ScriptFixtureState state;
    MouseCursor().RegisterPackage();
    qvtest::ScriptEnv env(state.L());
    struct Case
    {
        uint32_t down; // a virtual key held
        const char* script;
        const char* result;
    };
    // The held keys show how scripts number the buttons: 3 is the left button, 1 the right and 2
    // the middle. 1.9 is taken as 1, 4 reads false, and a string argument raises an error.
    const Case cases[] = {
        {kVkLButton, "r = tostring(Input.getMouseButtonState(3)) .. tostring(Input.getMouseButtonState(1))",
         "truefalse"},
        {kVkRButton, "r = tostring(Input.getMouseButtonState(1.9)) .. tostring(Input.getMouseButtonState(4))",
         "truefalse"},
        {kVkMButton, "r = tostring(Input.getMouseButtonState(2))", "true"},
        {kVkShift, "r = tostring(Input.isShiftPressed()) .. tostring(Input.isControlPressed())", "truefalse"},
        {kVkMenu, "r = tostring(Input.isAltPressed())", "true"},
        {0, "local x, y = Input.getMousePosition(); r = x .. ',' .. y", "-3,40"},
        {0, "r = pcall(Input.getMouseButtonState, 'x') and 'ran' or 'refused'", "refused"},
        {0, "r = tostring(Input.getDragData())", "nil"},
    };
    // The negative x is expected back unchanged. The "none" payload is what makes getDragData
    // return nil in the last case.
    MouseCursor().SetPointerPosition(-3, 40);
    MouseCursor().SetDragData(Payload("none"));
    for (const Case& c : cases)
    {
        // The key state is reset for every case, so only the one key of that case is held.
        InputState().Reset();
        if (c.down)
            InputState().SetDown(c.down, true);
        // Run returning 0 means the script ran without error. Only then is the global r compared.
        ASSERT_EQ(env.Run(c.script), 0) << c.script;
        EXPECT_EQ(env.Get("r"), c.result) << c.script;
    }
    // With a real payload, getDragData hands the script an object whose getType reports the
    // token's type.
    MouseCursor().SetDragData(Payload("number"));
    ASSERT_EQ(env.Run("r = Input.getDragData().getType()"), 0);
    EXPECT_EQ(env.Get("r"), "number");

    // The modifier events: pressed true on each press and repeat, false on the release.
    ASSERT_EQ(
        env.Run("seen = ''; function Input.onShift(pressed) seen = seen .. tostring(pressed) .. ' ' end"), 0);
    // Two presses in a row both report true, as a held modifier's repeat would. The release
    // reports false.
    MouseCursor().FireModifierEvent(kVkShift, true);
    MouseCursor().FireModifierEvent(kVkShift, true);
    MouseCursor().FireModifierEvent(kVkShift, false);
    // With no Input.onControl defined, the event is simply not delivered, and the log stays at the
    // three Shift entries.
    MouseCursor().FireModifierEvent(kVkControl, true); // no handler
    EXPECT_EQ(env.Get("seen"), "true true false ");
    // Resets the shared cursor so its package, payload and pointer do not carry into the next
    // test.
    MouseCursor().Reset();
}

TEST_F(DesktopTest, ADeletedTokenInstanceLeavesTheInputPackageAttached)
{
    qvtest::ScriptFixtureState state;
    MouseCursor().RegisterPackage();
    auto* instance = reinterpret_cast<CTokenInstance*>(0x1000); // only compared, never used
    auto token = Payload("token");
    token->SetTokenInstance(instance);
    MouseCursor().SetDragData(std::move(token));
    // The cursor matches the deleted instance against its payload's instance and drops the drag
    // data. It is expected to keep its script object registered, so Input still answers
    // afterwards.
    MouseCursor().OnTokenInstanceDeleted(instance);
    EXPECT_EQ(MouseCursor().GetDragData(), nullptr);
    EXPECT_TRUE(MouseCursor().HasScriptObject());
    qvtest::ScriptEnv env(state.L());
    ASSERT_EQ(env.Run("r = tostring(Input.isShiftPressed())"), 0);
    EXPECT_EQ(env.Get("r"), "false");
    MouseCursor().Reset();
}

// Shows that the pointer passed to a drop handler stays valid even when the handler clears the
// drag and sets new data. After the drop ends, even the "other" payload set inside the handler is
// gone.
TEST_F(DesktopTest, TheDropKeepsItsPayloadWhileAHandlerClearsIt)
{
    std::vector<std::string> log;
    CTestTarget source("source", RECT{0, 0, 100, 100}, &log);
    CTestTarget sink("sink", RECT{100, 0, 200, 100}, &log);
    source.pressResult = kMouseHandled;
    source.dragResult = kMouseHandled;
    std::string seenType;
    sink.onDrop = [&](CDragDropToken* data)
    {
        MouseCursor().ClearDragData(); // a handler that ends the drag itself
        MouseCursor().SetDragData(Payload("other"));
        seenType = data->GetType(); // still the dropped payload
        return kMouseHandled;
    };
    MouseTargets().AddMouseTarget(&source);
    MouseTargets().AddMouseTarget(&sink);
    // The press at 50,50 and the move of ten pixels to 60,50 start a drag on the source. The
    // payload is attached only once the drag is under way.
    Press(kWmLButtonDown, kVkLButton, 50, 50);
    Send(kWmMouseMove, 60, 50, kMkLButton);
    MouseCursor().SetDragData(Payload("number"));
    // This move brings the pointer over the sink, so the release at 150,50 is delivered there as a
    // drop.
    Send(kWmMouseMove, 150, 50, kMkLButton);
    Release(kWmLButtonUp, kVkLButton, 150, 50);
    EXPECT_EQ(seenType, "number");
    EXPECT_EQ(MouseCursor().GetDragData(), nullptr);
    EXPECT_FALSE(InputRouting().DragInProgress());
}

// Shows that cancelling a drag ends the capture and the payload at once. The button's later
// release then reaches nobody.
TEST_F(DesktopTest, EscapeCancelsADrag)
{
    std::vector<std::string> log;
    struct Releasing : CTestTarget
    {
        using CTestTarget::CTestTarget;
        void OnCaptureReleased() override { Note("released"); }
    } source("source", RECT{0, 0, 200, 100}, &log);
    source.pressResult = kMouseHandled;
    source.dragResult = kMouseHandled;
    MouseTargets().AddMouseTarget(&source);
    Press(kWmLButtonDown, kVkLButton, 50, 50);
    Send(kWmMouseMove, 60, 50, kMkLButton);
    MouseCursor().SetDragData(Payload("number"));
    // The cancel is issued from inside input routing, as a key handler would issue it. The capture
    // holder is told through OnCaptureReleased.
    RouteInputMessage([] { InputRouting().CancelDrag(); });
    EXPECT_EQ(log.back(), "source released");
    EXPECT_EQ(MouseCursor().GetDragData(), nullptr);
    log.clear();
    Release(kWmLButtonUp, kVkLButton, 150, 50);
    EXPECT_TRUE(log.empty()); // the release drops nothing
}

// A token dragged shows its picture under the pointer, see-through (not the "0" of a number
// drag): a token of the bag or the desktop at its own size, one off a map turned and scaled
// as the map shows it.
TEST_F(DesktopTest, ATokenDragShowsItsPictureUnderThePointer)
{
    // The font is registered so that a label could be drawn. The single-quad check then shows that
    // a token drag draws none.
    PutFont("draglabel");
    CTokenPrototype* orc = RegisterTokenPrototype(
        TheAssetManager().TokenPictures(),
        std::make_unique<CTokenPrototype>("tokens/orc.png", 0, std::string(), "tokens", std::string()));
    // The prototype's own picture is 20 by 10. The turned picture of 16 by 24 stands for the look
    // a map gives the token.
    CBitmap own;
    ASSERT_TRUE(own.Create(20, 10, false, false));
    ASSERT_TRUE(orc->CopyBitmapFrom(own));
    auto turned = std::make_shared<CBitmap>();
    ASSERT_TRUE(turned->Create(16, 24, false, false));
    auto* recorder = static_cast<qv::gfx::RecordingDevice*>(CDXCore::Instance().Device());
    struct Case
    {
        std::shared_ptr<const CBitmap> turned;
        float scale;
        const CBitmap* drawn;
        RECT rect;
    } cases[] = {
        {nullptr, 1.0f, orc->Bitmap(), RECT{90, 95, 110, 105}},
        {turned, 2.0f, turned.get(), RECT{84, 76, 116, 124}},
        {nullptr, 0.5f, orc->Bitmap(), RECT{95, 98, 105, 103}},
    };
    CMouseCursor& cursor = MouseCursor();
    cursor.SetPointerPosition(100, 100);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scale);
        auto token = Payload("token");
        token->SetTokenPrototype(std::string("tokens/orc.png"));
        // A look is set only when the token is turned or scaled. The first case therefore covers a
        // token with no look at all.
        if (c.turned || c.scale != 1.0f)
            token->SetTokenLook(c.turned, c.scale);
        cursor.SetDragData(std::move(token));
        cursor.OnMouseMove();
        EXPECT_EQ(cursor.DragImageRect(), c.rect);
        // Recorded calls are cleared so that Quads holds only what this one drag image drew.
        recorder->ClearCalls();
        CGraphics graphics(kWidth, kHeight);
        graphics.BeginDraw();
        cursor.DrawDragImage(graphics);
        graphics.EndDraw();
        const auto quads = recorder->Quads();
        ASSERT_EQ(quads.size(), 1u); // the picture, and no label
        // Tile 0 of the expected bitmap shows which picture was used: the prototype's own one, or
        // the turned one when a look supplies it.
        EXPECT_EQ(quads[0].texture, c.drawn->Tile(0));
        EXPECT_EQ(quads[0].colour, 0xAFFFFFFFu);
        EXPECT_FLOAT_EQ(quads[0].left, float(c.rect.left));
        EXPECT_FLOAT_EQ(quads[0].top, float(c.rect.top));
        EXPECT_FLOAT_EQ(quads[0].right, float(c.rect.right));
        EXPECT_FLOAT_EQ(quads[0].bottom, float(c.rect.bottom));
        cursor.ClearDragData();
    }
    // Empties the token picture registry so the orc prototype does not outlive this test.
    TheAssetManager().TokenPictures().Clear();
}
