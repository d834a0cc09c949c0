// The ruleset's small script state: packages, their onInit and onClose, and the guards
// against downloaded code (no bytecode, no engine globals, a budget for runaway scripts).
#include "ruleset/InterimScriptHost.h"
#include "tests/ruleset/RulesetHarness.h"

#include <gtest/gtest.h>

namespace
{
// console is declared before host, so it is built first and destroyed after host.
struct SHost
{
    SHost() { host.CreateState(); }
    qvtest::CRecordingConsole console;
    CInterimScriptHost host;
};
} // namespace

// onInit runs in load order (Zeta, Alpha) and onClose in name order (Alpha, Zeta). A package with
// an empty name is not registered. The duplicate Alpha is ignored with one message, and its onInit
// never runs.
TEST(InterimScriptHost, PackagesInitInLoadOrderAndCloseInNameOrder)
{
    SHost s;
    s.host.LoadPackage("Zeta",
                       "function onInit() print('init Zeta') end function onClose() print('close Zeta') end",
                       "Zeta");
    s.host.LoadPackage(
        "Alpha", "function onInit() print('init Alpha') end function onClose() print('close Alpha') end",
        "Alpha");
    s.host.LoadPackage("", "function onInit() print('init unnamed') end", "(unnamed)");
    s.host.LoadPackage("Alpha", "function onInit() print('duplicate') end", "Alpha");
    EXPECT_FALSE(s.host.HasPackage(""));
    EXPECT_EQ(s.console.With("Duplicate script package 'Alpha' ignored").size(), 1u);
    s.host.InitPackages();
    s.host.CloseState();
    EXPECT_EQ(s.console.With("Script Notice"),
              (std::vector<std::string>{"Script Notice: init Zeta", "Script Notice: init Alpha",
                                        "Script Notice: close Alpha", "Script Notice: close Zeta"}));
    EXPECT_FALSE(s.host.HasState());
    EXPECT_FALSE(s.host.HasPackage("Alpha"));
}

// Top-level code runs at load, before print is available, so it fails with one Script Error. Q's
// onInit, run later, sees package P as a global and sees string.format.
TEST(InterimScriptHost, TopLevelSeesNothingUntilInit)
{
    SHost s;
    s.host.LoadPackage("P", "print('too early')", "P");
    EXPECT_TRUE(s.host.HasPackage("P")); // registered even when its script failed
    EXPECT_EQ(s.console.With("Script Error").size(), 1u);
    s.host.LoadPackage("Q", "function onInit() seen = P ~= nil and type(string.format) == 'function' end",
                       "Q");
    s.host.InitPackages();
    EXPECT_EQ(s.host.Evaluate("Q", "return seen and 'yes' or 'no'"), "yes");
}

TEST(InterimScriptHost, EscapesAreRefused)
{
    SHost s;
    struct SCase
    {
        const char* what;
        std::string code;
    };
    const SCase cases[] = {
        {"precompiled chunk", std::string("\x1bLua\x51", 5) + "rest"},
        {"io library", "function onInit() io.open('/etc/passwd') end"},
        {"os library", "function onInit() os.exit(1) end"},
        {"loading code", "function onInit() loadstring('x = 1')() end"},
        {"reaching the globals", "function onInit() getfenv(0).x = 1 end"},
        {"runaway loop", "function onInit() while true do end end"},
    };
    // Each case runs in a fresh state, so a refused case cannot affect the next one.
    for (const SCase& c : cases)
    {
        size_t before = s.console.With("Script Error").size();
        s.host.LoadPackage(c.what, c.code, c.what);
        s.host.InitPackages();
        EXPECT_GT(s.console.With("Script Error").size(), before) << c.what;
        s.host.CloseState();
        s.host.CreateState();
    }
    // The runaway loop case must be ended by the budget, which is reported with this message.
    EXPECT_FALSE(s.console.With("script ran too long and was stopped").empty());
}
