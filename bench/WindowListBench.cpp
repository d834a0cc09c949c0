// A window list of 2,000 records with a script filter and a script comparator: the time of a
// rebuild, a filter pass, a sort pass (each with the layout that follows) and a scroll step.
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

#include <benchmark/benchmark.h>
#include <lua.hpp>
#include <memory>
#include <string>

namespace
{
constexpr int kRecords = 2000;

const char* kClasses = R"(<root>
<windowclass name="row"><placement><size width="260" height="24"/></placement><sheetdata>
  <stringfield name="name"><bounds>24,2,-4,20</bounds></stringfield>
  <numberfield name="rank"><bounds>2,2,20,20</bounds></numberfield>
</sheetdata></windowclass>
<windowclass name="holder"><placement><size width="300" height="600"/></placement><sheetdata>
  <windowlist name="list"><bounds>0,0,300,600</bounds><class>row</class><datasource>people</datasource>
  <script>
    threshold = 0
    function setThreshold(n) threshold = n end
    local function rank(w) return w.getDatabaseNode().getChild("rank").getValue() end
    function onFilter(w) return rank(w) >= threshold end
    function onSortCompare(a, b) return rank(a) > rank(b) end
  </script></windowlist>
</sheetdata></windowclass></root>)";

class CListBench
{
public:
    CListBench()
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
        for (int i = 0; i < kRecords; ++i)
        {
            CDataBaseNode* record = people->CreateChild("p" + std::to_string(10000 + i), 0);
            record->CreateChild("name", 2)->GetValueAs<CStringValue>()->SetText("Person " +
                                                                                std::to_string(i));
            // A spread of ranks that is not already in order.
            record->CreateChild("rank", 1)->GetValueAs<CNumberValue>()->Set(float((i * 7919) % 100));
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

void BM_WindowListRebuild(benchmark::State& state)
{
    CListBench bench;
    if (!bench.list)
        return state.SkipWithError("no list");
    for (auto _ : state)
    {
        bench.Rebuild();
        bench.holder->Layout(false, false);
    }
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

// The passes over 2,000 new windows in key order (the category and filter passes and the sort
// by the script comparator); with argument 1 the layout of the window follows.
void BM_WindowListSort(benchmark::State& state)
{
    CListBench bench;
    if (!bench.list)
        return state.SkipWithError("no list");
    const bool layOut = state.range(0) != 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        bench.Rebuild();
        state.ResumeTiming();
        bench.Call("applySort", [&](lua_State* L) { lua_pushboolean(L, layOut); });
        bench.list->ApplyPending();
    }
    state.SetLabel(layOut ? "with layout" : "passes only");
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

BENCHMARK(BM_WindowListRebuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowListFilter)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowListSort)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowListScrollStep)->Unit(benchmark::kMicrosecond);
