// Glyph fonts: the glyph file format, the font element, metrics and fitting, drawing with
// colours, and the fonts the glyph font tool makes.
#include "render/TextState.h"
#include "app/ProgramState.h"
#include "database/DataFileContext.h"
#include "database/DataNode.h"
#include "platform/Paths.h"
#include "platform/gfx/Texture.h"
#include "render/Graphics.h"
#include "tests/render/RenderFixtures.h"

#include <cstring>

namespace
{
struct Glyph
{
    unsigned char code, width, height;
    std::vector<unsigned char> alpha; // bottom row first, as stored
};

std::string GlyphFile(int32_t spacing, const std::vector<Glyph>& glyphs,
                      size_t padTo = CTextState::kGlyphRecords)
{
    std::string out(4, '\0');
    std::memcpy(out.data(), &spacing, 4);
    for (const Glyph& g : glyphs)
    {
        out += static_cast<char>(g.code);
        out += static_cast<char>(g.width);
        out += static_cast<char>(g.height);
        out.append(g.alpha.begin(), g.alpha.end());
    }
    for (size_t i = glyphs.size(); i < padTo; ++i)
        out += std::string("\x01\x00\x00", 3); // empty records for code 1
    return out;
}

Glyph Solid(unsigned char code, unsigned char width, unsigned char height)
{
    return Glyph{code, width, height, std::vector<unsigned char>(size_t(width) * height, 0xFF)};
}

std::string ToolFont(const char* name)
{
    // The tool writes the test fonts beside this test program.
    return qvtest::ReadFile(qv::InstallFolder() + "fonts/" + name);
}
} // namespace

using TextStateTest = RecordingCoreTest;

TEST_F(TextStateTest, GlyphFileRowsAdvancesAndLineHeight)
{
    Glyph a{'A', 2, 3, {10, 11, 20, 21, 30, 31}}; // bottom row 10 11, top row 30 31
    CTextState font;
    font.LoadGlyphData(GlyphFile(1, {a, Solid(' ', 4, 3)}));
    EXPECT_EQ(font.GetSpacing(), 1);
    ASSERT_TRUE(font.HasGlyph('A'));
    ASSERT_NE(font.GlyphPicture(), nullptr);
    CBitmap& glyphs = const_cast<CBitmap&>(*font.GlyphPicture());
    const RECT at = font.GlyphRect('A');
    EXPECT_EQ(at.Width(), 2);
    EXPECT_EQ(at.Height(), 3);
    ASSERT_TRUE(glyphs.Lock(nullptr));
    uint8_t p[4];
    EXPECT_EQ(glyphs.GetPixel(p, at.left, at.top, true)[3], 30); // top row of the bitmap = last row stored
    EXPECT_EQ(glyphs.GetPixel(p, at.left + 1, at.top + 2, true)[3], 11);
    EXPECT_EQ(p[0], 255); // white
    EXPECT_EQ(p[2], 255);
    glyphs.Unlock();
    EXPECT_EQ(font.Advance('A'), 1);
    EXPECT_EQ(font.Advance(' '), 3);
    EXPECT_EQ(font.Advance('B'), 0); // no glyph: no advance
    EXPECT_EQ(font.GetLineHeight(), 3);
    SIZE size;
    font.MeasureText("A BA\x01", 5, &size);
    EXPECT_EQ(size.cx, 1 + 3 + 0 + 1);
    EXPECT_EQ(size.cy, 3);
}

TEST_F(TextStateTest, SpacingNegativeWidensAndWithoutSpaceLineHeightIsZero)
{
    CTextState font;
    font.LoadGlyphData(GlyphFile(-2, {Solid('x', 7, 9)}));
    EXPECT_EQ(font.Advance('x'), 9);
    EXPECT_EQ(font.GetLineHeight(), 0);
}

TEST_F(TextStateTest, TruncatedFilesKeepOnlyWholeRecordsAndLaterRecordsReplace)
{
    std::string data = GlyphFile(0, {Solid('a', 3, 2), Solid('a', 5, 2), Solid('b', 4, 4)}, 3);
    data.resize(data.size() - 1); // 'b' is cut short
    CTextState font;
    font.LoadGlyphData(data);
    ASSERT_TRUE(font.HasGlyph('a'));
    EXPECT_EQ(font.GlyphRect('a').Width(), 5);
    EXPECT_FALSE(font.HasGlyph('b'));
    CTextState empty;
    empty.LoadGlyphData(std::string("\x01\x00", 2));
    EXPECT_EQ(empty.GetLineHeight(), 0);
}

TEST_F(TextStateTest, FitTextTable)
{
    CTextState font;
    font.LoadGlyphData(GlyphFile(0, {Solid('i', 3, 5), Solid('m', 8, 5), Solid(' ', 4, 5)}));
    struct Case
    {
        const char* text;
        int maxWidth;
        int count, width;
    } cases[] = {
        {"iii", 9, 3, 9},                  // ends exactly at the maximum: fits
        {"iii", 8, 2, 6}, {"mi", 7, 0, 0}, // the first is wider than the maximum
        {"", 10, 0, 0},   {"i m", 100, 3, 15},
    };
    for (const Case& c : cases)
    {
        int count = -1;
        int positions[8] = {};
        SIZE size;
        EXPECT_EQ(font.FitText(c.text, int(std::strlen(c.text)), c.maxWidth, &count, positions, &size), 1);
        EXPECT_EQ(count, c.count) << c.text << " " << c.maxWidth;
        EXPECT_EQ(size.cx, c.width) << c.text;
        EXPECT_EQ(size.cy, 5);
        if (c.count > 0)
        {
            EXPECT_EQ(positions[c.count - 1], c.width);
        }
    }
    int positions[3];
    SIZE size;
    font.FitText("mmm", 3, 1, nullptr, positions, &size); // without a count nothing is cut
    EXPECT_EQ(positions[2], 24);
}

TEST_F(TextStateTest, FontElementNameFileAndColour)
{
    std::string glyphs = GlyphFile(0, {Solid(' ', 3, 4)});
    std::vector<std::string> opened, used;
    RulesetFiles files{[&](const std::string& name) -> std::optional<std::string>
                       {
                           opened.push_back(name);
                           if (name == "fonts/a.qvf")
                               return glyphs;
                           return std::nullopt;
                       },
                       [&](const std::string& name) { used.push_back(name); }};
    struct Case
    {
        const char* xml;
        int result;
        uint32_t colour;
        const char* file;
        int lineHeight;
    } cases[] = {
        {"<font name='a'><qvffile name='fonts/a.qvf'/><file>x</file><color>80FF0000</color></font>", 0,
         0xFFFF0000, "fonts/a.qvf", 4},
        {"<font name='a'><file>fonts/a.qvf</file><color value='#00ff00'/></font>", 0, 0xFF00FF00,
         "fonts/a.qvf", 4},
        {"<font name='a'><file name='fonts/missing.qvf'/></font>", 0, 0xFF000000, "fonts/missing.qvf", 0},
        {"<font><file>fonts/a.qvf</file></font>", -1, 0, "", 0},
    };
    for (const Case& c : cases)
    {
        opened.clear();
        used.clear();
        std::unique_ptr<CDataNode> xml(ParseXmlText(c.xml, "base.xml", nullptr));
        ASSERT_TRUE(xml);
        CTextState font;
        EXPECT_EQ(font.Load(xml.get(), files), c.result) << c.xml;
        EXPECT_EQ(font.GetColor(), c.colour) << c.xml;
        EXPECT_EQ(font.GetLineHeight(), c.lineHeight) << c.xml;
        if (c.result == 0)
        {
            EXPECT_EQ(opened, std::vector<std::string>{c.file});
            EXPECT_EQ(used, std::vector<std::string>{c.file});
            EXPECT_EQ(font.GetName(), "a");
        }
    }
}

TEST_F(TextStateTest, DrawingTintsGlyphsAndTheGraphicsFontStackSwitchesFonts)
{
    CTextState font, other;
    font.LoadGlyphData(GlyphFile(0, {Solid('a', 3, 5), Solid(' ', 2, 5)}));
    font.SetColor(0x00112233);
    other.LoadGlyphData(GlyphFile(0, {Solid('a', 6, 9)}));
    CGraphics g(kWidth, kHeight);
    g.SetFont(&font);
    g.PushFont();
    g.SetFont(&other);
    EXPECT_EQ(g.GetLineHeight(), 0);
    g.PopFont();
    g.PopFont(); // an empty stack leaves the font as it is
    EXPECT_EQ(g.GetFont(), &font);
    g.DrawText(10, 20, "a a\x7f", 4);
    g.DrawTextColor(0, 0, "a", 1, 0x80FFFFFF);
    RECT clip{0, 0, 12, 100};
    g.DrawTextClipped(10, 40, &clip, "aa", 2);
    g.EndSprites();
    auto quads = recorder->Quads();
    ASSERT_EQ(quads.size(), 3u + 1u + 1u); // 0x7f has no glyph
    EXPECT_FLOAT_EQ(quads[0].left, 10);
    EXPECT_FLOAT_EQ(quads[1].left, 13);
    EXPECT_FLOAT_EQ(quads[2].left, 15);      // 'a' (3) and ' ' (2)
    EXPECT_EQ(quads[0].colour, 0xFF112233u); // the font's colour is always opaque
    EXPECT_EQ(quads[3].colour, 0x80FFFFFFu); // a colour's alpha makes the text transparent
    EXPECT_FLOAT_EQ(quads[4].right, 12);     // the second glyph of the clipped text is hidden
}

// Only the part of a glyph that shows is drawn, where the whole glyph would have put it: the
// rest would leave every pixel as it was. A blank glyph, as a space, draws nothing.
TEST_F(TextStateTest, OnlyTheInkOfEachGlyphIsDrawnInItsPlace)
{
    // 'o' is 4x5 with ink in columns 1 and 2 of its second and third rows from the top.
    const Glyph o{'o', 4, 5, {0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 9, 0, 0, 9, 7, 0, 0, 0, 0, 0}};
    const Glyph space{' ', 3, 5, std::vector<unsigned char>(15, 0)};
    CTextState font;
    font.LoadGlyphData(GlyphFile(0, {o, space}));
    CGraphics g(kWidth, kHeight);
    g.SetFont(&font);
    g.DrawText(10, 20, "o o", 3);
    g.EndSprites();
    const auto quads = recorder->Quads();
    ASSERT_EQ(quads.size(), 2u);
    const RECT cell = font.GlyphRect('o');
    for (size_t i = 0; i < 2; ++i)
    {
        const float pen = 10.0f + 7.0f * float(i);
        EXPECT_FLOAT_EQ(quads[i].left, pen + 1) << i;
        EXPECT_FLOAT_EQ(quads[i].top, 21) << i;
        EXPECT_FLOAT_EQ(quads[i].right, pen + 3) << i;
        EXPECT_FLOAT_EQ(quads[i].bottom, 23) << i;
        EXPECT_EQ(quads[i].source.left, cell.left + 1) << i;
        EXPECT_EQ(quads[i].source.top, cell.top + 1) << i;
        EXPECT_EQ(quads[i].source.Width(), 2) << i;
        EXPECT_EQ(quads[i].source.Height(), 2) << i;
    }
    SIZE size{};
    font.MeasureText("o o", 3, &size); // the glyphs' whole cells still set the advance
    EXPECT_EQ(size.cx, 11);
}

TEST_F(TextStateTest, FontsOfOneGlyphFileShareOnePictureMadeForTheDeviceDrawingNow)
{
    const std::string sans = ToolFont("sans13.qvf");
    auto titles = std::make_unique<CTextState>();
    titles->LoadGlyphData(sans);
    titles->SetColor(0x00AA0000);
    CTextState chat, serif;
    chat.LoadGlyphData(sans);
    chat.SetColor(0x000000BB);
    serif.LoadGlyphData(ToolFont("serifbold20.qvf"));
    ASSERT_NE(titles->GlyphPicture(), nullptr);
    EXPECT_EQ(chat.GlyphPicture(), titles->GlyphPicture());
    EXPECT_NE(serif.GlyphPicture(), titles->GlyphPicture());
    EXPECT_EQ(chat.GetColor(), 0xFF0000BBu); // each font keeps its own colour
    EXPECT_EQ(titles->GetColor(), 0xFFAA0000u);
    // The picture stays while any font holds it.
    const CBitmap* shared = chat.GlyphPicture();
    titles.reset();
    EXPECT_EQ(chat.GlyphPicture(), shared);
    EXPECT_TRUE(chat.HasGlyph('W'));

    // A font loaded on another device gets a picture of its own on that device, and one loaded
    // while there is no device does not hand its empty set to the fonts after it.
    CDXCore::Instance().ReleaseDevice();
    CTextState withoutDevice;
    withoutDevice.LoadGlyphData(sans);
    EXPECT_EQ(withoutDevice.GlyphPicture(), nullptr);
    auto device = std::make_unique<qv::gfx::RecordingDevice>(kWidth, kHeight);
    recorder = device.get();
    CDXCore::Instance().AttachDevice(std::move(device), kWidth, kHeight);
    CTextState later;
    later.LoadGlyphData(sans);
    ASSERT_NE(later.GlyphPicture(), nullptr);
    EXPECT_NE(later.GlyphPicture(), chat.GlyphPicture());
    EXPECT_EQ(later.GlyphPicture()->Tile(0)->GetDevice(), recorder);
    EXPECT_EQ(later.GlyphRect('W').Width(), chat.GlyphRect('W').Width());
}

TEST_F(TextStateTest, FontsFromTheToolHoldTheWholeCodePage)
{
    for (const char* name : {"sans13.qvf", "serifbold20.qvf"})
    {
        std::string data = ToolFont(name);
        ASSERT_GT(data.size(), 4u + 224u * 3u) << name << " (made by the glyph font tool at build time)";
        // Exactly 224 records, nothing after them.
        size_t at = 4;
        for (int i = 0; i < 224; ++i)
        {
            ASSERT_LE(at + 3, data.size());
            EXPECT_EQ(static_cast<unsigned char>(data[at]), 32 + i);
            at += 3 +
                  size_t(static_cast<unsigned char>(data[at + 1])) * static_cast<unsigned char>(data[at + 2]);
        }
        EXPECT_EQ(at, data.size()) << name;

        CTextState font;
        font.LoadGlyphData(data);
        EXPECT_GT(font.GetLineHeight(), 12);
        EXPECT_EQ(font.GlyphRect('A').Height(), font.GetLineHeight());
        EXPECT_GT(font.Advance('W'), font.Advance('i'));
        EXPECT_TRUE(font.HasGlyph(0xE9));  // é
        EXPECT_TRUE(font.HasGlyph(0x80));  // the euro sign of Windows-1252
        EXPECT_FALSE(font.HasGlyph(0x81)); // a code the code page leaves empty
        EXPECT_EQ(font.Advance(0x81), 0);
    }
    CTextState serif;
    serif.LoadGlyphData(ToolFont("serifbold20.qvf"));
    EXPECT_EQ(serif.GetSpacing(), 1);
}

TEST_F(TextStateTest, FontsAndFramesOpenRulesetFilesThroughTheFileLookup)
{
    qvtest::ScopedDataFolder data;
    qvtest::WriteFile(data.Path() + "rulesets/Rules/fonts/sans.qvf", ToolFont("sans13.qvf"));
    CDataFileContext context;
    context.rulesetName = "Rules";
    SetDataFileContext(context);
    int savedMode = ProgramMode;
    ProgramMode = ModeLocal;
    std::unique_ptr<CDataNode> xml(
        ParseXmlText("<font name='body'><file>fonts/sans.qvf</file></font>", "base.xml", nullptr));
    CTextState font;
    EXPECT_EQ(font.Load(xml.get(), RulesetFiles::Default()), 0);
    EXPECT_GT(font.GetLineHeight(), 0);
    std::unique_ptr<CDataNode> outside(
        ParseXmlText("<font name='evil'><file>../../../etc/passwd</file></font>", "base.xml", nullptr));
    CTextState evil;
    EXPECT_EQ(evil.Load(outside.get(), RulesetFiles::Default()), 0);
    EXPECT_EQ(evil.GetLineHeight(), 0);
    ProgramMode = savedMode;
    SetDataFileContext(CDataFileContext{});
}
