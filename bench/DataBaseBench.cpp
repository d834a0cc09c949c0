// Load, save and path lookups of a generated campaign database of about 100,000 nodes, and
// the memory the tree takes per node; the load and its peak memory beside a raw TinyXML parse
// of the same text (the "ratio" counters).
#include "app/ProgramState.h"
#include "database/CampaignDataBase.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseXmlReader.h"
#include "database/DataNode.h"
#include "database/NumberValue.h"
#include "database/StringValue.h"
#include "platform/Files.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <memory>
#include <random>
#include <string>
#include <tinyxml.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kLists = 10;
constexpr int kRecords = 500;
constexpr int kFields = 19;
constexpr int kNodes = kLists + kLists * kRecords + kLists * kRecords * kFields; // 100,010

// Ten lists of 500 records of 19 fields (numbers and strings, some nested one level).
void BuildCampaign()
{
    CDataBaseNode& root = CampaignRoot();
    char name[32];
    for (int l = 0; l < kLists; ++l)
    {
        std::snprintf(name, sizeof name, "list%d", l);
        CDataBaseNode* list = root.CreateChild(name, NodeTypePlain, nullptr, 0, true);
        for (int r = 0; r < kRecords; ++r)
        {
            CDataBaseNode* record =
                list->CreateChild(list->MakeUniqueChildName(), NodeTypePlain, nullptr, 0, true);
            for (int f = 0; f < kFields; ++f)
            {
                std::snprintf(name, sizeof name, "field%02d", f);
                if (f % 3 == 0)
                {
                    CDataBaseNode* node = record->CreateChild(name, NodeTypeString, nullptr, 0, true);
                    node->GetValueAs<CStringValue>()->SetText("Some text of a record, " + std::to_string(r));
                }
                else
                {
                    CDataBaseNode* node = record->CreateChild(name, NodeTypeNumber, nullptr, 0, true);
                    node->GetValueAs<CNumberValue>()->Set(static_cast<float>(r * f) / 7.0f);
                }
            }
        }
    }
}

const std::string& CampaignText()
{
    static std::string text = []
    {
        DeleteAllTopLevelNodes();
        BuildCampaign();
        std::string built = BuildCampaignDatabaseText(CampaignRoot());
        DeleteAllTopLevelNodes();
        return built;
    }();
    return text;
}

void LoadText(const std::string& text)
{
    std::unique_ptr<CDataNode> document(ParseXmlText(text.c_str(), "db.xml", nullptr));
    LoadDataBaseXml(document.get(), &CampaignRoot(), false, nullptr, -1, -1, nullptr);
}

void BM_LoadDatabase(benchmark::State& state)
{
    ProgramMode = ModeHost;
    const std::string& text = CampaignText();
    for (auto _ : state)
    {
        LoadText(text);
        state.PauseTiming();
        DeleteAllTopLevelNodes();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
    state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_LoadDatabase)->Unit(benchmark::kMillisecond);

// What the load is measured against: TinyXML alone parsing (and freeing) the same text.
void BM_RawTinyXmlParse(benchmark::State& state)
{
    const std::string& text = CampaignText();
    for (auto _ : state)
    {
        TiXmlDocument document;
        document.Parse(text.c_str());
        benchmark::DoNotOptimize(document.RootElement());
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_RawTinyXmlParse)->Unit(benchmark::kMillisecond);

// The parse with its guards and the element view, without the database reader.
void BM_ParseXmlText(benchmark::State& state)
{
    const std::string& text = CampaignText();
    for (auto _ : state)
    {
        std::unique_ptr<CDataNode> document(ParseXmlText(text.c_str(), "db.xml", nullptr));
        benchmark::DoNotOptimize(document.get());
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_ParseXmlText)->Unit(benchmark::kMillisecond);

double CpuMilliseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

// CPU time of work run in a child process, which starts from this process's heap as it is:
// a heap left fragmented by earlier work slows the allocator enough to tilt a comparison.
double CpuMillisecondsInChild(const std::function<void()>& work)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return -1;
    pid_t child = ::fork();
    if (child == 0)
    {
        double start = CpuMilliseconds();
        work();
        double spent = CpuMilliseconds() - start;
        ssize_t written = ::write(pipeEnds[1], &spent, sizeof spent);
        ::_exit(written == sizeof spent ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    double spent = -1;
    if (child < 0 || ::read(pipeEnds[0], &spent, sizeof spent) != sizeof spent)
        spent = -1;
    ::close(pipeEnds[0]);
    if (child > 0)
        ::waitpid(child, nullptr, 0);
    return spent;
}

// The load and the raw parse, each in a child that starts from the same heap: "ratio" is the
// load's CPU time (parse, element view, reader) over TinyXML's parse of the same text.
void BM_LoadBesideRawParse(benchmark::State& state)
{
    ProgramMode = ModeHost;
    const std::string& text = CampaignText();
    double raw = 0, load = 0;
    for (auto _ : state)
    {
        raw += CpuMillisecondsInChild(
            [&text]
            {
                TiXmlDocument document;
                document.Parse(text.c_str());
                benchmark::DoNotOptimize(document.RootElement());
            });
        load += CpuMillisecondsInChild([&text] { LoadText(text); });
    }
    state.counters["raw_ms"] = raw / double(state.iterations());
    state.counters["load_ms"] = load / double(state.iterations());
    state.counters["ratio"] = load / raw;
}
BENCHMARK(BM_LoadBesideRawParse)->Unit(benchmark::kMillisecond);

size_t BytesInUse()
{
    malloc_trim(0);
    return mallinfo2().uordblks;
}

// Memory in use at the peaks: TinyXML's tree alone; the parsed view (tree and views); the
// load's peak (tree, views and the database tree, before the document is freed). Per database
// node, and as ratios to TinyXML's.
void BM_PeakMemory(benchmark::State& state)
{
    ProgramMode = ModeHost;
    const std::string& text = CampaignText();
    double raw = 0, parsed = 0, loaded = 0;
    for (auto _ : state)
    {
        size_t before = BytesInUse();
        {
            TiXmlDocument document;
            document.Parse(text.c_str());
            raw = double(BytesInUse() - before);
        }
        before = BytesInUse();
        std::unique_ptr<CDataNode> document(ParseXmlText(text.c_str(), "db.xml", nullptr));
        parsed = double(BytesInUse() - before);
        LoadDataBaseXml(document.get(), &CampaignRoot(), false, nullptr, -1, -1, nullptr);
        loaded = double(BytesInUse() - before);
        document.reset();
        state.PauseTiming();
        DeleteAllTopLevelNodes();
        state.ResumeTiming();
    }
    state.counters["tinyxml_B_per_node"] = raw / kNodes;
    state.counters["parsed_B_per_node"] = parsed / kNodes;
    state.counters["loaded_B_per_node"] = loaded / kNodes;
    state.counters["parsed_ratio"] = parsed / raw;
    state.counters["loaded_ratio"] = loaded / raw;
}
BENCHMARK(BM_PeakMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SaveDatabase(benchmark::State& state)
{
    ProgramMode = ModeHost;
    LoadText(CampaignText());
    std::string path = "/tmp/qv_bench_db_" + std::to_string(getpid()) + ".xml";
    for (auto _ : state)
        if (SaveCampaignDatabase(path, CampaignRoot()) != 0)
            state.SkipWithError("save failed");
    qv::RemoveFile(path);
    DeleteAllTopLevelNodes();
    state.SetItemsProcessed(state.iterations() * kNodes);
}
BENCHMARK(BM_SaveDatabase)->Unit(benchmark::kMillisecond);

void BM_FindNode(benchmark::State& state)
{
    LoadText(CampaignText());
    std::mt19937 random(1);
    std::vector<std::string> paths;
    char path[64];
    for (int i = 0; i < 4096; ++i)
    {
        std::snprintf(path, sizeof path, "list%d.id-%05d.field%02d", static_cast<int>(random() % kLists),
                      static_cast<int>(random() % kRecords) + 1, static_cast<int>(random() % kFields));
        paths.push_back(path);
    }
    size_t i = 0, found = 0;
    for (auto _ : state)
    {
        CDataBaseNode* node = CampaignRoot().FindNode(paths[i++ & 4095], false);
        found += node != nullptr;
        benchmark::DoNotOptimize(node);
    }
    if (found != i)
        state.SkipWithError("a path was not found");
    DeleteAllTopLevelNodes();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FindNode);

void BM_MemoryPerNode(benchmark::State& state)
{
    const std::string& text = CampaignText();
    std::unique_ptr<CDataNode> document(ParseXmlText(text.c_str(), "db.xml", nullptr));
    double perNode = 0;
    for (auto _ : state)
    {
        malloc_trim(0);
        size_t before = mallinfo2().uordblks;
        LoadDataBaseXml(document.get(), &CampaignRoot(), false, nullptr, -1, -1, nullptr);
        size_t after = mallinfo2().uordblks;
        perNode = static_cast<double>(after - before) / kNodes;
        state.PauseTiming();
        DeleteAllTopLevelNodes();
        state.ResumeTiming();
    }
    state.counters["bytes_per_node"] = perNode;
}
BENCHMARK(BM_MemoryPerNode)->Iterations(3)->Unit(benchmark::kMillisecond);
} // namespace
