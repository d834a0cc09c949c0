// Loading campaign files with many distinct holders: one node held by every user, and one
// record per user, each held and owned by its user.
#include "app/ProgramState.h"
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseXmlReader.h"
#include "database/DataNode.h"
#include "net/NetUser.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <string>

namespace
{
// Builds a campaign file in which `users` distinct holders appear. With oneNode set, they all sit
// on one shared node with a string note. Otherwise there is one record per user under charsheet.
// For i = 0 that record line is `<id-00001><holder name="user0000000" owner="true" /><hp
// type="number">0</hp></id-00001>`.
std::string HolderFile(int users, bool oneNode)
{
    std::string text = "<root version=\"2.2\">\n";
    char line[128];
    if (oneNode)
    {
        text += "<shared>\n";
        for (int i = 0; i < users; ++i)
        {
            std::snprintf(line, sizeof line, "<holder name=\"user%07d\" />\n", i);
            text += line;
        }
        text += "<note type=\"string\">for everyone</note>\n</shared>\n";
    }
    else
    {
        text += "<charsheet>\n";
        for (int i = 0; i < users; ++i)
        {
            std::snprintf(
                line, sizeof line,
                "<id-%05d><holder name=\"user%07d\" owner=\"true\" /><hp type=\"number\">%d</hp></id-%05d>\n",
                i + 1, i, i, i + 1);
            text += line;
        }
        text += "</charsheet>\n";
    }
    return text + "</root>\n";
}

// Times only LoadDataBaseXml. Parsing and the cleanup after each load run with timing paused.
// Items count one per user per iteration.
void LoadHolders(benchmark::State& state, bool oneNode)
{
    ProgramMode = ModeHost;
    int users = static_cast<int>(state.range(0));
    std::string text = HolderFile(users, oneNode);
    for (auto _ : state)
    {
        state.PauseTiming();
        // The text is parsed anew in every iteration, outside the timed part, so each load reads a
        // fresh document.
        std::unique_ptr<CDataNode> document(ParseXmlText(text.c_str(), "db.xml", nullptr));
        state.ResumeTiming();
        LoadDataBaseXml(document.get(), &CampaignRoot(), false, nullptr, -1, -1, nullptr);
        state.PauseTiming();
        // A new host starts without any of these users.
        DeleteAllTopLevelNodes();
        ForgetKnownUsers();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * users);
}

void BM_LoadHoldersOfOneNode(benchmark::State& state)
{
    LoadHolders(state, true);
}
// At 40000 users, record ids reach id-40000 and names reach user0039999, which still fit their
// five- and seven-digit fields.
BENCHMARK(BM_LoadHoldersOfOneNode)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_LoadOneOwnerPerRecord(benchmark::State& state)
{
    LoadHolders(state, false);
}
BENCHMARK(BM_LoadOneOwnerPerRecord)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
} // namespace
