// Where a drag ends: the dice tray first, then the targets under the pointer, then the empty
// desktop; a token taken from a map and dropped on the empty desktop leaves the drag data before
// it is deleted.
#include "desktop/DragDropToken.h"
#include "desktop/MouseCursor.h"
#include "tests/desktop/DesktopFixtures.h"
#include "windows/DesktopDrop.h"

using namespace qv;

namespace
{
class DropOrder : public DesktopTest
{
protected:
    // Starts a drag from the source with a payload of the type and drops it at (x, y).
    void DragAndDrop(CTestTarget& source, const std::string& type, int x, int y)
    {
        source.pressResult = kMouseHandled;
        source.dragResult = kMouseHandled;
        Press(kWmLButtonDown, kVkLButton, 20, 20);
        Send(kWmMouseMove, 30, 20, kMkLButton);
        auto data = std::make_unique<CDragDropToken>();
        data->SetType(type);
        if (fill)
            fill(*data);
        MouseCursor().SetDragData(std::move(data));
        Send(kWmMouseMove, x, y, kMkLButton);
        Release(kWmLButtonUp, kVkLButton, x, y);
    }
    void RouteDrops(bool trayTakes)
    {
        InputRoutingHooks hooks;
        hooks.setTimer = [](unsigned, unsigned) {};
        hooks.killTimer = [](unsigned) {};
        hooks.dropOnDiceTray = [this, trayTakes](uint32_t, uint32_t, intptr_t, CDragDropToken*)
        {
            log.push_back("tray");
            return trayTakes;
        };
        hooks.dropOnDesktop = [this](uint32_t, uint32_t, intptr_t point, CDragDropToken* data)
        {
            log.push_back("desktop");
            return DropOnDesktop(point, data);
        };
        InputRouting().SetHooks(hooks);
    }
    void TearDown() override
    {
        SetDesktopDropTokens({});
        DesktopTest::TearDown();
    }

    std::vector<std::string> log;
    std::function<void(CDragDropToken&)> fill;
};
} // namespace

TEST_F(DropOrder, TheTrayThenTheTargetsThenTheDesktop)
{
    struct Case
    {
        bool trayTakes;
        MouseResult sinkAnswer;
        int dropX; // on the sink (150) or on the empty desktop (250)
        std::vector<std::string> reached;
    };
    const Case cases[] = {
        {true, kMouseHandled, 150, {"tray"}},
        {false, kMouseHandled, 150, {"tray", "sink drop"}},
        {false, kMouseNotHandled, 150, {"tray", "sink drop", "desktop"}},
        {false, kMouseHandled, 250, {"tray", "desktop"}},
    };
    for (const Case& c : cases)
    {
        log.clear();
        RouteDrops(c.trayTakes);
        CTestTarget source("source", RECT{0, 0, 100, 100});
        CTestTarget sink("sink", RECT{100, 0, 200, 100}, &log);
        sink.dropResult = c.sinkAnswer;
        MouseTargets().AddMouseTarget(&source);
        MouseTargets().AddMouseTarget(&sink);
        DragAndDrop(source, "number", c.dropX, 50);
        std::erase_if(log, [](const std::string& s) { return s == "sink enter" || s == "sink leave"; });
        EXPECT_EQ(log, c.reached) << "tray " << c.trayTakes << " sink " << c.sinkAnswer << " at " << c.dropX;
        EXPECT_EQ(MouseCursor().GetDragData(), nullptr);
        EXPECT_FALSE(InputRouting().DragInProgress());
        MouseTargets().ResetMouseTargets();
    }
}

TEST_F(DropOrder, ATokenFromAMapLeavesTheDragDataBeforeItIsDeleted)
{
    // The instance is only an address here: nothing may read it.
    alignas(8) static char mapToken[8];
    auto* instance = reinterpret_cast<CTokenInstance*>(mapToken);
    bool stillInDragData = true;
    int deleted = 0;
    DesktopDropTokens tokens;
    tokens.deleteToken = [&](CTokenInstance* gone)
    {
        ++deleted;
        EXPECT_EQ(gone, instance);
        const CDragDropToken* data = MouseCursor().GetDragData();
        stillInDragData = data && data->RefersTo(gone);
    };
    SetDesktopDropTokens(tokens);
    RouteDrops(false);
    fill = [&](CDragDropToken& data) { data.SetTokenInstance(instance); };
    CTestTarget source("source", RECT{0, 0, 100, 100});
    MouseTargets().AddMouseTarget(&source);
    DragAndDrop(source, "token", 250, 50);
    EXPECT_EQ(log, (std::vector<std::string>{"tray", "desktop"}));
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(stillInDragData);
    EXPECT_EQ(MouseCursor().GetDragData(), nullptr);
}
