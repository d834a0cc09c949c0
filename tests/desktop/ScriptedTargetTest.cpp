// A scripted desktop-level target closed from inside its own mouse event and then touched by
// its script: the script gets nothing back and nothing crashes (run under AddressSanitizer).
// Window instances, whose closing goes the same way, come with the windows.
#include "script/ScriptBase.h"
#include "tests/desktop/DesktopFixtures.h"
#include "tests/script/ScriptTestSupport.h"

#include <lua.hpp>

using namespace qv;

namespace
{
class CScriptedTarget : public IMouseTarget, public CScriptBase
{
public:
    CScriptedTarget() : CScriptBase("testtarget") { rect = RECT{0, 0, 100, 100}; }
    MouseResult OnMouseButton(uint32_t, uint32_t, intptr_t) override
    {
        return FireScriptEvent("onClickDown", {this}) ? kMouseHandled : kMouseNoHandler;
    }
    void OnClosed() override { ReleaseScriptObject(); }
    // The owner's side of closing: the target hands itself to the deferred deletion.
    std::unique_ptr<CScriptedTarget> self;

protected:
    void RegisterMethods(lua_State* L) override
    {
        static const CScriptMethod methods[] = {
            ScriptMethod<&CScriptedTarget::ScriptGetName>("getName"),
            ScriptMethod<&CScriptedTarget::ScriptClose>("close"),
        };
        RegisterMethodList(L, methods);
    }
    void DeclareEvents(lua_State* L) override { DeclareEvent(L, "onClickDown"); }

private:
    int ScriptGetName(lua_State* L)
    {
        lua_pushstring(L, "target");
        return 1;
    }
    int ScriptClose(lua_State*)
    {
        MouseTargets().CloseTarget(std::move(self));
        return 0;
    }
};
} // namespace

TEST_F(DesktopTest, AScriptedTargetClosedInItsOwnEventAnswersItsScriptWithNothing)
{
    qvtest::ScriptFixtureState state;
    qvtest::ScriptEnv env(state.L());
    CTestTarget parent("parent", RECT{0, 0, 200, 200});
    parent.pressResult = kMouseHandled;
    auto target = std::make_unique<CScriptedTarget>();
    CScriptedTarget* raw = target.get();
    raw->self = std::move(target);
    parent.AddChild(raw);
    MouseTargets().AddMouseTarget(&parent);
    env.Bind("target", *raw);
    ASSERT_EQ(env.Run("kept = target\n"
                      "function target.onClickDown(t)\n"
                      "  t.close()\n"
                      "  during = tostring((t.getName()))\n"
                      "  return true\n"
                      "end"),
              0);
    Send(kWmMouseMove, 10, 10);
    Press(kWmLButtonDown, kVkLButton, 10, 10);
    Release(kWmLButtonUp, kVkLButton, 10, 10);
    // The press ended with the target: neither it nor its parent holds the capture.
    EXPECT_EQ(MouseTargets().Capture(), nullptr);
    EXPECT_EQ(MouseTargets().Hover(), nullptr);
    EXPECT_EQ(env.Get("during"), "nil");
    // Deleted after the message; the script still holds the object and calls it.
    ASSERT_EQ(env.Run("after = tostring((kept.getName())); kept.close(); closedTwice = true"), 0);
    EXPECT_EQ(env.Get("after"), "nil");
    EXPECT_EQ(env.Get("closedTwice"), "true");
    EXPECT_TRUE(parent.children.empty());
}
