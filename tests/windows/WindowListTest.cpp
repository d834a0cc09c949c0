// The window list: records in step with the data source (modules merged in), sorting by a
// script comparator, filters, creation and deletion, layout, scrolling, drops, and scripts
// that change the list while it walks its windows.
#include "database/DataBaseManager.h"
#include "database/NumberValue.h"
#include "database/StringValue.h"
#include "database/WindowReferenceValue.h"
#include "desktop/DragDropToken.h"
#include "desktop/KeyboardFocus.h"
#include "desktop/MouseCursor.h"
#include "desktop/RadialMenu.h"
#include "net/NetUser.h"
#include "platform/input/WindowMessages.h"
#include "tests/database/DataBaseTestSupport.h"
#include "tests/windows/WindowStackFixtures.h"
#include "windows/WindowListControl.h"

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace qvtest;

namespace
{
// A holder window with one list of "item" windows over the campaign node "people"; the list's
// own script is given by each test.
struct CListFixture : CWindowStackFixture
{
    explicit CListFixture(const std::string& listScript, const std::string& options = "",
                          const std::string& itemScript = "")
    {
        // The class text is built as one XML string: "item" is 100 by 20 and carries the test's
        // item script, "other" is 100 by 30, and the holder's list is 200 by 100 over "people".
        // The options go inside the windowlist element ahead of its script, so a test can add
        // flags such as <ownedonly/> or <columns>.
        AddClasses(R"(<windowclass name="item"><placement><size width="100" height="20"/></placement>
            <script>)" +
                   itemScript + R"(</script><sheetdata/></windowclass>
            <windowclass name="other"><placement><size width="100" height="30"/></placement><sheetdata/></windowclass>
            <windowclass name="holder"><placement><size width="300" height="200"/></placement><sheetdata>
            <windowlist name="list"><bounds>0,0,200,100</bounds><class>item</class>
            <datasource>people</datasource>)" +
                   options + "<script>" + listScript + R"(</script></windowlist></sheetdata></windowclass>)");
        // The data source node exists before any window opens, so records made with Person before
        // Open are already there when the list builds its windows.
        people = CampaignRoot().FindOrCreateNode("people", false, 0);
    }
    // The holder window, opened once the records a test wants are there.
    CWindowListControl& Open()
    {
        // EXPECT rather than ASSERT keeps going on failure, which is why the list lookup below
        // guards against a null holder.
        holder = WindowStack().OpenWindow("holder", "", nullptr, false);
        EXPECT_NE(holder, nullptr);
        list = holder ? dynamic_cast<CWindowListControl*>(holder->FindControl("list")) : nullptr;
        EXPECT_NE(list, nullptr);
        // Test scripts reach the list through this global and call functions defined in the list's
        // own script as its members, such as list.setOrder.
        SetGlobal("list", list);
        return *list;
    }
    // Adds one record under "people" with a "rank" child holding a number; nothing is notified
    // here, so it is meant for records made before Open or for tests that count on the child-added
    // path.
    CDataBaseNode* Person(const std::string& name, int rank)
    {
        CDataBaseNode* record = people->CreateChild(name, 0);
        record->CreateChild("rank", 1)->GetValueAs<CNumberValue>()->Set(float(rank));
        return record;
    }
    static void SetRank(CDataBaseNode* record, int rank)
    {
        // Unlike Person, this sends a change notice after setting the value, which the resort test
        // needs for the list to see the new rank.
        auto* value = record->GetChild("rank")->GetValueAs<CNumberValue>();
        value->Set(float(rank));
        value->NotifyChanged(false);
    }
    // Record names of the windows in display order ("-" for a window without a record); with
    // shownOnly the hidden ones are left out.
    std::string Names(bool shownOnly = false)
    {
        // Deferred filter and sort work is applied first, so the names read back match what the
        // list would show at its next query.
        list->ApplyPending();
        std::string out;
        for (CWindowInstance* window : shownOnly ? list->ShownWindows() : list->Windows())
            out += (out.empty() ? "" : " ") + (window->Node() ? window->Node()->GetName() : std::string("-"));
        return out;
    }

    CDataBaseNode* people = nullptr;
    CWindowInstance* holder = nullptr;
    CWindowListControl* list = nullptr;
};

// onSortCompare(a, b) answers whether a goes after b; as MergeByPasses shows, a true answer puts
// the right run's head first. "chaos" is true on every third call, so it gives no consistent
// order, and "fails" raises a script error. onListRearranged appends each changed flag so a test
// can see which kind of rearrangement was reported.
const char* kRankOrder = R"(
    order = "none"
    rearranged = ""
    function rank(w) return w.getDatabaseNode().getChild("rank").getValue() end
    function onSortCompare(a, b)
        if order == "rank" then return rank(a) > rank(b) end
        if order == "none" then return false end
        if order == "always" then return true end
        if order == "chaos" then calls = (calls or 0) + 1; return calls % 3 == 0 end
        if order == "fails" then error("broken comparator") end
    end
    function onListRearranged(changed) rearranged = rearranged .. tostring(changed) .. " " end
    function setOrder(o) order = o end
    function clearRearranged() rearranged = "" end
)";
} // namespace

// The records are made in the order b a c d, but the windows start out in name order a b c d; that
// starting order is what the comparator sees.
TEST(WindowList, SortOrdersWithAScriptComparator)
{
    // order, expected display order of records b(2) a(3) c(1) d(2), created in key order
    const struct
    {
        const char* order;
        const char* expected;
    } cases[] = {
        {"rank", "c b d a"},   // ascending, the two 2s keep their order
        {"none", "a b c d"},   // false for every pair: unchanged
        {"always", "d c b a"}, // the right run always first
        {"fails", "a b c d"},  // an error counts as false
    };
    for (const auto& c : cases)
    {
        CListFixture f(kRankOrder);
        f.Person("b", 2);
        f.Person("a", 3);
        f.Person("c", 1);
        f.Person("d", 2);
        f.Open();
        // Run returns 0 when the chunk succeeds and otherwise leaves the message in f.error.
        ASSERT_EQ(f.Run(std::string("list.setOrder('") + c.order + "'); list.applySort()"), 0) << f.error;
        EXPECT_EQ(f.Names(), c.expected) << c.order;
    }
}

TEST(WindowList, AChangedValueResortsBeforeTheNextQueryAndRecordsAddedSayTrue)
{
    CListFixture f(kRankOrder);
    CDataBaseNode* a = f.Person("a", 1);
    f.Person("b", 2);
    f.Open();
    // The order is set without applySort, yet a b is already ascending by rank (1, 2), so the
    // names check only that the list settles.
    ASSERT_EQ(f.Run("list.setOrder('rank')"), 0);
    EXPECT_EQ(f.Names(), "a b");
    ASSERT_EQ(f.Run("list.clearRearranged()"), 0);
    // With a at rank 5 the order must become b a; the next script query of getWindows has to see
    // it without any explicit applySort.
    CListFixture::SetRank(a, 5);
    ASSERT_EQ(f.Run("names = ''; for _, w in ipairs(list.getWindows()) do "
                    "names = names .. w.getDatabaseNode().getName() end; seen = list.rearranged"),
              0)
        << f.error;
    EXPECT_EQ(f.Global("names"), "ba");
    // A value change that reorders the windows is reported to onListRearranged with false and
    // never with true.
    EXPECT_NE(f.Global("seen").find("false"), std::string::npos);
    EXPECT_EQ(f.Global("seen").find("true"), std::string::npos);
    // Adding a record is reported with true, and c at rank 9 sorts last.
    f.Person("c", 9);
    ASSERT_EQ(f.Run("seen = list.rearranged"), 0);
    EXPECT_NE(f.Global("seen").find("true"), std::string::npos);
    EXPECT_EQ(f.Names(), "b a c");
}

TEST(WindowList, AnInconsistentComparatorLeavesEveryWindowOnce)
{
    CListFixture f(kRankOrder);
    // 37 records over ranks 0 to 4 give many ties and several merge passes, one of them with a run
    // that has no partner.
    for (int i = 0; i < 37; ++i)
        f.Person("p" + std::to_string(100 + i), i % 5);
    f.Open();
    ASSERT_EQ(f.Run("list.setOrder('chaos'); list.applySort()"), 0);
    std::string names = f.Names();
    for (int i = 0; i < 37; ++i)
    {
        const std::string name = "p" + std::to_string(100 + i);
        // find equal to rfind means the name occurs at most once; every name is four characters
        // and none is part of another, so substring search is exact here.
        EXPECT_EQ(names.find(name), names.rfind(name)) << name;
        EXPECT_NE(names.find(name), std::string::npos) << name;
    }
}

TEST(WindowList, EveryCallOfAPassLooksTheFunctionUpAndSeesTheWindowsInTurn)
{
    // Each call writes to log, so the tests can see the exact sequence of filter or compare calls
    // within one pass. The "gone" and "replaced" modes change the function from inside its own
    // call, which shows whether the list looks the function up again for each call.
    const char* script = R"(
        mode = "off"
        log = ""
        local function name(w) return w.getDatabaseNode().getName() end
        function setMode(m) mode = m; log = "" end
        function onFilter(w)
            if mode == "filter" then log = log .. name(w); return name(w) ~= "b" end
            if mode == "filter gone" then log = log .. name(w); onFilter = nil; return false end
            return true
        end
        function onSortCompare(a, b)
            if mode == "sort" then log = log .. name(a) .. name(b) .. " "; return name(b) > name(a) end
            if mode == "sort replaced" then
                log = log .. "1"
                onSortCompare = function(a, b) log = log .. "2"; return name(b) > name(a) end
                return false
            end
            return false
        end)";
    // mode, the pass asked for, the calls the script saw, the shown windows afterwards
    const struct
    {
        const char* mode;
        const char* pass;
        const char* calls;
        const char* shown;
    } cases[] = {
        // pairs in merge order: runs of one, then of two
        {"sort", "applySort", "ab cd bd bc ", "d c b a"},
        // the comparator set by the first call answers the later ones
        {"sort replaced", "applySort", "1222", "d c a b"},
        {"filter", "applyFilter", "abcd", "a c d"},
        // once the filter is gone the later windows keep their bits
        {"filter gone", "applyFilter", "a", "b c d"},
    };
    for (const auto& c : cases)
    {
        CListFixture f(script);
        for (const char* name : {"a", "b", "c", "d"})
            f.Person(name, 1);
        f.Open();
        // With mode "off" the filter shows every window, so each case starts from all four shown.
        EXPECT_EQ(f.Names(true), "a b c d") << c.mode;
        ASSERT_EQ(f.Run(std::string("list.setMode('") + c.mode + "'); list." + c.pass + "()"), 0) << f.error;
        EXPECT_EQ(f.Names(true), c.shown) << c.mode;
        ASSERT_EQ(f.Run("seen = list.log"), 0) << f.error;
        EXPECT_EQ(f.Global("seen"), c.calls) << c.mode;
    }
}

namespace
{
// The sort a ruleset's comparator may count on: runs of 1, 2, 4, ... merged pairwise from the
// front, a whole pass at a time, until a pass has at most one merge (a last run without a
// partner counts as one); the right run's head goes first only when after (left head, right
// head) is true, and the rest of a run follows without a call once the other is used up.
template <class After> std::vector<std::string> MergeByPasses(std::vector<std::string> items, After after)
{
    // Worked example for 5 items: the run-1 pass makes 3 merges (0-1, 2-3, 4), the run-2 pass
    // makes 2 (0-3, 4), and the run-4 pass makes 1, so it returns. With 1 item, one pass makes a
    // single merge without any call, and with 0 items no merge is made and the empty vector is
    // returned.
    const size_t count = items.size();
    for (size_t run = 1;; run *= 2)
    {
        std::vector<std::string> merged;
        size_t merges = 0;
        for (size_t low = 0; low < count; low += 2 * run)
        {
            ++merges;
            // When low + run reaches count, right, middle and high all equal count, so the
            // unpaired last run is copied across below without a call.
            size_t left = low, right = std::min(low + run, count);
            const size_t middle = right, high = std::min(low + 2 * run, count);
            while (left < middle || right < high)
            {
                // after is only consulted while both runs still have items; when one run is used
                // up, the other is copied, and ties (false) keep the left item first, which makes
                // the merge stable.
                const bool takeRight = left == middle || (right < high && after(items[left], items[right]));
                merged.push_back(takeRight ? items[right++] : items[left++]);
            }
        }
        items = merged;
        // A pass with at most one merge has produced a single run covering every item, so that
        // pass is the last.
        if (merges <= 1)
            return items;
    }
}

// Splits on single spaces and drops the empty words left by leading, trailing or doubled spaces;
// empty text gives an empty vector.
std::vector<std::string> Split(const std::string& text)
{
    std::vector<std::string> words;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find(' ', start);
        end = end == std::string::npos ? text.size() : end;
        if (end > start)
            words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}
} // namespace

TEST(WindowList, TheComparatorSeesTheCallsOfAMergeByPassesInTheirOrder)
{
    // "keys" sorts by rank (ties among five values); "history" answers by every call before it.
    const char* script = R"(
        mode = "keys"
        log = ""
        local seen = 0
        local function rank(w) return w.getDatabaseNode().getChild("rank").getValue() end
        function setMode(m) mode = m; log = ""; seen = 0 end
        function onSortCompare(a, b)
            log = log .. a.getDatabaseNode().getName() .. ">" .. b.getDatabaseNode().getName() .. " "
            if mode == "keys" then return rank(a) > rank(b) end
            seen = (seen * 7 + rank(a) * 3 + rank(b) + 1) % 11
            return seen % 2 == 0
        end)";
    // A fixed seed makes the ranks, and so every failure, repeat from run to run.
    std::mt19937 random(76);
    for (int size = 2; size <= 40; ++size)
    {
        CListFixture f(script);
        std::map<std::string, int> ranks;
        for (int i = 0; i < size; ++i)
        {
            const std::string name = "r" + std::to_string(100 + i);
            // Ranks 0 to 4 over up to 40 records give many ties, which tests the stable left-first
            // rule.
            ranks[name] = int(random() % 5);
            f.Person(name, ranks[name]);
        }
        f.Open();
        // Each mode sorts from the order the previous mode left, and the model starts from that
        // same current order read through Names.
        for (const char* mode : {"keys", "history", "keys"})
        {
            std::string calls;
            int seen = 0;
            // Mirrors the Lua comparator call for call: it logs "a>b " and applies the same rank
            // test or history formula, with seen reset to 0 per mode just as setMode resets it.
            const auto after = [&](const std::string& a, const std::string& b)
            {
                calls += a + ">" + b + " ";
                if (std::string(mode) == "keys")
                    return ranks[a] > ranks[b];
                seen = (seen * 7 + ranks[a] * 3 + ranks[b] + 1) % 11;
                return seen % 2 == 0;
            };
            const std::vector<std::string> expected = MergeByPasses(Split(f.Names()), after);
            ASSERT_EQ(f.Run(std::string("list.setMode('") + mode + "'); list.applySort()"), 0) << f.error;
            // Both the resulting order and the full call log must match the merge-by-passes model
            // for every size from 2 to 40.
            EXPECT_EQ(Split(f.Names()), expected) << size << " windows, " << mode;
            ASSERT_EQ(f.Run("seen = list.log"), 0) << f.error;
            EXPECT_EQ(f.Global("seen"), calls) << size << " windows, " << mode;
        }
    }
}

TEST(WindowList, WindowsClosedInAnyOrderLeaveTheOthersInPlace)
{
    // the records whose windows close, in that order; the windows left
    const struct
    {
        const char* closing;
        const char* left;
    } cases[] = {
        {"'a', 'b', 'c', 'd', 'e'", ""},
        {"'e', 'd', 'c'", "a b"},
        {"'c', 'a', 'e'", "b d"},
        {"'b', 'd'", "a c e"},
        {"'d', 'e', 'a'", "b c"},
    };
    for (const auto& c : cases)
    {
        CListFixture f("");
        for (const char* name : {"a", "b", "c", "d", "e"})
            f.Person(name, 1);
        f.Open();
        // The windows are looked up by record name before any of them closes, so each close acts
        // on a window found while the list was intact.
        ASSERT_EQ(f.Run(std::string("local byName = {}; for _, w in ipairs(list.getWindows()) do "
                                    "byName[w.getDatabaseNode().getName()] = w end; "
                                    "for _, n in ipairs({") +
                            c.closing + "}) do byName[n].close() end"),
                  0)
            << f.error;
        // Closed windows are freed here; the rest must keep their original relative order.
        WindowStack().DeleteClosedWindows();
        EXPECT_EQ(f.Names(), c.left) << c.closing;
    }
}

TEST(WindowList, FiltersAndOwnedOnly)
{
    const char* filter = R"(
        mode = "even"
        function onFilter(w)
            if mode == "fails" then error("broken filter") end
            local rank = w.getDatabaseNode().getChild("rank").getValue()
            if mode == "even" then return rank % 2 == 0 end
            return true
        end
        function setMode(m) mode = m end)";
    {
        CListFixture f(filter);
        for (int i = 1; i <= 4; ++i)
            f.Person("p" + std::to_string(i), i);
        f.Open();
        // p2 and p4 have even ranks; odd-ranked windows are hidden but, as the next check shows,
        // not removed.
        EXPECT_EQ(f.Names(true), "p2 p4");
        EXPECT_EQ(f.Names(), "p1 p2 p3 p4") << "hidden windows stay in the list";
        // A failing filter leaves each window as it was.
        ASSERT_EQ(f.Run("list.setMode('fails'); list.applyFilter()"), 0);
        EXPECT_EQ(f.Names(true), "p2 p4");
        ASSERT_EQ(f.Run("list.setMode('all'); list.applyFilter()"), 0);
        EXPECT_EQ(f.Names(true), "p1 p2 p3 p4");
    }
    {
        // With ownedonly a record without an owner is hidden even when onFilter shows it.
        CListFixture f("function onFilter(w) return true end", "<ownedonly/>");
        // Ownership is judged against the local user name: alice owns "mine", bob owns "theirs",
        // and "nobody" has no owner, so only "mine" is shown.
        SetLocalUserName("alice");
        f.Person("mine", 1)->SetOwner(FindOrAddKnownUser("alice"), true);
        f.Person("theirs", 1)->SetOwner(FindOrAddKnownUser("bob"), true);
        f.Person("nobody", 1);
        f.Open();
        EXPECT_EQ(f.Names(true), "mine");
        // The user name is reset so later tests do not run as alice.
        SetLocalUserName("");
    }
}

TEST(WindowList, ModuleRecordsAreMergedIn)
{
    for (bool allModules : {false, true})
    {
        CListFixture f("", allModules ? "<useallmodules/>" : "");
        f.Person("local", 1);
        // Module trees are kept by module name outside the campaign, and the list finds the same
        // "people" path inside each one.
        auto& trees = ModuleTrees();
        trees["Bestiary"] = std::make_unique<CDataBaseNode>("Bestiary");
        CDataBaseNode* moduleRoot = trees["Bestiary"].get();
        moduleRoot->FindOrCreateNode("people", false, 0)->CreateChild("wolf", 0);
        f.Open();
        // Without useallmodules, the module's wolf record is not merged into the list when it
        // opens.
        EXPECT_EQ(f.Names(), allModules ? "local wolf" : "local");
        // A record added to the module later is reported as added to the campaign node.
        moduleRoot->FindNode("people", false)->CreateChild("bear", 0);
        // bear appears in both cases, because its notice reaches the list as if it had been added
        // to the campaign node.
        EXPECT_EQ(f.Names(), allModules ? "local wolf bear" : "local bear");
        // The windows are closed and freed before the module trees are destroyed, so no list
        // window outlives the module records it shows.
        WindowStack().CloseAll();
        WindowStack().DeleteClosedWindows();
        trees.clear();
    }
}

TEST(WindowList, CreationByTheList)
{
    {
        CListFixture f("");
        f.Open();
        EXPECT_EQ(f.Names(), "") << "a data source without records gives no window";
        ASSERT_EQ(f.Run("a = list.createWindow(); b = list.createWindow(); "
                        "c = list.createWindow('fixed'); d = list.createWindow('fixed')"),
                  0)
            << f.error;
        // Calls without an argument make new numbered records; the 'fixed' path names one record,
        // and the second call with it adds a second window over that same record.
        EXPECT_EQ(f.Names(), "id-00001 id-00002 fixed fixed") << "each record once, a path twice";
        f.people->GetChild("id-00002")->Delete();
        ASSERT_EQ(f.Run("e = list.createWindow()"), 0);
        // After id-00002 is deleted, the next number is 00003, not the freed 00002.
        EXPECT_EQ(f.Names(), "id-00001 fixed fixed id-00003") << "a used number is not used again";
        // The radial menu's Create Item makes a record whose window comes from the notice.
        f.list->OnMenuCommand(CWindowListControl::kCommandCreate);
        EXPECT_EQ(f.Names(), "id-00001 fixed fixed id-00003 id-00004");
        ASSERT_EQ(f.Run("w = list.createWindowWithClass('other'); cls = w.getClass()"), 0) << f.error;
        EXPECT_EQ(f.Global("cls"), "other");
    }
    {
        // Without a data source: one window without a record, unless skipempty.
        for (bool skip : {false, true})
        {
            CWindowStackFixture g;
            g.AddClasses(std::string(R"(<windowclass name="item"><sheetdata/></windowclass>
                <windowclass name="holder"><sheetdata><windowlist name="list"><bounds>0,0,100,100</bounds>
                <class>item</class>)") +
                         (skip ? "<skipempty/>" : "") + "</windowlist></sheetdata></windowclass>");
            CWindowInstance* holder = WindowStack().OpenWindow("holder", "", nullptr, false);
            auto* list = dynamic_cast<CWindowListControl*>(holder->FindControl("list"));
            ASSERT_NE(list, nullptr);
            // A list without a data source makes one window with no record, and <skipempty/>
            // suppresses it.
            EXPECT_EQ(list->Windows().size(), skip ? 0u : 1u);
        }
    }
}

TEST(WindowList, ScriptArgumentErrors)
{
    CListFixture f("");
    f.Open();
    const struct
    {
        const char* call;
        const char* error;
    } cases[] = {
        {"list.getNextWindow()", "Invalid parameter to getNextWindow"},
        {"list.getPrevWindow(5)", "Invalid parameter to getPrevWindow"},
        {"list.setDatabaseNode(5)", "invalid parameter to setDatabaseNode"},
        {"list.createWindow(list)", "Invalid datasource parameter to createWindow"},
        {"list.createWindowWithClass('nosuch')", "Invalid window class parameter to createWindowWithClass"},
        {"list.createWindowWithClass('item', list)", "Invalid datasource parameter to createWindowWithClass"},
    };
    for (const auto& c : cases)
    {
        // Each bad argument makes the script call fail, and the error text must contain the
        // message for that call.
        EXPECT_NE(f.Run(c.call), 0) << c.call;
        EXPECT_NE(f.error.find(c.error), std::string::npos) << c.call << ": " << f.error;
    }
    // Passing nil explicitly is accepted and asks for the first window; with no records there is
    // none, so the script global reads back as "nil".
    ASSERT_EQ(f.Run("first = list.getNextWindow(nil)"), 0);
    EXPECT_EQ(f.Global("first"), "nil");
}

TEST(WindowList, DeletionRightsPerMode)
{
    // mode, owner of the record, delete allowed
    const struct
    {
        int mode;
        bool owned;
        bool deleted;
    } cases[] = {
        {ModeHost, false, true},
        {ModeLocal, false, true},
        {ModeClient, true, true},
        {ModeClient, false, false},
    };
    for (const auto& c : cases)
    {
        CListFixture f("", "<allowdelete/>");
        CDataBaseNode* record = f.Person("p", 1);
        SetLocalUserName("alice");
        if (c.owned)
            record->SetOwner(FindOrAddKnownUser("alice"), true);
        f.Open();
        // The mode is changed after Open and restored at the end of the loop, so each case starts
        // in host mode.
        ProgramMode = c.mode;
        f.list->ApplyPending();
        // Layout gives the window a real rectangle, which the pointer position below needs to land
        // inside it.
        f.holder->Layout(false, false);
        CWindowInstance* window = f.list->ShownWindows().at(0);
        // The menu is built over the record's window.
        MouseCursor().SetPointerPosition(window->rect.left + 2, window->rect.top + 2);
        // The menu is built with the pointer two pixels inside the window so the delete command
        // targets that window's record; the menu object is kept alive while the command runs.
        std::unique_ptr<CRadialMenu> menu = f.list->BuildRadialMenu();
        f.list->OnMenuCommand(CWindowListControl::kCommandDelete);
        EXPECT_EQ(f.people->GetChild("p") == nullptr, c.deleted) << c.mode << " " << c.owned;
        // A delete removes the window along with its record; a refused one leaves both in place.
        EXPECT_EQ(f.list->Windows().size(), c.deleted ? 0u : 1u);
        ProgramMode = ModeHost;
        SetLocalUserName("");
    }
}

TEST(WindowList, ColumnsScrollingAndKeys)
{
    {
        CListFixture f("", "<columns><width>100</width><fillwidth/></columns>");
        for (int i = 0; i < 5; ++i)
            f.Person("p" + std::to_string(i), i);
        CWindowListControl& list = f.Open();
        // At 350 wide, 100-wide columns fit three across, so 5 windows fill rows of 3 and 2; at 20
        // pixels per row the content is 40 high.
        list.rect = RECT{0, 0, 350, 100};
        list.OnBoundsChanged(1);
        std::vector<std::string> places;
        for (CWindowInstance* window : list.ShownWindows())
            places.push_back(std::to_string(window->rect.left - f.holder->rect.left) + "," +
                             std::to_string(window->rect.top - f.holder->rect.top));
        EXPECT_EQ(places, (std::vector<std::string>{"0,0", "100,0", "200,0", "0,20", "100,20"}));
        EXPECT_EQ(list.ContentHeight(), 40);
    }
    {
        // Columns without a width are 200 wide: two of them side by side in 450 pixels.
        CListFixture f("", "<columns><fillwidth/></columns>");
        for (int i = 0; i < 3; ++i)
            f.Person("p" + std::to_string(i), i);
        CWindowListControl& list = f.Open();
        // With no width the columns are 200 wide, so 450 fits two of them and the third window
        // starts the second row.
        list.rect = RECT{0, 0, 450, 100};
        list.OnBoundsChanged(1);
        std::vector<std::string> places;
        for (CWindowInstance* window : list.ShownWindows())
            places.push_back(std::to_string(window->rect.left - f.holder->rect.left) + "," +
                             std::to_string(window->rect.top - f.holder->rect.top));
        EXPECT_EQ(places, (std::vector<std::string>{"0,0", "200,0", "0,20"}));
    }
    {
        CListFixture f("");
        for (int i = 0; i < 10; ++i)
            f.Person("p" + std::to_string(i), i);
        CWindowListControl& list = f.Open();
        list.OnBoundsChanged(1);
        // Ten 20-pixel windows make 200 pixels of content in a list 100 high.
        EXPECT_EQ(list.ContentHeight(), 200);
        list.OnKeyMessage(qv::kWmKeyDown, qv::kVkEnd, 0);
        // End first puts the offset at 100 - 200 - 40 = -140, which the next layout clamps to 100
        // - 200 = -100.
        EXPECT_EQ(list.ScrollOffset(), 100 - 200 - 40) << "the end 40 pixels above the bottom";
        list.OnBoundsChanged(1);
        EXPECT_EQ(list.ScrollOffset(), -100) << "the next layout pulls the end to the bottom";
        list.ScrollBy(0, -1000);
        // ScrollBy clamps at minus the content height, here -200, which is lower than the -100 a
        // layout allows.
        EXPECT_EQ(list.ScrollOffset(), -200) << "never past minus the content height";
        list.OnKeyMessage(qv::kWmKeyDown, qv::kVkHome, 0);
        EXPECT_EQ(list.ScrollOffset(), 0);
        const int top = f.holder->rect.top;
        // At offset 0 the second window sits one row (20 pixels) below the holder's top.
        EXPECT_EQ(list.ShownWindows().at(1)->rect.top - top, 20);
        list.OnKeyMessage(qv::kWmKeyDown, qv::kVkDown, 0);
        // Down scrolled 40 pixels here: the second window moved from 20 to -20.
        EXPECT_EQ(list.ShownWindows().at(1)->rect.top - top, -20) << "windows move with the content";
        list.noScroll = true;
        list.OnKeyMessage(qv::kWmKeyDown, qv::kVkHome, 0);
        // With noScroll set, Home leaves the offset where Down put it.
        EXPECT_EQ(list.ScrollOffset(), -40) << "noscroll: nothing moves";
    }
}

TEST(WindowList, ADroppedLinkMakesARecordWithTheAcceptedFields)
{
    for (bool everyField : {false, true})
    {
        // The drop accepts only shortcuts to class "other"; the field list copies either just rank
        // or every field, via the "*" wildcard.
        CListFixture f("", std::string("<acceptdrop><class>other</class>") +
                               (everyField ? "<field>*</field>" : "<field>rank</field>") + "</acceptdrop>");
        CDataBaseNode* source = CampaignRoot().FindOrCreateNode("library.sword", false, 0);
        source->CreateChild("rank", 1)->GetValueAs<CNumberValue>()->Set(7);
        source->CreateChild("label", 2)->GetValueAs<CStringValue>()->SetText("Sword");
        // The empty link field is skipped; if it is copied anyway, the check below only asks that
        // it stay empty.
        source->CreateChild("link", 8); // empty: skipped
        CWindowListControl& list = f.Open();
        CDragDropToken token;
        token.SetType("shortcut");
        token.SetShortcutData("other", "library.sword");
        token.SetDatabaseNode(source);
        // A return of 1 means the drop was taken; the new record gets the first free number under
        // "people".
        EXPECT_EQ(list.OnDrop(qv::kWmLButtonUp, 0, PackedPoint(1, 1), &token), 1);
        CDataBaseNode* made = f.people->GetChild("id-00001");
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetChild("rank")->GetValueAs<CNumberValue>()->Get(), 7);
        EXPECT_EQ(made->GetChild("label") != nullptr, everyField);
        if (CDataBaseNode* link = made->GetChild("link"))
        {
            EXPECT_TRUE(link->GetValueAs<CWindowReferenceValue>()->IsEmpty());
        }
        EXPECT_EQ(f.Names(), "id-00001");
        token.SetShortcutData("item", "library.sword");
        // The same token with an unaccepted class is refused and returns 0.
        EXPECT_EQ(list.OnDrop(qv::kWmLButtonUp, 0, PackedPoint(1, 1), &token), 0) << "a class not accepted";
    }
}

// Mends: what scripts do while the list walks its windows.

TEST(WindowList, ScriptsThatChangeTheListDuringAPassFreeNothingItWalks)
{
    // Each script changes the list from inside a pass; the list ends consistent.
    const struct
    {
        const char* script;
        const char* expected;
    } cases[] = {
        // closing every window from inside the filter
        {"function onFilter(w) if not done then done = true; self.closeAll() end return true end", ""},
        // deleting records from inside the filter
        {"function onFilter(w) local n = w.getDatabaseNode(); if n.getName() == 'a' then "
         "n.getParent().getChild('b').delete() end return true end",
         "a c"},
        // adding a record from inside the comparator
        {"function onSortCompare(a, b) if not done then done = true; self.createWindow('.z') end "
         "return a.getDatabaseNode().getName() > b.getDatabaseNode().getName() end",
         nullptr},
        // a comparator that closes windows
        {"function onSortCompare(a, b) b.close(); return true end", nullptr},
        // rebuilding the list from the comparator
        {"function onSortCompare(a, b) if not done then done = true; "
         "self.setDatabaseNode(self.getDatabaseNode()) end "
         "return false end",
         nullptr},
        // a rearranged handler that closes everything
        {"function onListRearranged(c) self.closeAll() end", ""},
        // deleting a compared record from inside the comparator, then reading its kept child
        {"function onSortCompare(a, b) local n = b.getDatabaseNode(); local r = n.getChild('rank'); "
         "if n.getName() == 'b' then n.delete() end gone = r.getValue(); return false end",
         "a c"},
        // a record's onDelete (set from the filter) deleting another record
        {"function onFilter(w) local n = w.getDatabaseNode(); if n.getName() == 'a' then "
         "n.onDelete = function(d) d.getParent().getChild('c').delete() end n.delete() end "
         "return true end",
         "b"},
        // rebuilding the list from its filter and from its rearranged handler
        {"function onFilter(w) if not done then done = true; "
         "self.setDatabaseNode(self.getDatabaseNode()) end return true end",
         "a b c"},
        {"function onListRearranged(c) if not done then done = true; "
         "self.setDatabaseNode(self.getDatabaseNode()) end end",
         "a b c"},
    };
    for (const auto& c : cases)
    {
        CListFixture f(c.script);
        f.Person("a", 1);
        f.Person("b", 2);
        f.Person("c", 3);
        CWindowListControl& list = f.Open();
        // Both passes run in one chunk; t keeps script references to the windows while closed ones
        // are freed afterwards.
        ASSERT_EQ(f.Run("list.applyFilter(); list.applySort(); t = list.getWindows()"), 0) << f.error;
        list.OnBoundsChanged(1);
        // After the layout, closed windows are freed, so only live ones should remain in the list.
        WindowStack().DeleteClosedWindows();
        // Each window of the list is alive and bound to a live record of the data source.
        for (CWindowInstance* window : list.Windows())
        {
            EXPECT_FALSE(window->IsClosing()) << c.script;
            ASSERT_NE(window->Node(), nullptr) << c.script;
            EXPECT_EQ(window->Node()->GetParent(), f.people) << c.script;
        }
        // Cases whose result depends on the order of calls have no expected names and only check
        // consistency.
        if (c.expected)
        {
            EXPECT_EQ(f.Names(), c.expected) << c.script;
        }
    }
}

TEST(WindowList, APassWhoseScriptClosesTheListsWindowEndsCleanly)
{
    // The list's own window closes from inside each pass; its list goes with it afterwards.
    const char* scripts[] = {
        "function onFilter(w) if armed then window.close() end return true end",
        "function onSortCompare(a, b) if armed then window.close() end return true end",
        "function onSortCompare(a, b) if armed and not done then done = true; window.close() end "
        "return b.getDatabaseNode().getName() > a.getDatabaseNode().getName() end",
    };
    for (const char* script : scripts)
    {
        CListFixture f(std::string("function arm() armed = true end ") + script);
        f.Person("a", 1);
        f.Person("b", 2);
        f.Person("c", 3);
        CWindowListControl& list = f.Open();
        // Arming happens after Open, so the passes run while opening do not close the holder.
        ASSERT_EQ(f.Run("list.arm()"), 0) << f.error;
        // Everything is marked pending and applied at once, so the filter and sort passes run with
        // the script armed.
        list.SetAllPending();
        list.ApplyPending();
        EXPECT_TRUE(f.holder->IsClosing()) << script;
        WindowStack().DeleteClosedWindows();
        // Once freed, the holder can no longer be found by class.
        EXPECT_EQ(WindowStack().FindWindow("holder", ""), nullptr) << script;
    }
}

TEST(WindowList, AnItemsOnInitMayCloseOrRebuildTheList)
{
    const char* scripts[] = {
        "function onInit() windowlist.closeAll() end",
        "function onInit() if getDatabaseNode().getName() == 'b' then "
        "getDatabaseNode().getParent().getChild('c').delete() end end",
        "function onInit() if getDatabaseNode().getName() == 'a' then "
        "windowlist.setDatabaseNode(windowlist.getDatabaseNode()) end end",
    };
    for (const char* script : scripts)
    {
        CListFixture f("", "", script);
        f.Person("a", 1);
        f.Person("b", 2);
        f.Person("c", 3);
        CWindowListControl& list = f.Open();
        list.OnBoundsChanged(1);
        WindowStack().DeleteClosedWindows();
        // Whatever the onInit did, every remaining window must be bound to a record under
        // "people".
        for (CWindowInstance* window : list.Windows())
        {
            ASSERT_NE(window->Node(), nullptr) << script;
            EXPECT_EQ(window->Node()->GetParent(), f.people) << script;
        }
    }
}

TEST(WindowList, TheSkipMarkSwallowsNoRealRecord)
{
    // The item class keeps its records under "entries" of the data source: createWindow makes
    // its record there, and no child-added notice of the data source comes for it.
    CWindowStackFixture f;
    f.AddClasses(R"(<windowclass name="entry"><datasource>entries</datasource><sheetdata/></windowclass>
        <windowclass name="holder"><sheetdata><windowlist name="list"><bounds>0,0,100,100</bounds>
        <class>entry</class><datasource>book</datasource></windowlist></sheetdata></windowclass>)");
    CDataBaseNode* book = CampaignRoot().FindOrCreateNode("book", false, 0);
    book->CreateChild("entries", 0);
    CWindowInstance* holder = WindowStack().OpenWindow("holder", "", nullptr, false);
    auto* list = dynamic_cast<CWindowListControl*>(holder->FindControl("list"));
    ASSERT_NE(list, nullptr);
    // The window count before createWindow is taken as the baseline, so later counts are checked
    // relative to it.
    const size_t before = list->Windows().size();
    f.SetGlobal("list", list);
    // The new record goes under book.entries and is not a direct child of book, so book sends no
    // child-added notice for it; the list still adds its window.
    ASSERT_EQ(f.Run("list.createWindow()"), 0) << f.error;
    EXPECT_EQ(list->Windows().size(), before + 1);
    // A real record added afterwards gets its window.
    book->CreateChild("chapter", 0);
    EXPECT_EQ(list->Windows().size(), before + 2);
    EXPECT_EQ(list->Windows().back()->Node(), book->GetChild("chapter"));
}
