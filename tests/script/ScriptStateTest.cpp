// The restricted script state: the environment's names, type and print.
#include "script/ScriptState.h"
#include "tests/script/ScriptTestSupport.h"

#include <gtest/gtest.h>
#include <lua.hpp>

TEST(ScriptState, Smoke)
{
    qvtest::ScriptFixtureState state;
    ASSERT_TRUE(state.L());
    ASSERT_EQ(qvtest::RunInNewEnvironment(state.L(), "x = type(1) .. type(nil)"), 0);
    EXPECT_EQ(qvtest::EnvField(state.L(), "x"), "numbernil");
}
