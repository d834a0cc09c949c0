// What a player's formatted text of a megabyte makes the host hold: the bytes its tree really
// takes from the allocator, against what the allowances count for it before it is read (the
// measure) and once it is (the tree), for stories of short and long paragraphs, bold words,
// empty paragraphs, links and a text of odd tags; and the time the measure takes.
#include "database/DataNode.h"
#include "database/FormattedTextValue.h"
#include "database/FormattedTextXml.h"
#include "database/WindowClassSources.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <memory>
#include <string>

namespace
{
constexpr size_t kTextBytes = 1u << 20;

// Pieces of one kind until the text is as long as a player may send.
std::string Repeated(const std::string& piece)
{
    std::string text;
    while (text.size() + piece.size() <= kTextBytes)
        text += piece;
    return text;
}

std::string Shape(int shape)
{
    switch (shape)
    {
    case 0:
        return Repeated("<p>" + std::string(20, 'w') + "</p>\n");
    case 1:
        return Repeated("<p>" + std::string(50, 'w') + "</p>\n");
    case 2:
        return Repeated("<p><b>Bold </b>" + std::string(95, 'w') + "</p>\n");
    case 3:
        return Repeated("<p> </p>\n");
    case 4:
        return "<p>" + std::string(kTextBytes - 8, 'w') + "</p>\n";
    case 5:
        return "<linklist>\n" + Repeated("\t<link class=\"npc\" recordname=\".id-00001\">Orc </link>\n") +
               "</linklist>\n";
    case 6:
        return Repeated("<list>\n\t<li>item </li>\n\t<li indent=\"2\">more </li>\n</list>\n");
    default:
        return Repeated("<p\v/>");
    }
}

const char* const kShapeNames[] = {"20-character paragraphs", "50-character paragraphs",
                                   "100-character paragraphs opening with a bold word", "empty paragraphs",
                                   "one paragraph", "links", "lists", "<p\\v/>"};

size_t AllocatedNow()
{
    return mallinfo2().uordblks;
}

// Reads the text as the host reads a player's last piece; the bytes the tree holds once the
// parser's own document is gone.
void BM_TextHolding(benchmark::State& state)
{
    SetWindowClassSourceLookup(
        [](std::string_view className, std::string& source)
        {
            source = "npc";
            return className == "npc";
        });
    const std::string text = Shape(int(state.range(0)));
    size_t allocated = 0;
    int64_t tree = 0;
    for (auto _ : state)
    {
        CFormattedTextValue value(nullptr);
        const size_t before = AllocatedNow();
        {
            const std::string document = "<root version=\"2.02\">\n" + text + "</root>";
            std::unique_ptr<CDataNode> root(ParseXmlText(document.c_str(), "", nullptr));
            value.ReadFromElement(*root, nullptr);
        }
        allocated = AllocatedNow() - before;
        tree = value.Holding().bytes;
    }
    SetWindowClassSourceLookup(nullptr);
    state.SetLabel(kShapeNames[state.range(0)]);
    state.counters["text"] = double(text.size());
    state.counters["measured"] = double(CFormattedTextXml::HoldingOfText(text));
    state.counters["tree"] = double(tree);
    state.counters["allocated"] = double(allocated);
}
BENCHMARK(BM_TextHolding)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->Iterations(1);

// The measure alone, as the host runs it on every player's last piece.
void BM_MeasureText(benchmark::State& state)
{
    const std::string text = Shape(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CFormattedTextXml::HoldingOfText(text));
    state.SetLabel(kShapeNames[state.range(0)]);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_MeasureText)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
} // namespace
