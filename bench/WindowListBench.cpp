// A window list with a script filter and a script comparator: the time of a rebuild, a filter
// pass, a sort pass (each with the layout that follows) and a scroll step. The sort pass is the
// shown list sorted again by the other of two columns, as a user switching the sort key sees it,
// at 500, 2,000 and 8,000 records; the first sort right after a rebuild is measured apart.
// The yardstick (plain_lua_ms, ratio) is plain Lua on plain tables in a state of its own: each
// record a table holding its values, filtered by the same threshold and sorted by the same
// column with table.sort; beside the rebuild, the same tables made anew and then filtered and
// sorted. The yardstick of earlier rounds is printed beside it for history (closure_lua_ms,
// closure_ratio): there every value was reached through three closure calls, as the list's
// scripts reach it through methods, which made it pay for much of what it was to measure.
// Beside the sort pass, plain Lua makes the very calls the list makes (merge_lua_ms,
// merge_ratio): the same records reached through the same three closure calls, sorted by the
// list's merge by passes, so both make the same comparisons in the same order.
// Processor time of this thread, medians of interleaved runs. Each measured piece runs in a
// function of its own (SortWindows for the list, Yardstick<...> for plain Lua), so that a run
// under callgrind --toggle-collect counts the instructions of each alone.
#include "BenchHost.h"
#include "app/ProgramState.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseScriptBinding.h"
#include "database/DataNode.h"
#include "database/NumberValue.h"
#include "database/StringValue.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/DXCore.h"
#include "ruleset/AssetManager.h"
#include "script/ScriptBudget.h"
#include "script/ScriptState.h"
#include "windows/WindowClass.h"
#include "windows/WindowInstance.h"
#include "windows/WindowListControl.h"
#include "windows/WindowStack.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <lua.hpp>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int kRecords = 2000;
constexpr int kSortSizes[] = {500, 2000, 8000};

const char* kClasses = R"(<root>
<windowclass name="row"><placement><size width="260" height="24"/></placement><sheetdata>
  <stringfield name="name"><bounds>24,2,-4,20</bounds></stringfield>
  <numberfield name="rank"><bounds>2,2,20,20</bounds></numberfield>
</sheetdata></windowclass>
<windowclass name="holder"><placement><size width="300" height="600"/></placement><sheetdata>
  <windowlist name="list"><bounds>0,0,300,600</bounds><class>row</class><datasource>people</datasource>
  <script>
    threshold = 0
    key = "rank"
    function setThreshold(n) threshold = n end
    function setKey(k) key = k end
    local function value(w, name) return w.getDatabaseNode().getChild(name).getValue() end
    function onFilter(w) return value(w, "rank") >= threshold end
    function onSortCompare(a, b) return value(a, key) > value(b, key) end
  </script></windowlist>
</sheetdata></windowclass></root>)";

using benchhost::Median;
using benchhost::ThreadCpuMs;

// Plain Lua: the records as plain tables, filtered and sorted by the list's rules.
const char* kPlainTables = R"(
    windows = {}
    function fill(count)
        windows = {}
        for i = 0, count - 1 do
            windows[#windows + 1] = { rank = (i * 7919) % 100, order = (i * 4271) % count }
        end
    end
    -- Every record is filtered and the whole list sorted, from its last order, as the list
    -- does with its windows.
    function pass(threshold, key)
        local shown = 0
        for _, w in ipairs(windows) do
            w.shown = w.rank >= threshold
            if w.shown then shown = shown + 1 end
        end
        table.sort(windows, function(a, b) return a[key] > b[key] end)
        return shown
    end
    function rebuild(count, threshold, key)
        local made = {}
        for i = 0, count - 1 do
            made[#made + 1] = { name = "Person " .. i, rank = (i * 7919) % 100, order = (i * 4271) % count }
        end
        windows = made
        return pass(threshold, key)
    end)";

// The yardstick of earlier rounds: each record a window object reaching its node's values
// through methods, as the list's scripts reach them.
const char* kClosureTables = R"(
    local function number(v) return { getValue = function() return v end } end
    local function node(rank, order)
        local children = { rank = number(rank), order = number(order) }
        return { getChild = function(name) return children[name] end }
    end
    windows = {}
    function fill(count)
        windows = {}
        for i = 0, count - 1 do
            local n = node((i * 7919) % 100, (i * 4271) % count)
            windows[#windows + 1] = { getDatabaseNode = function() return n end }
        end
    end
    local function value(w, name) return w.getDatabaseNode().getChild(name).getValue() end
    -- The shown windows stay in their last order, as the list's windows do.
    local shown = {}
    function pass(threshold, key)
        local kept = {}
        for _, w in ipairs(shown) do
            if value(w, "rank") >= threshold then kept[#kept + 1] = w end
        end
        if #kept ~= #windows then
            kept = {}
            for _, w in ipairs(windows) do
                if value(w, "rank") >= threshold then kept[#kept + 1] = w end
            end
        end
        table.sort(kept, function(a, b) return value(a, key) > value(b, key) end)
        shown = kept
        return #shown
    end
    -- The list's sort pass with the list's calls: the comparator a function like the list's
    -- onSortCompare, runs of 1, 2, 4, ... merged pairwise from the front, pass after pass.
    function merge(threshold, key)
        local function after(a, b) return value(a, key) > value(b, key) end
        local items, count, width = windows, #windows, 1
        while width < count do
            local merged = {}
            for low = 1, count, 2 * width do
                local left, right = low, math.min(low + width, count + 1)
                local middle, high, out = right, math.min(low + 2 * width, count + 1), low
                while left < middle and right < high do
                    if after(items[left], items[right]) then
                        merged[out] = items[right]; right = right + 1
                    else
                        merged[out] = items[left]; left = left + 1
                    end
                    out = out + 1
                end
                while left < middle do merged[out] = items[left]; left = left + 1; out = out + 1 end
                while right < high do merged[out] = items[right]; right = right + 1; out = out + 1 end
            end
            items, width = merged, width * 2
        end
        windows = items
        return count
    end
    -- A rebuild's work in plain Lua: every window made anew with its controls and its
    -- script object, then filtered and sorted.
    local windowMeta = { __index = { getClass = function() return "row" end } }
    local controlMeta = { __index = {
        getValue = function(self) return self.source.getValue() end,
        setValue = function(self, v) self.text = v end } }
    function rebuild(count, threshold, key)
        local made = {}
        for i = 0, count - 1 do
            local n = node((i * 7919) % 100, (i * 4271) % count)
            local w = setmetatable({ getDatabaseNode = function() return n end }, windowMeta)
            w.name = setmetatable({ source = number("Person " .. i) }, controlMeta)
            w.rank = setmetatable({ source = n.getChild("rank") }, controlMeta)
            made[#made + 1] = w
        end
        windows = made
        shown = {}
        return pass(threshold, key)
    end)";

// A yardstick in a Lua state of its own, with the records of one of the scripts above.
class CPlainLuaList
{
public:
    CPlainLuaList(const char* script, int records) : L(luaL_newstate())
    {
        luaL_openlibs(L);
        luaL_dostring(L, script);
        lua_getglobal(L, "fill");
        lua_pushinteger(L, records);
        lua_pcall(L, 1, 0, 0);
        m_records = records;
    }
    ~CPlainLuaList() { lua_close(L); }
    CPlainLuaList(const CPlainLuaList&) = delete;
    CPlainLuaList& operator=(const CPlainLuaList&) = delete;

    // The processor time of one filter and sort pass by the column named key.
    double PassMs(const char* key) { return TimeCall("pass", key, false); }
    // The processor time of the list's sort by the column named key, with the list's calls.
    double MergeMs(const char* key) { return TimeCall("merge", key, false); }
    // The processor time of making every window anew, then a filter and sort pass.
    double RebuildMs(const char* key) { return TimeCall("rebuild", key, true); }

private:
    double TimeCall(const char* function, const char* key, bool withCount)
    {
        double start = ThreadCpuMs();
        lua_getglobal(L, function);
        if (withCount)
            lua_pushinteger(L, m_records);
        lua_pushinteger(L, 0);
        lua_pushstring(L, key);
        lua_pcall(L, withCount ? 3 : 2, 1, 0);
        lua_pop(L, 1);
        return ThreadCpuMs() - start;
    }

    lua_State* L;
    int m_records = 0;
};

using Measure = double (CPlainLuaList::*)(const char* key);

// One yardstick measured, each in a function of its own (not merged with the others by the
// optimiser) for a profiler.
template <int Which> [[gnu::noipa]] double Yardstick(CPlainLuaList& list, Measure measure, const char* key)
{
    // Not a tail call: the profiler sees this function return.
    double ms = (list.*measure)(key);
    benchmark::DoNotOptimize(ms);
    return ms;
}

// The yardsticks of a benchmark and what they measure (PassMs or RebuildMs); with sameCalls
// also the list's sort with the list's calls, its records first sorted as the list's first
// sort left them.
struct SYardsticks
{
    CPlainLuaList plain, closures, merges;
    Measure measure;
    bool sameCalls;
    SYardsticks(int records, Measure what, bool withSameCalls = false)
        : plain(kPlainTables, records), closures(kClosureTables, records), merges(kClosureTables, records),
          measure(what), sameCalls(withSameCalls)
    {
        if (sameCalls)
            merges.MergeMs("rank");
    }
};

// The benchmark's iterations: prepare (not timed, naming the column the pass sorts by), then
// work, timed, beside one run of each yardstick by that column; the medians, and the ratios to
// them, become the benchmark's counters.
template <class Prepare, class Work>
void TimeBeside(benchmark::State& state, Prepare prepare, Work work, SYardsticks& yardsticks)
{
    std::vector<double> ours, plainMs, closureMs, mergeMs;
    for (auto _ : state)
    {
        const char* key = prepare();
        double start = ThreadCpuMs();
        work();
        ours.push_back(ThreadCpuMs() - start);
        state.SetIterationTime(ours.back() / 1e3);
        plainMs.push_back(Yardstick<0>(yardsticks.plain, yardsticks.measure, key));
        closureMs.push_back(Yardstick<1>(yardsticks.closures, yardsticks.measure, key));
        if (yardsticks.sameCalls)
            mergeMs.push_back(Yardstick<2>(yardsticks.merges, &CPlainLuaList::MergeMs, key));
    }
    const auto ratio = [&](const std::vector<double>& to) { return Median(to) > 0 ? Median(ours) / Median(to) : 0; };
    state.counters["ms"] = Median(ours);
    state.counters["plain_lua_ms"] = Median(plainMs);
    state.counters["ratio"] = ratio(plainMs);
    state.counters["closure_lua_ms"] = Median(closureMs);
    state.counters["closure_ratio"] = ratio(closureMs);
    if (yardsticks.sameCalls)
    {
        state.counters["merge_lua_ms"] = Median(mergeMs);
        state.counters["merge_ratio"] = ratio(mergeMs);
    }
}

class CListBench
{
public:
    explicit CListBench(int records = kRecords)
    {
        ProgramMode = ModeLocal;
        CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(1024, 768), 1024, 768);
        CScriptBudget::Instance().SetLimits(CScriptBudget::kDefaultInstructions,
                                            CScriptBudget::kDefaultMilliseconds);
        CScriptBudget::Instance().SetMemoryCap(CScriptBudget::kDefaultMemoryCap);
        CreateScriptState();
        CDataBaseScriptBinding::Instance().Install();
        WindowStack().CreateFreshScriptObject();
        m_document.reset(ParseXmlText(kClasses, "bench.xml", nullptr));
        for (CDataNode* child : m_document->Children())
        {
            auto windowClass = std::make_unique<CWindowClass>();
            windowClass->Load(child, 2002, TheAssetManager().Icons());
            std::string name = windowClass->name;
            TheAssetManager().WindowClasses().Put(name, std::move(windowClass));
        }
        people = CampaignRoot().FindOrCreateNode("people", false, 0);
        for (int i = 0; i < records; ++i)
        {
            CDataBaseNode* record = people->CreateChild("p" + std::to_string(10000 + i), 0);
            record->CreateChild("name", 2)->GetValueAs<CStringValue>()->SetText("Person " +
                                                                                std::to_string(i));
            // A spread of ranks that is not already in order.
            record->CreateChild("rank", 1)->GetValueAs<CNumberValue>()->Set(float((i * 7919) % 100));
            // A second column in an order of its own: sorting by one after the other is work.
            record->CreateChild("order", 1)->GetValueAs<CNumberValue>()->Set(float((i * 4271) % records));
        }
        holder = WindowStack().OpenWindow("holder", "", nullptr, false);
        list = holder ? dynamic_cast<CWindowListControl*>(holder->FindControl("list")) : nullptr;
    }
    ~CListBench()
    {
        WindowStack().CloseAll();
        WindowStack().DeleteClosedWindows();
        WindowStack().ReleaseScriptObject();
        people->Delete();
        TheAssetManager().Clear();
        CloseScriptState();
        CDXCore::Instance().ReleaseDevice();
        ProgramMode = ModeNone;
    }
    // The list made anew from the data source (the windows it closes are freed).
    void Rebuild()
    {
        Call("setDatabaseNode",
             [&](lua_State* L) { CDataBaseScriptBinding::Instance().PushNode(L, people); });
        WindowStack().DeleteClosedWindows();
    }
    // Calls a method of the list's script object with one argument pushed by push.
    template <class Push> void Call(const char* method, Push push)
    {
        lua_State* L = ScriptState();
        list->PushScriptObject();
        lua_getfield(L, -1, method);
        lua_remove(L, -2);
        push(L);
        if (lua_pcall(L, 1, 0, 0) != 0)
            lua_pop(L, 1);
    }

    CDataBaseNode* people = nullptr;
    CWindowInstance* holder = nullptr;
    CWindowListControl* list = nullptr;

private:
    std::unique_ptr<CDataNode> m_document;
};

// The list made anew (every window closed and made again), beside plain Lua making as many
// windows with their controls and script objects and filtering and sorting them.
void BM_WindowListRebuild(benchmark::State& state)
{
    CListBench bench;
    if (!bench.list)
        return state.SkipWithError("no list");
    SYardsticks yardsticks(kRecords, &CPlainLuaList::RebuildMs);
    TimeBeside(
        state, [] { return "rank"; },
        [&]
        {
            bench.Rebuild();
            bench.holder->Layout(false, false);
        },
        yardsticks);
    state.SetLabel(std::to_string(bench.list->Windows().size()) + " windows");
}

// A filter pass with a new threshold; with argument 1 the layout of the window follows.
void BM_WindowListFilter(benchmark::State& state)
{
    CListBench bench;
    if (!bench.list)
        return state.SkipWithError("no list");
    const bool layOut = state.range(0) != 0;
    int threshold = 0;
    for (auto _ : state)
    {
        threshold = (threshold + 37) % 100;
        bench.Call("setThreshold", [&](lua_State* L) { lua_pushinteger(L, threshold); });
        bench.Call("applyFilter", [&](lua_State* L) { lua_pushboolean(L, layOut); });
        bench.list->ApplyPending();
    }
    state.SetLabel(layOut ? "with layout" : "pass only");
}

// The shown list of range(0) records sorted again by the other column (the category, filter
// and sort passes), as when a user switches the sort key; with range(1) 1 the layout of the
// window follows.
void BM_WindowListSort(benchmark::State& state)
{
    const int records = int(state.range(0));
    CListBench bench(records);
    if (!bench.list)
        return state.SkipWithError("no list");
    const bool layOut = state.range(1) != 0;
    bench.holder->Layout(false, false);
    SYardsticks yardsticks(records, &CPlainLuaList::PassMs, true);
    bool byOrder = false;
    TimeBeside(
        state,
        [&]
        {
            byOrder = !byOrder;
            const char* key = byOrder ? "order" : "rank";
            bench.Call("setKey", [&](lua_State* L) { lua_pushstring(L, key); });
            return key;
        },
        [&]
        {
            bench.Call("applySort", [&](lua_State* L) { lua_pushboolean(L, layOut); });
            bench.list->ApplyPending();
        },
        yardsticks);
    state.SetLabel(std::to_string(records) + (layOut ? " records, with layout" : " records, passes only"));
}

// The first passes over 2,000 new windows in key order, right after a rebuild (they pay for
// the windows' first method reads and for collecting what the rebuild left).
void BM_WindowListSortAfterRebuild(benchmark::State& state)
{
    CListBench bench;
    if (!bench.list)
        return state.SkipWithError("no list");
    SYardsticks yardsticks(kRecords, &CPlainLuaList::PassMs);
    TimeBeside(
        state,
        [&]
        {
            bench.Rebuild();
            return "rank";
        },
        [&]
        {
            bench.Call("applySort", [&](lua_State* L) { lua_pushboolean(L, false); });
            bench.list->ApplyPending();
        },
        yardsticks);
}

void BM_WindowListScrollStep(benchmark::State& state)
{
    CListBench bench;
    if (!bench.list)
        return state.SkipWithError("no list");
    bench.holder->Layout(false, false);
    int direction = -30;
    for (auto _ : state)
    {
        if (bench.list->ScrollOffset() <= -bench.list->ContentHeight() + 30 ||
            bench.list->ScrollOffset() >= 0)
            direction = -direction;
        bench.list->ScrollBy(0, direction);
    }
}
} // namespace

BENCHMARK(BM_WindowListRebuild)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowListFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowListSort)
    ->ArgsProduct({{kSortSizes[0], kSortSizes[1], kSortSizes[2]}, {0}})
    ->Args({kRecords, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowListSortAfterRebuild)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowListScrollStep)->Unit(benchmark::kMicrosecond);
