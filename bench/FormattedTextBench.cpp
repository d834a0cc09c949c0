// Formatted text: laying out a 50-page text (about 100,000 characters) and the latency of
// typing a character at its end (the key, then the layout the next frame draws).
#include "database/DataNode.h"
#include "database/FormattedTextValue.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/gfx/RecordingDevice.h"
#include "platform/input/WindowMessages.h"
#include "render/DXCore.h"
#include "render/TextState.h"
#include "windows/FormattedTextEditor.h"
#include "windows/FormattedTextLayout.h"

#include <benchmark/benchmark.h>
#include <memory>
#include <string>

namespace
{
// 50 pages: each a heading, three paragraphs with bold and italic words, a list and a frame.
std::string FiftyPages()
{
    // Each page is a heading, three paragraphs of six repeats of the sentence with bold and italic
    // runs, a list and a frame.
    std::string xml;
    const std::string sentence =
        "The lantern swung in the draught and the shadows of the barrels crept along the wall. ";
    for (int page = 0; page < 50; ++page)
    {
        xml += "<h>Chapter " + std::to_string(page + 1) + "</h>";
        for (int p = 0; p < 3; ++p)
        {
            xml += "<p>";
            for (int s = 0; s < 6; ++s)
                xml += sentence + "<b>Bold words</b> and <i>italic ones</i> follow. ";
            xml += "</p>";
        }
        xml += "<list><li>A broken lantern</li><li>A trapdoor under the straw</li></list>";
        xml += "<frame><frameid>Keeper:</frameid>Mind the third step, it has been loose since the "
               "winter.</frame>";
    }
    return xml;
}

// A test fixture: it attaches a recording device at 640x480 and gives every font slot of the
// layout one font. It parses the fifty pages into a formatted text value and counts the characters
// of its plain text.
struct SText
{
    SText()
    {
        // The destructor releases this device, so each SText owns the device for its lifetime.
        CDXCore::Instance().AttachDevice(std::make_unique<qv::gfx::RecordingDevice>(640, 480), 640, 480);
        std::optional<std::string> glyphs = qv::ReadWholeFile(qv::InstallFolder() + "fonts/sans13.qvf");
        if (glyphs)
            font.LoadGlyphData(*glyphs);
        // All slots share the same glyphs, so every style is measured with one font.
        for (CTextState*& slot : layout.fonts)
            slot = &font;
        layout.width = 400;
        value = std::make_unique<CFormattedTextValue>(nullptr);
        std::string text = "<v>" + FiftyPages() + "</v>";
        // The pages are wrapped in a <v> element; the parsed tree is freed once the value has read
        // it.
        std::unique_ptr<CDataNode> element(ParseXmlText(text.c_str(), "bench", nullptr));
        value->ReadFromElement(*element, nullptr);
        characters = value->GetRoot()->PlainText().size();
    }
    ~SText() { CDXCore::Instance().ReleaseDevice(); }
    CTextState font;
    CFormattedTextLayout layout;
    std::unique_ptr<CFormattedTextValue> value;
    size_t characters = 0;
};

void BM_LayoutFiftyPages(benchmark::State& state)
{
    // Built outside the timing loop, so parsing and font loading are not timed.
    SText text;
    for (auto _ : state)
        benchmark::DoNotOptimize(text.layout.LayoutTree(RECT{0, 0, 400, 600}, *text.value->GetRoot()));
    state.counters["characters"] = double(text.characters);
    // The number of layout items from the last layout.
    state.counters["items"] = double(text.layout.Items().size());
}
BENCHMARK(BM_LayoutFiftyPages)->Unit(benchmark::kMillisecond);

void BM_TypeAtTheEnd(benchmark::State& state)
{
    SText text;
    CFormattedTextEditor editor(text.layout);
    editor.SetRoot(text.value->GetRoot());
    std::vector<CFormattedTextNode*> runs = editor.Runs();
    // The cursor is placed at the end of the last run, so each typed key appends to the text.
    text.layout.cursorRun = runs.back();
    text.layout.cursorOffset = int(runs.back()->text.size());
    for (auto _ : state)
    {
        // One 'x' per iteration, so the text grows by one character each time and later layouts
        // cover slightly more text.
        editor.OnKey(qv::kWmChar, 'x', false, false);
        // The layout the next frame would draw after the key.
        benchmark::DoNotOptimize(text.layout.LayoutTree(RECT{0, 0, 400, 600}, *text.value->GetRoot()));
    }
}
BENCHMARK(BM_TypeAtTheEnd)->Unit(benchmark::kMillisecond);
} // namespace
