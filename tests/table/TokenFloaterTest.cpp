// Floating tokens on the desktop: a token drag dropped on the empty desktop lies there (and one
// dragged off a map leaves the map), is found by the mouse behind earlier targets, is drawn with
// its shadow, re-made where a drag of it ends, and goes by its menu or when the ruleset unloads.
#include "desktop/DragDropToken.h"
#include "desktop/MouseCursor.h"
#include "desktop/MouseTargetList.h"
#include "platform/input/WindowMessages.h"
#include "render/Graphics.h"
#include "table/TokenFloater.h"
#include "tests/table/TableFixture.h"
#include "windows/DesktopDrop.h"

using namespace tabletest;

class TokenFloaterTest : public TableTest
{
protected:
    void SetUp() override
    {
        TableTest::SetUp();
        DesktopDropTokens drops;
        drops.floatToken = [](CTokenPrototype& prototype, int x, int y) { FloatToken(prototype, x, y); };
        drops.deleteToken = [](CTokenInstance* token)
        {
            if (CTokenContainer* container = token->GetContainer())
                container->DeleteToken(token->GetId(), false);
        };
        SetDesktopDropTokens(drops);
    }
    void TearDown() override
    {
        DeleteTokenFloaters();
        SetDesktopDropTokens({});
        MouseCursor().ClearDragData();
        MouseTargets().ResetMouseTargets();
        TableTest::TearDown();
    }
    std::unique_ptr<CDragDropToken> Drag(CTokenPrototype* prototype, CTokenInstance* instance = nullptr)
    {
        auto data = std::make_unique<CDragDropToken>();
        data->SetType("token");
        data->SetTokenPrototype(prototype->Name());
        if (instance)
            data->SetTokenInstance(instance);
        return data;
    }
};

TEST_F(TokenFloaterTest, ATokenDroppedOnTheDesktopLiesThereUntilItsMenuOrTheUnloadDeletesIt)
{
    IMouseTarget earlier;
    earlier.rect = RECT{0, 0, 50, 50};
    MouseTargets().AddMouseTarget(&earlier);
    DropOnDesktop(qv::PackPoint(40, 30), Drag(Orc()).get());
    ASSERT_EQ(TokenFloaters().size(), 1u);
    CTokenFloater* floater = TokenFloaters().front().get();
    // The 9 by 7 picture centred on the drop point.
    EXPECT_EQ(floater->rect.left, 36);
    EXPECT_EQ(floater->rect.top, 27);
    EXPECT_EQ(floater->rect.right, 45);
    // Targets that were there before are found first.
    EXPECT_EQ(MouseTargets().HitTestMouseTargets(POINT{40, 30}), &earlier);
    EXPECT_EQ(MouseTargets().HitTestMouseTargets(POINT{36, 27}), &earlier);
    MouseTargets().RemoveMouseTarget(&earlier);
    EXPECT_EQ(MouseTargets().HitTestMouseTargets(POINT{40, 30}), floater);

    // Drawn: its shadow one right and two down, then the picture.
    auto* recorder = static_cast<qv::gfx::RecordingDevice*>(CDXCore::Instance().Device());
    ASSERT_NE(recorder, nullptr);
    recorder->ClearCalls();
    {
        CGraphics graphics(64, 64);
        graphics.BeginDraw();
        DrawTokenFloaters(graphics);
        graphics.EndDraw();
    }
    const auto quads = recorder->Quads();
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_EQ(quads[0].left, 37.0f);
    EXPECT_EQ(quads[0].top, 29.0f);
    EXPECT_EQ(quads[0].colour, 0x7F000000u);
    EXPECT_EQ(quads[1].left, 36.0f);
    EXPECT_EQ(quads[1].colour, 0xFFFFFFFFu);

    // Its menu deletes it.
    std::unique_ptr<CRadialMenu> menu = floater->BuildRadialMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->Command(0), CTokenFloater::kDeleteCommand);
    EXPECT_EQ(menu->Label(0), "Delete Token");
    floater->OnMenuCommand(CTokenFloater::kDeleteCommand);
    EXPECT_TRUE(TokenFloaters().empty());
    EXPECT_EQ(MouseTargets().HitTestMouseTargets(POINT{40, 30}), nullptr);

    // The unload takes every one.
    for (int i = 0; i < 3; ++i)
        DropOnDesktop(qv::PackPoint(10 * i, 10), Drag(Orc()).get());
    EXPECT_EQ(TokenFloaters().size(), 3u);
    DeleteTokenFloaters();
    EXPECT_TRUE(TokenFloaters().empty());
}

TEST_F(TokenFloaterTest, ADraggedFloaterIsMadeAgainWhereTheDragEndsAndAMapTokenLeavesItsMap)
{
    CTokenFloater* floater = FloatToken(*Orc(), 20, 20);
    ASSERT_NE(floater, nullptr);
    floater->OnDrag(qv::kWmMouseMove, qv::kMkLButton, qv::PackPoint(20, 20), qv::PackPoint(30, 25));
    CDragDropToken* data = MouseCursor().GetDragData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->GetType(), "token");
    EXPECT_EQ(data->GetTokenPrototype(), Orc());
    EXPECT_TRUE(floater->IsDragging());
    // The drop on the desktop makes the new one, the release removes the old.
    DropOnDesktop(qv::PackPoint(50, 40), data);
    floater->OnDrag(qv::kWmLButtonUp, 0, qv::PackPoint(20, 20), qv::PackPoint(50, 40));
    ASSERT_EQ(TokenFloaters().size(), 1u);
    EXPECT_EQ(TokenFloaters().front()->rect.left, 46);

    // A token dragged from a map and dropped on the desktop floats there and leaves the map.
    CTokenInstance* orc = AddOrc(5, 5);
    const int id = orc->GetId();
    DropOnDesktop(qv::PackPoint(10, 50), Drag(Orc(), orc).get());
    EXPECT_EQ(picture->FindToken(id), nullptr);
    EXPECT_EQ(TokenFloaters().size(), 2u);
}
