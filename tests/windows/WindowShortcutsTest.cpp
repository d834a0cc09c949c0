// Keypad shortcuts over real windows: storing the top window blinks it out of the drawing until
// timer 3, a recalled window comes back to the front, timer 3 leaves alone what was closed, and
// a shortcut dropped on the empty desktop brings up its window there.
#include "desktop/DragDropToken.h"
#include "desktop/ShortcutManager.h"
#include "platform/input/WindowMessages.h"
#include "render/BitmapFrame.h"
#include "render/DXCore.h"
#include "render/RenderFrame.h"
#include "ruleset/AssetManager.h"
#include "tests/render/RenderFixtures.h"
#include "tests/windows/WindowStackFixtures.h"
#include "windows/DesktopDrop.h"
#include "windows/WindowShortcuts.h"

using namespace qvtest;

namespace
{
// Three classes: "note" at 10,10 and "other" at 150,10, each 100 by 80, and "framed", 60 by 60 at
// 200,100, drawn with the "plain" frame so that it produces quads.
const char* const kClasses = R"(
    <windowclass name="note"><placement><size width="100" height="80"/><position x="10" y="10"/></placement>
      <sheetdata/></windowclass>
    <windowclass name="framed"><frame>plain</frame>
      <placement><size width="60" height="60"/><position x="200" y="100"/></placement><sheetdata/></windowclass>
    <windowclass name="other"><placement><size width="100" height="80"/><position x="150" y="10"/></placement>
      <sheetdata/></windowclass>)";

class WindowShortcuts : public RecordingCoreTest
{
protected:
    // The shortcut slots are held by ShortcutManager() and not by the test, so they are reset at
    // setup and again at teardown, and one test's stored slots do not reach the next.
    void SetUp() override
    {
        RecordingCoreTest::SetUp();
        ShortcutManager().Reset();
        f.AddClasses(kClasses);
    }
    void TearDown() override
    {
        ShortcutManager().Reset();
        RecordingCoreTest::TearDown();
    }
    // The area the next frame redraws.
    static RECT Dirty() { return CDXCore::Instance().TakeDirtyRect(); }
    // True when the rect has no width or no height, so there is nothing to redraw.
    static bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

    // Quads drawn inside the rectangle in the last frame.
    size_t QuadsInside(const RECT& r) const
    {
        // A quad counts only if it lies wholly inside r; a quad that crosses any edge is left out.
        size_t count = 0;
        for (const auto& quad : recorder->Quads())
            if (quad.left >= float(r.left) && quad.right <= float(r.right) && quad.top >= float(r.top) &&
                quad.bottom <= float(r.bottom))
                ++count;
        return count;
    }

    // Holds the window classes and the clean stack for each test; its destructor closes every
    // window and clears the registry.
    CWindowStackFixture f;
    // The delays, in milliseconds, that windows asks for through its callback, in the order asked.
    std::vector<unsigned> timers;
    // Declared after timers, so timers is built before this callback exists and is destroyed after
    // it.
    CWindowShortcuts windows{[this](unsigned ms) { timers.push_back(ms); }};
};
} // namespace

TEST_F(WindowShortcuts, StoredWindowBlinksAndIsRecalledToTheFront)
{
    CWindowInstance* note = WindowStack().OpenWindow("note", "notes.one", nullptr, false);
    ASSERT_NE(note, nullptr);
    // Throws away the damage from opening the note, so the next Dirty holds only what Store did.
    Dirty();
    // Store takes the top window, the note, into slot 4.
    ShortcutManager().Store(4, windows);
    EXPECT_EQ(ShortcutManager().GetSlot(4).className, "note");
    EXPECT_EQ(ShortcutManager().GetSlot(4).recordPath, note->NodePath());
    EXPECT_FALSE(note->NodePath().empty());
    // Exactly one timer of 100 ms is asked for: the blink that OnBlinkTimer later ends.
    EXPECT_EQ(timers, std::vector<unsigned>{100});
    const RECT blinked = Dirty();
    EXPECT_TRUE(blinked.left <= note->rect.left && blinked.right >= note->rect.right) << "the window is redrawn without it";
    EXPECT_TRUE(IsShortcutBlinking(note));

    // Stands in for the 100 ms timer firing.
    ShortcutManager().OnBlinkTimer(windows);
    EXPECT_FALSE(IsShortcutBlinking(note));
    EXPECT_FALSE(Empty(Dirty())) << "timer 3 draws the window again";

    CWindowInstance* other = WindowStack().OpenWindow("other", "", nullptr, false);
    ASSERT_NE(other, nullptr);
    // Minimising the note leaves "other" on top, so Recall must both restore the note and raise
    // it.
    note->ToggleMinimize(nullptr);
    ASSERT_EQ(WindowStack().GetTopWindow(), other);
    ShortcutManager().Recall(4, windows);
    EXPECT_FALSE(note->minimized);
    EXPECT_EQ(WindowStack().GetTopWindow(), note);
}

TEST_F(WindowShortcuts, WindowClosedBeforeTimerThreeIsNotTouched)
{
    // Stored, then closed and its record deleted within the 100 ms; a record-less window of the
    // same class is another window and stays as it is.
    CWindowInstance* note = WindowStack().OpenWindow("note", "notes.gone", nullptr, false);
    ASSERT_NE(note, nullptr);
    // Slot 1 holds the class "note" and the path "notes.gone"; the window and its record are both
    // gone before the timer fires.
    ShortcutManager().Store(1, windows);
    note->Close(false, true, true);
    WindowStack().DeleteClosedWindows();
    // Deletes every top-level record, "notes" among them, by walking a copied list of the nodes.
    for (CDataBaseNode* child : CWindowStackFixture::TopLevelNodes())
        child->Delete();
    // Same class but no record: this window must not be taken for the stored one.
    CWindowInstance* stranger = WindowStack().OpenWindow("note", "", nullptr, false);
    ASSERT_NE(stranger, nullptr);
    // Throws away the damage from opening the stranger, so only damage made by the timer would
    // show.
    Dirty();

    ShortcutManager().OnBlinkTimer(windows);
    EXPECT_TRUE(Empty(Dirty())) << "timer 3 repainted a window it did not store";
    CWindowInstance* other = WindowStack().OpenWindow("other", "", nullptr, false);
    ASSERT_NE(other, nullptr);
    // Recalling a slot whose window is gone raises nothing, so "other", opened last, stays on top.
    ShortcutManager().Recall(1, windows);
    EXPECT_EQ(WindowStack().GetTopWindow(), other);
}

TEST_F(WindowShortcuts, StoredWindowIsLeftOutOfTheDrawingUntilTimerThree)
{
    // A 30 by 30 bitmap frame whose middle piece covers the whole bitmap, put in the registry as
    // "plain" for the framed class to draw.
    auto frame = std::make_unique<CBitmapFrame>();
    auto bitmap = std::make_unique<CBitmap>();
    bitmap->Create(30, 30, false, false);
    frame->SetBitmap(std::move(bitmap));
    frame->SetPiece(CBitmapFrame::Middle, RECT{0, 0, 30, 30});
    TheAssetManager().Frames().PutObject("plain", std::move(frame));
    // The windows layer draws the stack in every frame, so quads inside the framed window's rect
    // come from that window.
    CFrameLayers::Instance().Set(FrameLayer::Windows, [](CGraphics& g) { WindowStack().Draw(g); });
    CWindowInstance* framed = WindowStack().OpenWindow("framed", "", nullptr, false);
    ASSERT_NE(framed, nullptr);
    const RECT area = framed->rect;

    // Invalidates the whole target so the first frame draws everything.
    CDXCore::Instance().Invalidate(nullptr);
    // Clears earlier calls, so QuadsInside counts only the quads of this frame.
    recorder->ClearCalls();
    ASSERT_EQ(RenderFrame(), 1);
    ASSERT_GT(QuadsInside(area), 0u);

    // Stores the top window, the framed one, in slot 0.
    ShortcutManager().Store(0, windows);
    recorder->ClearCalls();
    ASSERT_EQ(RenderFrame(), 1);
    EXPECT_EQ(QuadsInside(area), 0u) << "the stored window blinks out";

    ShortcutManager().OnBlinkTimer(windows);
    recorder->ClearCalls();
    ASSERT_EQ(RenderFrame(), 1);
    EXPECT_GT(QuadsInside(area), 0u) << "timer 3 brings it back";
}

TEST_F(WindowShortcuts, AShortcutDroppedOnTheDesktopBringsUpItsWindowThere)
{
    f.AddClasses(R"(<windowclass name="small"><minimize/>
        <placement><size width="40" height="20"/><position x="0" y="0"/></placement><sheetdata/></windowclass>)");
    // Builds a "shortcut" token for a class and a path; each call site uses get() within one
    // statement, so the token lives until the drop returns.
    auto shortcut = [](const char* className, const char* path)
    {
        auto data = std::make_unique<CDragDropToken>();
        data->SetType("shortcut");
        data->SetShortcutData(className, path);
        return data;
    };
    // Integer centre of a window's rect; for example, a 100 by 80 note centred on 200,150 spans
    // 150,110 to 250,190.
    auto centre = [](const CWindowInstance& w)
    { return POINT{(w.rect.left + w.rect.right) / 2, (w.rect.top + w.rect.bottom) / 2}; };

    // Not open: opened with its centre on the point.
    DropOnDesktop(qv::PackPoint(200, 150), shortcut("note", "notes.dropped").get());
    CWindowInstance* note = WindowStack().GetTopWindow();
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->NodePath(), "notes.dropped");
    EXPECT_EQ(centre(*note).x, 200);
    EXPECT_EQ(centre(*note).y, 150);

    // Open under another window: to the front; a class without minimising stays where it is.
    ASSERT_NE(WindowStack().OpenWindow("other", "", nullptr, false), nullptr);
    // The note already shows this record, so the drop raises it and opens no second window; "note"
    // has no minimize element, so its centre stays at x 200.
    DropOnDesktop(qv::PackPoint(30, 30), shortcut("note", "notes.dropped").get());
    EXPECT_EQ(WindowStack().GetTopWindow(), note);
    EXPECT_EQ(centre(*note).x, 200);

    // A minimisable class: its minimised state toggles and it moves to the point.
    CWindowInstance* small = WindowStack().OpenWindow("small", "", nullptr, false);
    ASSERT_NE(small, nullptr);
    DropOnDesktop(qv::PackPoint(100, 100), shortcut("small", "").get());
    EXPECT_TRUE(small->minimized);
    DropOnDesktop(qv::PackPoint(100, 100), shortcut("small", "").get());
    EXPECT_FALSE(small->minimized);
    EXPECT_EQ(centre(*small).x, 100);
    EXPECT_EQ(centre(*small).y, 100);

    // A class that does not exist opens nothing.
    const size_t open = WindowStack().Windows().size();
    DropOnDesktop(qv::PackPoint(10, 10), shortcut("missing", "").get());
    EXPECT_EQ(WindowStack().Windows().size(), open);
}
