// The map's token layer in a real window on the host: what is drawn for a token and in which
// order, the underlays on the grid, the token under the mouse, drops snapped by the ruleset's
// handler (and what happens when the handler fails or answers nonsense), the path's label,
// getTokens and addToken, and scripts that delete the token or close the window meanwhile.
#include "desktop/DragDropToken.h"
#include "desktop/MouseCursor.h"
#include "net/IdentityManager.h"
#include "platform/input/WindowMessages.h"
#include "table/TokenContainer.h"
#include "tests/database/DataBaseTestSupport.h"
#include "tests/table/ImageControlFixture.h"

#include <algorithm>
#include <cmath>

using namespace qvtest;

namespace
{
struct Box
{
    int left, top, right, bottom;
    bool operator==(const Box&) const = default;
};

// The same rectangle give or take the pixel a filled shape's edge may be drawn on.
bool Near(const Box& a, const Box& b)
{
    return std::abs(a.left - b.left) <= 1 && std::abs(a.top - b.top) <= 1 && std::abs(a.right - b.right) <= 1 &&
           std::abs(a.bottom - b.bottom) <= 1;
}

std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << "(" << b.left << "," << b.top << "," << b.right << "," << b.bottom << ")";
}

struct CTokenLayerFixture : CImageControlFixture
{
    CTokenLayerFixture()
    {
        control = Open(R"(<drawing defaultsize="600,400"/>)", 300, 200);
        orc = AddPrototype("tokens/shared/orc.png", 10, 8);
        if (control)
        {
            image = control->GetImage();
            image->SetZoom(100, 1.0f);
            image->SetViewpoint(0, 0);
        }
    }
    ~CTokenLayerFixture() { MouseCursor().ClearDragData(); }
    // A screen point over a picture point.
    intptr_t Screen(int x, int y) const
    {
        const POINT o = control->PictureOrigin();
        const double z = control->GetScale();
        return PackedPoint(o.x + static_cast<int>(x * z), o.y + static_cast<int>(y * z));
    }
    // The token the control finds under a picture point (nullptr: the control itself).
    CTokenInstance* At(int x, int y)
    {
        const POINT o = control->PictureOrigin();
        const POINT window = control->Window()->Position();
        const double z = control->GetScale();
        IMouseTarget* hit = control->HitTest(o.x + static_cast<int>(x * z) - window.x,
                                             o.y + static_cast<int>(y * z) - window.y);
        return dynamic_cast<CTokenInstance*>(hit);
    }
    // The token quads of one frame, relative to the picture's corner.
    struct Quad
    {
        Box box;
        uint32_t colour;
        bool operator==(const Quad&) const = default;
    };
    std::vector<Quad> TokenQuads(const CBitmap* picture)
    {
        DrawFrame(*control);
        const POINT o = control->PictureOrigin();
        std::vector<Quad> quads;
        for (const auto& q : recorder->Quads())
            if (qvtest::DrawnFrom(q, *picture))
                quads.push_back({{int(q.left) - o.x, int(q.top) - o.y, int(q.right) - o.x, int(q.bottom) - o.y},
                                 q.colour});
        return quads;
    }
    // The filled rectangles (and lines) of one frame, relative to the picture's corner.
    std::vector<Box> ColourBoxes()
    {
        DrawFrame(*control);
        const POINT o = control->PictureOrigin();
        std::vector<Box> boxes;
        for (const auto& draw : recorder->ColourDraws())
        {
            if (draw.empty())
                continue;
            float l = draw[0].x, t = draw[0].y, r = l, b = t;
            for (const auto& v : draw)
            {
                l = std::min(l, v.x), t = std::min(t, v.y);
                r = std::max(r, v.x), b = std::max(b, v.y);
            }
            boxes.push_back({int(std::lround(l)) - o.x, int(std::lround(t)) - o.y, int(std::lround(r)) - o.x,
                             int(std::lround(b)) - o.y});
        }
        return boxes;
    }
    std::unique_ptr<CDragDropToken> TokenDrag(CTokenPrototype* prototype)
    {
        auto data = std::make_unique<CDragDropToken>();
        data->SetType("token");
        if (prototype)
            data->SetTokenPrototype(prototype->Name());
        return data;
    }

    CImageControl* control = nullptr;
    CImageValue* image = nullptr;
    CTokenPrototype* orc = nullptr;
};
} // namespace

TEST(TokenLayer, AGhostShowsTheSnappedPlaceAndADraggedTokenStaysFaintAtItsStart)
{
    CTokenLayerFixture f;
    ASSERT_TRUE(f.control && f.orc);
    const CBitmap* picture = f.orc->GetBitmap();
    struct Case
    {
        const char* what;
        std::function<void(CTokenInstance&)> set;
        std::vector<CTokenLayerFixture::Quad> expected;
    } cases[] = {
        {"standing", [](CTokenInstance&) {},
         {{{76, 88, 86, 96}, 0x7F000000}, {{75, 86, 85, 94}, 0xFFFFFFFF}}},
        // The ghost first, under everything, at the snapped place.
        {"snapped", [](CTokenInstance& t) { t.SetSnapped(TokenPoint{100, 120}); },
         {{{95, 116, 105, 124}, 0x7F7F7F7F}, {{76, 88, 86, 96}, 0x7F000000}, {{75, 86, 85, 94}, 0xFFFFFFFF}}},
        // Snapped onto its own place: no ghost.
        {"snapped in place", [](CTokenInstance& t) { t.SetSnapped(TokenPoint{80, 90}); },
         {{{76, 88, 86, 96}, 0x7F000000}, {{75, 86, 85, 94}, 0xFFFFFFFF}}},
    };
    for (const Case& c : cases)
    {
        f.image->DeleteAllTokens(true);
        CTokenInstance* token = f.image->AddToken(f.orc, 80, 90, -1, true);
        ASSERT_NE(token, nullptr);
        c.set(*token);
        EXPECT_EQ(f.TokenQuads(picture), c.expected) << c.what;
    }

    // A real drag on the host: the token is drawn faint at where the drag began, without its
    // shadow, while the ruleset's snapped place shows as the ghost.
    f.image->DeleteAllTokens(true);
    CTokenInstance* token = f.image->AddToken(f.orc, 80, 90, -1, true);
    ASSERT_EQ(f.Run("function image.onTokenSnap(t, x, y) return 150, 100 end"), 0) << f.error;
    ASSERT_EQ(f.At(80, 90), token);
    EXPECT_EQ(token->OnDrag(qv::kWmMouseMove, qv::kMkLButton, f.Screen(80, 90), f.Screen(140, 95)), kMouseHandled);
    ASSERT_NE(MouseCursor().GetDragData(), nullptr);
    EXPECT_EQ(MouseCursor().GetDragData()->GetTokenInstance(), token);
    EXPECT_EQ(f.TokenQuads(picture), (std::vector<CTokenLayerFixture::Quad>{{{145, 96, 155, 104}, 0x7F7F7F7F},
                                                                             {{75, 86, 85, 94}, 0x2FFFFFFF}}));
    // Released inside the control: the token stands at the snapped place.
    token->OnDrag(qv::kWmLButtonUp, 0, f.Screen(80, 90), f.Screen(140, 95));
    EXPECT_EQ(token->GetPosition(), (TokenPoint{150, 100}));
    EXPECT_FALSE(token->IsDragging());
    EXPECT_FALSE(token->IsSnapped());
}

TEST(TokenLayer, AProposedPathIsDrawnFromTheTokenWithASquareAtItsEndWhileHovered)
{
    CTokenLayerFixture f;
    ASSERT_TRUE(f.control && f.orc);
    CTokenInstance* token = f.image->AddToken(f.orc, 40, 40, -1, true);
    ASSERT_TRUE(token->AppendPendingStep(50, 0));
    ASSERT_TRUE(token->AppendPendingStep(0, 30));
    std::vector<Box> boxes = f.ColourBoxes();
    // Each step twice: the dark line one pixel right and down, then the white one.
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_PRED2(Near, (Box{boxes[0].left, 0, boxes[0].right, 0}), (Box{41, 0, 91, 0}));
    EXPECT_PRED2(Near, (Box{0, boxes[3].top, 0, boxes[3].bottom}), (Box{0, 40, 0, 70}));
    token->hovered = 1;
    boxes = f.ColourBoxes();
    ASSERT_EQ(boxes.size(), 6u);
    // +-4 and +-3 about one pixel right of and below the end (90, 70).
    EXPECT_PRED2(Near, boxes[4], (Box{87, 67, 95, 75}));
    EXPECT_PRED2(Near, boxes[5], (Box{88, 68, 94, 74}));
}

TEST(TokenLayer, UnderlaysCoverTheCellsAroundTheTokenAsTheirFlagsAllow)
{
    CTokenLayerFixture f;
    ASSERT_TRUE(f.control && f.orc);
    f.image->SetGrid(50, 0, 0);
    CTokenInstance* token = f.image->AddToken(f.orc, 125, 125, -1, true);
    struct Case
    {
        int flags;
        bool hovered, host;
        size_t fills;
    } cases[] = {
        {0, false, true, 9}, {1, false, true, 0}, {1, true, true, 9}, {2, false, true, 9}, {2, false, false, 0},
    };
    for (const Case& c : cases)
    {
        token->SetUnderlays({TokenUnderlay{2, 0x80FF0000u, c.flags}}, true);
        token->hovered = c.hovered;
        ProgramMode = c.host ? ModeHost : ModeClient;
        std::vector<Box> boxes = f.ColourBoxes();
        ProgramMode = ModeHost;
        EXPECT_EQ(boxes.size(), c.fills) << c.flags << " " << c.hovered << " " << c.host;
        if (c.fills == 9)
        {
            // Cells from 50 to 200 on both axes; each one pixel in from its grid line.
            EXPECT_PRED2(Near, boxes.front(), (Box{51, 51, 101, 101}));
            EXPECT_PRED2(Near, boxes.back(), (Box{151, 151, 201, 201}));
        }
    }
    token->hovered = 0;

    // A grid of one pixel at a tenth of the size: the covered cells are one rectangle, not a
    // million fills.
    f.image->SetGrid(1, 0, 0);
    f.image->SetZoom(10, 0.1f);
    token->SetUnderlays({TokenUnderlay{2000, 0x80FF0000u, 0}}, true);
    std::vector<Box> boxes = f.ColourBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    // Clipped to the control.
    const POINT o = f.control->PictureOrigin();
    const RECT area = f.control->LayerScreenRect();
    EXPECT_GE(boxes[0].left + o.x, area.left);
    EXPECT_LE(boxes[0].right + o.x, area.right);
}

TEST(TokenLayer, TheMouseFindsTheTokenDrawnOnTopAndTheEndOfAProposedPath)
{
    CTokenLayerFixture f;
    ASSERT_TRUE(f.control && f.orc);
    CTokenInstance* under = f.image->AddToken(f.orc, 50, 50, -1, true);
    CTokenInstance* over = f.image->AddToken(f.orc, 54, 50, -1, true);
    CTokenInstance* hidden = f.image->AddToken(f.orc, 150, 50, -1, true);
    hidden->SetVisibility(false, true, true);
    over->AppendPendingStep(60, 60);
    struct Case
    {
        int x, y;
        CTokenInstance* expected;
        bool endHandle;
        bool host;
    } cases[] = {
        {52, 50, over, false, true}, // both cover it: the later in the list, drawn on top
        {47, 50, under, false, true},     {58, 50, over, false, true},
        {114, 110, over, true, true}, // the end of the path (54 + 60, 50 + 60)
        {118, 114, over, true, true}, // within the margin of 5
        {121, 110, nullptr, false, true}, {150, 50, hidden, false, true}, // the host finds a hidden token
        {150, 50, nullptr, false, false},
    };
    for (const Case& c : cases)
    {
        ProgramMode = c.host ? ModeHost : ModeClient;
        CTokenInstance* hit = f.At(c.x, c.y);
        ProgramMode = ModeHost;
        EXPECT_EQ(hit, c.expected) << c.x << "," << c.y;
        if (hit)
        {
            EXPECT_EQ(hit->EndHandleGrabbed(), c.endHandle) << c.x << "," << c.y;
            EXPECT_EQ(hit->parent, static_cast<IMouseTarget*>(f.control));
            EXPECT_EQ(hit->GetLayer(), static_cast<CTokenInterface*>(f.control));
        }
    }
}

TEST(TokenLayer, ADroppedTokenStandsWhereTheSnapHandlerSaysOrAtTheDropPoint)
{
    CTokenLayerFixture f;
    ASSERT_TRUE(f.control && f.orc);
    dbtest::CLogLines log;
    struct Case
    {
        const char* handler;
        TokenPoint expected;
        const char* logged;
    } cases[] = {
        {"nil", {70, 40}, nullptr},
        {"function(t, x, y) return x + 7, y - 3 end", {77, 37}, nullptr},
        {"function(t, x, y) return 0/0, y end", {70, 40}, nullptr},
        {"function(t, x, y) return 1e300, 5 end", {70, 40}, nullptr},
        {"function(t, x, y) return 'a', 'b' end", {70, 40}, nullptr},
        {"function(t, x, y) error('no grid here') end", {70, 40}, "no grid here"},
    };
    f.image->SetZoom(200, 2.0f);
    for (const Case& c : cases)
    {
        log.lines.clear();
        f.image->DeleteAllTokens(true);
        if (std::string(c.handler) != "nil") // a later handler replaces the one before
            ASSERT_EQ(f.Run(std::string("image.onTokenSnap = ") + c.handler), 0) << f.error;
        auto drag = f.TokenDrag(f.orc);
        EXPECT_EQ(f.control->CTokenInterface::OnDrop(qv::kWmLButtonUp, 0, f.Screen(70, 40), drag.get()),
                  kMouseHandled);
        ASSERT_EQ(f.image->Tokens().size(), 1u) << c.handler;
        const CTokenInstance* made = f.image->Tokens().front().get();
        EXPECT_EQ(made->GetPosition(), c.expected) << c.handler;
        EXPECT_EQ(drag->GetTokenInstance(), made);
        if (c.logged)
            EXPECT_TRUE(log.Contains(std::string("Script")) && log.Contains(c.logged)) << c.handler;
    }

    // What is not a new token is taken without effect, or not taken.
    f.image->DeleteAllTokens(true);
    auto other = std::make_unique<CDragDropToken>();
    other->SetType("string");
    EXPECT_EQ(f.control->CTokenInterface::OnDrop(qv::kWmLButtonUp, 0, f.Screen(10, 10), other.get()),
              kMouseNotHandled);
    auto empty = f.TokenDrag(nullptr);
    EXPECT_EQ(f.control->CTokenInterface::OnDrop(qv::kWmLButtonUp, 0, f.Screen(10, 10), empty.get()),
              kMouseHandled);
    EXPECT_TRUE(f.image->Tokens().empty());
    // A player's drop on a window that is not sharable makes nothing, nor does one on locked tokens.
    ProgramMode = ModeClient;
    auto drag = f.TokenDrag(f.orc);
    EXPECT_EQ(f.control->CreateToken(f.orc, 5, 5, false), nullptr);
    f.image->SetTokenLock(true);
    EXPECT_EQ(f.control->CTokenInterface::OnDrop(qv::kWmLButtonUp, 0, f.Screen(10, 10), drag.get()), kMouseHandled);
    ProgramMode = ModeHost;
    EXPECT_TRUE(f.image->Tokens().empty());
}

TEST(TokenLayer, ThePathLabelIsTheHandlersTextOrNumberAndNothingElse)
{
    CTokenLayerFixture f;
    ASSERT_TRUE(f.control && f.orc);
    CTokenInstance* token = f.image->AddToken(f.orc, 40, 40, -1, true);
    token->AppendPendingStep(30, 0);
    token->AppendPendingStep(0, -40);
    dbtest::CLogLines log;
    struct Case
    {
        const char* handler;
        std::optional<std::string> label;
    } cases[] = {
        {"nil", std::nullopt},
        {"function(t, steps) return #steps .. ':' .. steps[1].x .. ',' .. steps[2].y end", "2:30,-40"},
        {"function(t, steps) return 35 end", "35"},
        {"function(t, steps) return {} end", std::nullopt},
        {"function(t, steps) error('bad') end", std::nullopt},
    };
    for (const Case& c : cases)
    {
        if (std::string(c.handler) != "nil")
            ASSERT_EQ(f.Run(std::string("image.onMeasureVector = ") + c.handler), 0) << f.error;
        EXPECT_EQ(f.control->MeasureVector(token), c.label) << c.handler;
    }
    EXPECT_TRUE(log.Contains("bad"));
}

TEST(TokenLayer, GetTokensAndAddTokenWithTheirErrors)
{
    CTokenLayerFixture f;
    ASSERT_TRUE(f.control && f.orc);
    ASSERT_EQ(f.Run(R"(t = image.addToken("tokens/shared/orc.png", 12.7, 30)
                       n = #image.getTokens(); x, y = t.getPosition()
                       unknown = select('#', image.addToken("tokens/shared/none.png", 1, 2)))"),
              0)
        << f.error;
    EXPECT_EQ(f.Global("n"), "1");
    EXPECT_EQ(f.Global("x"), "12");
    EXPECT_EQ(f.Global("unknown"), "0");
    for (const char* call : {"image.addToken()", "image.addToken('tokens/shared/orc.png', 1)",
                             "image.addToken({}, 1, 2)", "image.addToken('tokens/shared/orc.png', 'a', 2)",
                             "image.addToken('tokens/shared/orc.png', 0/0, 2)",
                             "image.addToken('tokens/shared/orc.png', 1, 1/0)"})
    {
        EXPECT_NE(f.Run(call), 0) << call;
        EXPECT_NE(f.error.find("Invalid parameter(s) to addToken"), std::string::npos) << call << ": " << f.error;
    }
    EXPECT_EQ(f.image->Tokens().size(), 1u);
}

TEST(TokenLayer, AScriptThatClosesTheWindowAndDeletesTheTokenDuringADropLeavesNothingDangling)
{
    CTokenLayerFixture f;
    ASSERT_TRUE(f.control && f.orc);
    // The window closes and the new token goes while the drop tells the script of it.
    ASSERT_EQ(f.Run("function image.onTokenAdded(t) t.delete(); Interface.findWindow(\"map\", \"map1\").close() end"), 0) << f.error;
    auto drag = f.TokenDrag(f.orc);
    EXPECT_EQ(f.control->CTokenInterface::OnDrop(qv::kWmLButtonUp, 0, f.Screen(20, 20), drag.get()), kMouseHandled);
    EXPECT_EQ(drag->GetTokenInstance(), nullptr);
    EXPECT_TRUE(f.image->Tokens().empty());
    WindowStack().DeleteClosedWindows();
}

TEST(TokenLayer, HandlersThatDeleteTokensDuringADragOrADrawingLeaveNothingDangling)
{
    // The snap handler deletes the token it is asked about during a drag, and the path's
    // label handler every token while they are drawn.
    CTokenLayerFixture g;
    ASSERT_TRUE(g.control && g.orc);
    CTokenInstance* token = g.image->AddToken(g.orc, 50, 50, -1, true);
    ASSERT_EQ(g.Run("function image.onTokenSnap(t, x, y) if t then t.delete() end return x, y end"), 0) << g.error;
    ASSERT_EQ(g.At(50, 50), token);
    token->OnDrag(qv::kWmMouseMove, qv::kMkLButton, g.Screen(50, 50), g.Screen(60, 60));
    EXPECT_TRUE(g.image->Tokens().empty());
    EXPECT_EQ(MouseCursor().GetDragData() ? MouseCursor().GetDragData()->GetTokenInstance() : nullptr, nullptr);
    g.DrawFrame(*g.control);

    CTokenInstance* walker = g.image->AddToken(g.orc, 50, 50, -1, true);
    walker->AppendPendingStep(20, 0);
    g.image->AddToken(g.orc, 90, 90, -1, true)->AppendPendingStep(0, 20);
    ASSERT_EQ(g.Run("function image.onMeasureVector(t, steps) for _, o in ipairs(image.getTokens()) do o.delete() end "
                    "return 'gone' end"),
              0)
        << g.error;
    g.DrawFrame(*g.control);
    EXPECT_TRUE(g.image->Tokens().empty());
}

TEST(TokenLayer, AWindowClosedByTheSnapHandlerDuringADragLeavesTheTokenWithoutItsControl)
{
    CTokenLayerFixture f;
    ASSERT_TRUE(f.control && f.orc);
    CTokenInstance* token = f.image->AddToken(f.orc, 50, 50, -1, true);
    ASSERT_EQ(f.Run("function image.onTokenSnap(t, x, y) Interface.findWindow(\"map\", \"map1\").close() "
                    "return x, y end"),
              0)
        << f.error;
    ASSERT_EQ(f.At(50, 50), token);
    const intptr_t press = f.Screen(50, 50), to = f.Screen(70, 60);
    CImageValue* image = f.image;
    token->OnDrag(qv::kWmMouseMove, qv::kMkLButton, press, to);
    WindowStack().DeleteClosedWindows();
    // The control is gone: the token is back where the drag began and no longer leads to it;
    // the release does nothing.
    EXPECT_EQ(token->GetPosition(), (TokenPoint{50, 50}));
    EXPECT_FALSE(token->IsDragging());
    EXPECT_EQ(token->GetLayer(), nullptr);
    EXPECT_EQ(token->parent, nullptr);
    EXPECT_EQ(token->OnDrag(qv::kWmLButtonUp, 0, press, to), kMouseNotHandled);
    EXPECT_EQ(image->Tokens().size(), 1u);
}

// A token dragged off the map is shown under the pointer as the map shows it: turned, and at
// the scale the map draws it (its own scale, and the zoom against the scale lock).
TEST(TokenLayer, ADraggedTokenLooksUnderThePointerAsOnTheMap)
{
    CTokenLayerFixture f;
    ASSERT_TRUE(f.control && f.orc);
    CTokenInstance* token = f.image->AddToken(f.orc, 50, 50, -1, true);
    token->SetOrientation(2, true);
    token->SetScale(1.5f, true);
    f.image->SetScaleLock(true, 0.5f);
    ASSERT_EQ(f.At(50, 50), token);
    token->OnDrag(qv::kWmMouseMove, qv::kMkLButton, f.Screen(50, 50), f.Screen(60, 60));
    CDragDropToken* drag = MouseCursor().GetDragData();
    ASSERT_NE(drag, nullptr);
    ASSERT_NE(token->GetRotatedPicture(), nullptr);
    EXPECT_EQ(drag->GetTurnedPicture(), token->GetRotatedPicture());
    EXPECT_FLOAT_EQ(drag->GetShownScale(), 1.5f * 1.0f / 0.5f);
    token->OnDrag(qv::kWmLButtonUp, 0, f.Screen(50, 50), f.Screen(60, 60));
    MouseCursor().ClearDragData();
}

// The mouse's methods on a token whose handler deletes the map's record meanwhile: its menu's
// delete (onDelete), a token dropped on it (onTokenSnap), a player's click that targets it
// (onTargetUpdate) and the wheel. Nothing of the token or the map is read afterwards (the
// sanitizers check).
TEST(TokenLayer, MouseMethodsOfATokenWhoseHandlerDeletesItsMapLeaveNothingDangling)
{
    const std::string deletes = "Interface.findWindow('map', 'map1').getDatabaseNode().delete()";
    struct Case
    {
        const char* what;
        std::string script;
        std::function<void(CTokenInstance&, CTokenLayerFixture&)> call;
        bool recordGoes = true;
    };
    const Case cases[] = {
        {"the menu's delete", "function image.onTokenAdded(t) function t.onDelete() " + deletes + " end end",
         [](CTokenInstance& t, CTokenLayerFixture&) { t.OnMenuCommand(1); }},
        {"a token dropped on it", "function image.onTokenSnap(t, x, y) " + deletes + " return x, y end",
         [](CTokenInstance& t, CTokenLayerFixture& f)
         {
             auto drag = f.TokenDrag(f.orc);
             t.OnDrop(qv::kWmLButtonUp, 0, f.Screen(50, 50), drag.get());
         }},
        {"a player's click",
         "function image.onTokenAdded(t) t.setTargetable(true); function t.onTargetUpdate() " + deletes +
             " end end",
         [](CTokenInstance& t, CTokenLayerFixture&)
         {
             ProgramMode = ModeClient;
             // The host granted the player "hero".
             IdentityManager().OnIdentityReply(0, "hero", "hero", 0);
             ASSERT_NE(IdentityManager().CurrentIdentity(), nullptr);
             t.OnMouseButton(qv::kWmLButtonUp, 0, 0);
             ProgramMode = ModeHost;
         }},
        {"the wheel and the menu's turns", "function image.onTokenAdded(t) end",
         [](CTokenInstance& t, CTokenLayerFixture&)
         {
             t.OnMouseWheel(1, 0);
             t.OnMenuCommand(5);
             t.OnMenuCommand(2); // delete all
         },
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CTokenLayerFixture f;
        ASSERT_TRUE(f.control && f.orc);
        ASSERT_EQ(f.Run(c.script), 0) << f.error;
        CTokenInstance* token = f.image->AddToken(f.orc, 50, 50, -1, true);
        ASSERT_EQ(f.At(50, 50), token);
        c.call(*token, f);
        EXPECT_EQ(CampaignRoot().FindNode("map1", false) == nullptr, c.recordGoes);
        IdentityManager().Clear();
        f.DrawFrame(*f.control);
        WindowStack().DeleteClosedWindows();
    }
}
