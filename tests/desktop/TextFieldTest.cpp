// The text field: keys with Shift and Ctrl, wrapped lines, undo, the real clipboard, its
// script methods and events, and drawing.
#include "desktop/TextField.h"

#include "database/DataNode.h"
#include "database/PlayerNotice.h"
#include "desktop/ClipboardPaste.h"
#include "platform/input/Clipboard.h"
#include "platform/input/X11ClipboardReader.h"
#include "platform/sdl/Window.h"
#include "render/Graphics.h"
#include "script/ScriptBase.h"
#include "script/ScriptState.h"
#include "tests/desktop/DesktopFixtures.h"
#include "tests/net/ChildProcess.h"
#include "tests/render/RenderFixtures.h"
#include "tests/script/ScriptTestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <lua.hpp>
#include <optional>
#include <thread>

using namespace qv;

namespace
{
constexpr int kGlyph = 8; // every character of the test font is 8 pixels wide

// A font whose every character from 32 up is kGlyph wide and 10 high, solid in its left
// solidColumns columns.
CTextState* PutFixedFont(const std::string& name, int solidColumns = kGlyph)
{
    std::string data(4, '\0');
    for (int code = 32; code < 256; ++code)
    {
        data += static_cast<char>(code);
        data += static_cast<char>(kGlyph);
        data += static_cast<char>(10);
        for (int row = 0; row < 10; ++row)
            data += std::string(size_t(solidColumns), '\xFF') + std::string(size_t(kGlyph - solidColumns), '\0');
    }
    auto font = std::make_unique<CTextState>();
    font->LoadGlyphData(data);
    return TheAssetManager().Fonts().PutObject(name, std::move(font));
}

// A host as the string control is one: it owns the text and is a script type with the text
// methods.
class CTestHost : public CScriptBase, public ITextField
{
public:
    explicit CTestHost(int width, int spacing = 0) : CScriptBase("testfield")
    {
        textArea = RECT{0, 0, width, spacing ? spacing * 4 : 12};
        lineSpacing = spacing;
    }
    const char* GetText(bool raw) override { return text ? text->c_str() : (raw ? nullptr : ""); }
    void SetText(const char* t, bool notify) override
    {
        text = t ? std::optional<std::string>(t) : std::nullopt;
        notifications += notify;
    }
    void SetFocus(bool take) override
    {
        focused = take;
        focusGiven += !take;
    }
    bool HasFocus() override { return focused; }
    void NotifyValueChanged() override { ++valueChanged; }
    void PushHostObject(lua_State* L) override
    {
        if (HasScriptObject())
            PushScriptObject();
        else
            lua_pushnil(L);
    }
    // Binds the host's script table (its methods and what scripts set there) to the global
    // "field".
    void MakeScriptTable(lua_State* L)
    {
        PushMethodTable();
        lua_setglobal(L, "field");
    }

    void Type(const std::string& s)
    {
        for (unsigned char c : s)
            OnKeyMessage(kWmChar, c, 0);
    }
    void Key(uint32_t vk, bool shift = false, bool ctrl = false)
    {
        InputState().SetDown(kVkShift, shift);
        InputState().SetDown(kVkControl, ctrl);
        OnKeyMessage(kWmKeyDown, vk, 0);
        InputState().SetDown(kVkShift, false);
        InputState().SetDown(kVkControl, false);
    }
    void Layout()
    {
        CGraphics measuring;
        measuring.SetFont(Font());
        LayoutLines(measuring, textArea.Width());
    }
    std::string Selected() const
    {
        if (anchor == -1 || anchor == cursor || !text)
            return "";
        int lo = std::min(cursor, anchor), hi = std::max(cursor, anchor);
        return text->substr(size_t(lo), size_t(hi - lo));
    }

    std::optional<std::string> text;
    bool focused = true;
    int notifications = 0, valueChanged = 0, focusGiven = 0;

protected:
    void RegisterMethods(lua_State* L) override { RegisterMethodList(L, ITextField::ScriptMethods()); }
};

class TextFieldTest : public DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        PutFixedFont("defaultstringcontrol");
    }
    static int Run(lua_State* L, const char* code)
    {
        if (luaL_dostring(L, code) != 0)
        {
            ADD_FAILURE() << lua_tostring(L, -1);
            lua_pop(L, 1);
            return -1;
        }
        return 0;
    }
    static std::string Global(lua_State* L, const char* name)
    {
        lua_getglobal(L, name);
        std::string out = lua_isnil(L, -1) ? "nil" : lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return out;
    }
};
} // namespace

TEST_F(TextFieldTest, NavigationKeysWithShiftAndCtrl)
{
    struct Case
    {
        const char* name;
        int start, anchor;
        uint32_t key;
        bool shift, ctrl;
        int cursor;
        const char* selected;
    };
    // Text "one two\rthree" in a single-line field: Home and End span the whole text.
    const Case cases[] = {
        {"left", 5, 5, kVkLeft, false, false, 4, ""},
        {"shift left selects", 5, 5, kVkLeft, true, false, 4, "t"},
        {"left collapses a selection at its left end", 4, 7, kVkLeft, false, false, 4, ""},
        {"right collapses a selection at its right end", 4, 7, kVkRight, false, false, 7, ""},
        {"shift right extends", 4, 2, kVkRight, true, false, 5, "e t"},
        {"ctrl left to the word start", 6, 6, kVkLeft, false, true, 4, ""},
        {"ctrl left passes one space", 4, 4, kVkLeft, false, true, 0, ""},
        {"ctrl left stops after a carriage return", 10, 10, kVkLeft, false, true, 8, ""},
        {"ctrl right past the next space", 1, 1, kVkRight, false, true, 4, ""},
        {"ctrl right past a carriage return", 5, 5, kVkRight, false, true, 8, ""},
        {"ctrl shift right selects the word", 0, 0, kVkRight, true, true, 4, "one "},
        {"ctrl right at the last word goes to the end", 9, 9, kVkRight, false, true, 13, ""},
        {"home", 6, 6, kVkHome, false, false, 0, ""},
        {"shift end", 6, 6, kVkEnd, true, false, 13, "o\rthree"},
        {"left at 0 stays", 0, 0, kVkLeft, false, false, 0, ""},
        {"right at the end stays", 13, 13, kVkRight, false, false, 13, ""},
    };
    for (const Case& c : cases)
    {
        CTestHost field(400);
        field.text = "one two\rthree";
        field.cursor = c.start;
        field.anchor = c.anchor;
        field.Key(c.key, c.shift, c.ctrl);
        EXPECT_EQ(field.cursor, c.cursor) << c.name;
        EXPECT_EQ(field.Selected(), c.selected) << c.name;
        EXPECT_EQ(field.rememberedX, -1) << c.name;
    }
}

TEST_F(TextFieldTest, CharacterTableAndDelete)
{
    CTestHost field(400);
    field.Type("abcd");
    EXPECT_EQ(*field.text, "abcd");
    EXPECT_EQ(field.cursor, 4);
    field.OnKeyMessage(kWmChar, 10, 0); // line feed does nothing
    field.OnKeyMessage(kWmChar, 2, 0);  // nor other control codes
    EXPECT_EQ(*field.text, "abcd");
    field.OnKeyMessage(kWmChar, 8, 0);
    EXPECT_EQ(*field.text, "abc");
    field.Key(kVkHome);
    field.Key(kVkDelete);
    EXPECT_EQ(*field.text, "bc");
    EXPECT_EQ(field.cursor, 0);
    // Shift+End then a typed character replaces the selection.
    field.Key(kVkEnd, true);
    field.Type("Z");
    EXPECT_EQ(*field.text, "Z");
    // A selection is removed by Backspace and by Delete alike.
    field.Type("xy");
    field.Key(kVkLeft, true);
    field.Key(kVkLeft, true);
    field.Key(kVkDelete);
    EXPECT_EQ(*field.text, "Z");
    field.Type("q");
    field.Key(kVkLeft, true);
    field.OnKeyMessage(kWmChar, 8, 0);
    EXPECT_EQ(*field.text, "Z");
    // Bytes from 128 up are typed as they are.
    field.Type("\xE9");
    EXPECT_EQ(*field.text, "Z\xE9");
}

// Ctrl+A selects the whole text, whatever the cursor and selection were: typing replaces
// it, Backspace empties the field.
TEST_F(TextFieldTest, CtrlASelectsTheWholeText)
{
    struct Case
    {
        const char* text;
        int cursor, anchor;
        int lines;
    } cases[] = {{"one two", 3, 3, 0}, {"one two", 5, 1, 0}, {"first\rsecond", 2, 2, 12}, {"", 0, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        CTestHost field(400, c.lines);
        if (*c.text)
            field.text = c.text;
        field.cursor = c.cursor;
        field.anchor = c.anchor;
        field.OnKeyMessage(kWmChar, 1, 0);
        EXPECT_EQ(field.Selected(), c.text);
        EXPECT_EQ(field.cursor, int(std::strlen(c.text)));
        field.Type("x");
        EXPECT_EQ(*field.text, "x");
        field.OnKeyMessage(kWmChar, 1, 0);
        field.OnKeyMessage(kWmChar, 8, 0);
        EXPECT_EQ(field.text.value_or(""), "");
    }
}

TEST_F(TextFieldTest, UndoGroupsTypingRunsAndKeepsAHundredSnapshots)
{
    CTestHost field(400);
    field.text = "x";
    field.cursor = 1;
    field.Type("abc");
    field.OnKeyMessage(kWmChar, 26, 0);
    EXPECT_EQ(*field.text, "x");
    EXPECT_EQ(field.cursor, 1);

    // Typing after an undo starts a new step.
    field.Type("ab");
    field.Key(kVkLeft);
    field.Type("c");
    EXPECT_EQ(*field.text, "xacb");
    field.OnKeyMessage(kWmChar, 26, 0);
    EXPECT_EQ(*field.text, "xab");
    field.OnKeyMessage(kWmChar, 26, 0);
    EXPECT_EQ(*field.text, "x");
    field.OnKeyMessage(kWmChar, 26, 0); // nothing more to undo
    EXPECT_EQ(*field.text, "x");

    CTestHost many(400);
    for (int i = 0; i < 105; ++i)
    {
        many.text = std::to_string(i);
        many.PushUndo();
        many.PushUndo(); // unchanged text is not stored twice
    }
    EXPECT_EQ(many.UndoDepth(), ITextField::kMaxUndo);
    for (int i = 0; i < 100; ++i)
        many.Undo();
    EXPECT_EQ(*many.text, "5"); // the five oldest were dropped
}

TEST_F(TextFieldTest, WrappedLinesHomeEndUpDown)
{
    // 9 characters per line.
    CTestHost field(9 * kGlyph, 12);
    field.text = "alpha beta gamma\rdelta";
    field.cursor = 0;
    field.Layout();
    ASSERT_EQ(field.LineCount(), 4);
    EXPECT_EQ(field.LineStart(1), 6);  // "beta " then "gamma"
    EXPECT_EQ(field.LineStart(2), 11); // "gamma" ends at the carriage return
    EXPECT_EQ(field.LineStart(3), 17);
    // End stops before the space that ends a wrapped line.
    field.cursor = 7;
    field.Layout();
    field.Key(kVkEnd);
    EXPECT_EQ(field.cursor, 10);
    field.Key(kVkHome);
    EXPECT_EQ(field.cursor, 6);
    // Up and Down keep the remembered x.
    field.cursor = 13; // "ga|mma"
    field.rememberedX = -1;
    field.Layout();
    field.Key(kVkDown);
    EXPECT_EQ(field.cursor, 19); // "de|lta"
    field.Key(kVkUp);
    field.Key(kVkUp);
    EXPECT_EQ(field.cursor, 8); // "be|ta"
    field.Key(kVkUp, true);
    EXPECT_EQ(field.cursor, 2);
    EXPECT_EQ(field.Selected(), "pha be");
}

// Typing changes the text between two frames; Home, End, Up and Down must see the new lines.
TEST_F(TextFieldTest, LinesFollowTextTypedSinceTheLastDraw)
{
    CTestHost field(10 * kGlyph, 12);
    field.text = "abc";
    field.cursor = 3;
    field.Layout();
    field.Type(" defghijkl"); // wraps: "abc " / "defghijkl"
    field.Key(kVkHome);
    EXPECT_EQ(field.cursor, 4);
    field.Key(kVkEnd);
    EXPECT_EQ(field.cursor, 13);
    field.Key(kVkUp);
    EXPECT_EQ(field.cursor, 3);
    field.Type("\r");
    field.Key(kVkDown); // now the last line
    EXPECT_EQ(field.cursor, 4);
}

TEST_F(TextFieldTest, NavigationAtTheEdgesFiresEvents)
{
    qvtest::ScriptFixtureState state;
    lua_State* L = state.L();
    CTestHost field(400);
    field.MakeScriptTable(L);
    ASSERT_EQ(Run(L, "log = '' "
                     "for _, n in ipairs({'onNavigateLeft','onNavigateRight','onNavigateUp','onNavigateDown',"
                     "'onDeleteUp','onDeleteDown'}) do field[n] = function() log = log .. n .. ' ' end end "
                     "field.onChar = function(c) log = log .. 'char' .. c .. ' ' end"),
              0);
    field.text = "ab";
    field.cursor = 0;
    field.Key(kVkLeft);
    field.OnKeyMessage(kWmChar, 8, 0);
    field.Key(kVkUp); // a single-line field: Up and Down only navigate away
    field.Key(kVkEnd);
    field.Key(kVkRight);
    field.Key(kVkDelete);
    field.Key(kVkDown);
    field.Type("!");
    EXPECT_EQ(Global(L, "log"), "onNavigateLeft onDeleteUp onNavigateUp onNavigateRight onDeleteDown "
                                "onNavigateDown char33 ");
}

TEST_F(TextFieldTest, EnterAsksTheScriptThenGivesTheFocusBackOrBreaksTheLine)
{
    qvtest::ScriptFixtureState state;
    lua_State* L = state.L();
    CTestHost single(400);
    single.MakeScriptTable(L);
    single.OnKeyMessage(kWmChar, 13, 0);
    EXPECT_EQ(single.focusGiven, 1); // no handler
    ASSERT_EQ(Run(L, "field.onEnter = function() return true end"), 0);
    single.OnKeyMessage(kWmChar, 13, 0);
    EXPECT_EQ(single.focusGiven, 1);
    ASSERT_EQ(Run(L, "field.onEnter = function() error('broken') end"), 0);
    single.OnKeyMessage(kWmChar, 13, 0);
    EXPECT_EQ(single.focusGiven, 2); // a failing handler counts as false
    EXPECT_TRUE(state.log.Contains("broken"));

    CTestHost multi(400, 12);
    multi.Type("a");
    multi.OnKeyMessage(kWmChar, 13, 0);
    multi.Type("b");
    EXPECT_EQ(*multi.text, "a\rb");
    EXPECT_EQ(multi.focusGiven, 0);
}

TEST_F(TextFieldTest, ScriptMethods)
{
    qvtest::ScriptFixtureState state;
    lua_State* L = state.L();
    auto field = std::make_unique<CTestHost>(400);
    field->MakeScriptTable(L);
    ASSERT_EQ(Run(L, "empty = field.getValue() field.setValue(12345) v = field.getValue()"), 0);
    EXPECT_EQ(Global(L, "empty"), "");
    EXPECT_EQ(Global(L, "v"), "12345");
    EXPECT_EQ(field->valueChanged, 1);
    ASSERT_EQ(Run(L, "field.setCursorPosition(3) field.setSelectionPosition(5) "
                     "c = field.getCursorPosition() s = field.getSelectionPosition()"),
              0);
    EXPECT_EQ(Global(L, "c"), "3");
    EXPECT_EQ(Global(L, "s"), "5");
    EXPECT_EQ(field->Selected(), "34");
    ASSERT_EQ(Run(L, "field.setCursorPosition(7) c = field.getCursorPosition()"), 0);
    EXPECT_EQ(Global(L, "c"), "0");
    // Numbers that are no position put the cursor nowhere, drop the selection and answer no index.
    for (const char* number : {"0/0", "1/0", "-1/0", "1e300", "-1e300", "2^31", "-2^31 - 1"})
    {
        const std::string script = std::string("field.setCursorPosition(3) field.setSelectionPosition(5) ") +
                                   "field.setCursorPosition(" + number + ") c = field.getCursorPosition() " +
                                   "field.setCursorPosition(3) field.setSelectionPosition(" + number + ") " +
                                   "s = field.getSelectionPosition() i = field.getIndexAt(" + number + ", 0) " +
                                   "j = field.getIndexAt(0, " + number + ")";
        ASSERT_EQ(Run(L, script.c_str()), 0) << number;
        EXPECT_EQ(Global(L, "c"), "0") << number;
        EXPECT_EQ(Global(L, "s"), "3") << number; // the selection is dropped, as for any other place
        EXPECT_EQ(field->Selected(), "") << number;
        EXPECT_EQ(Global(L, "i"), "nil") << number;
        EXPECT_EQ(Global(L, "j"), "nil") << number;
    }
    ASSERT_EQ(Run(L, "field.setCursorPosition(3.9) c = field.getCursorPosition() i = field.getIndexAt(-5, 0)"), 0);
    EXPECT_EQ(Global(L, "c"), "3");
    EXPECT_EQ(Global(L, "i"), "1");
    ASSERT_EQ(Run(L, "field.setFont('other') f = field.getFont() field.setColor('80112233')"), 0);
    EXPECT_EQ(Global(L, "f"), "other");
    EXPECT_EQ(field->textColour, 0x80112233u);
    EXPECT_TRUE(field->colourGiven);
    ASSERT_EQ(Run(L, "field.setColor('#112233')"), 0);
    EXPECT_EQ(field->textColour, 0xFF112233u);
    ASSERT_EQ(Run(L, "field.setColor(nil)"), 0);
    EXPECT_FALSE(field->colourGiven);
    ASSERT_EQ(Run(L, "field.setValue(nil) r = field.getValue()"), 0);
    EXPECT_EQ(Global(L, "r"), "");
    EXPECT_FALSE(field->text.has_value());
    EXPECT_NE(luaL_dostring(L, "field.setValue({})"), 0);
    lua_pop(L, 1);
    // Methods kept after the field is gone answer nothing.
    ASSERT_EQ(Run(L, "kept = field.getValue"), 0);
    field.reset();
    ASSERT_EQ(Run(L, "after = kept()"), 0);
    EXPECT_EQ(Global(L, "after"), "nil");
}

TEST_F(TextFieldTest, IndexAtPoints)
{
    CTestHost field(10 * kGlyph, 12);
    field.focused = false;
    field.text = "alpha betas";
    field.Layout();
    bool pastEnd = false;
    EXPECT_EQ(field.GetIndexAt(-5, 0, &pastEnd), 0);
    EXPECT_EQ(field.GetIndexAt(2 * kGlyph + 3, 0, &pastEnd), 2);
    EXPECT_FALSE(pastEnd);
    EXPECT_EQ(field.GetIndexAt(79, 0, nullptr), 5); // right of "alpha ": before its space
    EXPECT_EQ(field.GetIndexAt(0, 13, nullptr), 6);
    EXPECT_EQ(field.GetIndexAt(0, 40, &pastEnd), 11);
    EXPECT_TRUE(pastEnd);
}

TEST_F(TextFieldTest, ParametersFromTheRuleset)
{
    struct Case
    {
        const char* xml;
        int spacing;
        bool centred, colourGiven;
        uint32_t colour, selection;
        const char* font;
    };
    const Case cases[] = {
        {"<c><multiline spacing='14'/><center/><font>big</font></c>", 14, true, false, 0xFF000000, 0x90FFFFFF, "big"},
        {"<c><multiline/></c>", 0, false, false, 0xFF000000, 0x90FFFFFF, "defaultstringcontrol"},
        {"<c><multilinespacing>9</multilinespacing><color>#FF102030</color></c>", 9, false, true, 0xFF102030,
         0x90FFFFFF, "defaultstringcontrol"},
        // Six digits are opaque, as a font's colour is.
        {"<c><color>102030</color><selectioncolor value='#405060'/></c>", 0, false, true, 0xFF102030, 0x00405060,
         "defaultstringcontrol"},
        {"<c><color/><font name='n'/><selectioncolor>FF405060</selectioncolor></c>", 0, false, true, 0, 0xFF405060,
         "n"},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CDataNode> element(ParseXmlText(c.xml, "test", nullptr, nullptr));
        ASSERT_TRUE(element) << c.xml;
        CTestHost field(100);
        EXPECT_EQ(field.ReadParameters(element.get()), 0);
        EXPECT_EQ(field.lineSpacing, c.spacing) << c.xml;
        EXPECT_EQ(field.centred, c.centred) << c.xml;
        EXPECT_EQ(field.colourGiven, c.colourGiven) << c.xml;
        EXPECT_EQ(field.textColour, c.colour) << c.xml;
        EXPECT_EQ(field.selectionColour, c.selection) << c.xml;
        EXPECT_EQ(field.FontName(), c.font) << c.xml;
    }
}

// Copy, cut and paste go through the system clipboard of the display the program runs on.
class TextFieldClipboardTest : public TextFieldTest
{
protected:
    void SetUp() override
    {
        TextFieldTest::SetUp();
        std::string error;
        ASSERT_TRUE(window.Create("clipboard", 64, 64, true, &error)) << error;
    }
    Window window;
};

TEST_F(TextFieldClipboardTest, CopyCutPasteRoundTrip)
{
    CTestHost field(400);
    field.text = "caf\xE9 au\r\nlait";
    field.cursor = 0;
    field.anchor = 13;
    field.OnKeyMessage(kWmChar, 3, 0);
    EXPECT_EQ(GetClipboardText().value_or("none"), "caf\xE9 au\r\nlait");

    field.OnKeyMessage(kWmChar, 24, 0);
    EXPECT_EQ(*field.text, "");
    field.OnKeyMessage(kWmChar, 22, 0);
    EXPECT_EQ(*field.text, "caf\xE9 aulait"); // control characters are not pasted
    field.OnKeyMessage(kWmChar, 26, 0);
    EXPECT_EQ(*field.text, ""); // the paste is one undo step

    ASSERT_TRUE(SetClipboardText("a\r\nb"));
    field.OnKeyMessage(kWmChar, 22, 0);
    EXPECT_EQ(*field.text, "ab");
    EXPECT_EQ(field.cursor, 2);
}

TEST_F(TextFieldClipboardTest, ConvertsAtTheEdge)
{
    ASSERT_TRUE(SetClipboardText("\xE9\r\nx"));
    // What the system holds is read back through the same edge: UTF-8 and LF are turned
    // into single bytes and CRLF.
    EXPECT_EQ(GetClipboardText().value_or("none"), "\xE9\r\nx");
    // A multi-line field breaks its lines with a carriage return alone: the system gets LF.
    CTestHost field(400, 12);
    field.text = "one\rtwo\r\nthree\r";
    field.cursor = 0;
    field.anchor = int(field.text->size());
    field.OnKeyMessage(kWmChar, 3, 0);
    EXPECT_EQ(GetClipboardText().value_or("none"), "one\r\ntwo\r\nthree\r\n");
    ASSERT_TRUE(SetClipboardText("\xE2\x82\xAC"));
    // Bytes from 128 up are ISO-8859-1 characters, each two bytes in UTF-8.
    EXPECT_EQ(GetClipboardText().value_or("none").size(), 3u);
}

// Another program's text is read whole, also where it comes in pieces (as a megabyte or more
// does), and stays that program's: a second paste reads it again. One larger than a piece can
// ever be is not read.
TEST_F(TextFieldClipboardTest, AnotherProgramsTextIsReadWholeUpToItsBound)
{
    const qvtest::TempDir folder;
    const std::string path = folder / "story.txt";
    const std::string line = "The keeper of the caf\xC3\xA9 saw lights below the old inn.\n";
    const struct
    {
        size_t lines;
        bool read;
    } cases[] = {{10, true}, {20'000, true}, {CX11ClipboardReader::kMostBytes / line.size() + 1, false}};
    for (const auto& c : cases)
    {
        std::string utf8, expected;
        for (size_t i = 0; i < c.lines; ++i)
        {
            utf8 += line;
            expected += "The keeper of the caf\xE9 saw lights below the old inn.\r\n";
        }
        qvtest::WriteFile(path, utf8);
        // xclip serves the clipboard until another program takes it; it holds it once the
        // display gives its text to whoever asks.
        ASSERT_EQ(std::system(("xclip -selection clipboard -i '" + path + "'").c_str()), 0);
        ASSERT_EQ(std::system(("for i in $(seq 100); do xclip -selection clipboard -o | cmp -s - '" + path +
                               "' && exit 0; sleep 0.1; done; exit 1")
                                  .c_str()),
                  0);
        for (int paste = 0; paste < 2; ++paste)
        {
            const std::optional<std::string> read = GetClipboardText();
            EXPECT_EQ(read.has_value(), c.read) << utf8.size() << " bytes, paste " << paste;
            EXPECT_TRUE(!read || *read == expected)
                << utf8.size() << " bytes, paste " << paste << ": read " << read->size() << " bytes";
        }
    }
    // The clipboard is this program's again at once (and xclip ends).
    EXPECT_TRUE(SetClipboardText("done"));
    const std::string own = GetClipboardText().value_or("none");
    EXPECT_TRUE(own == "done") << own.size() << " bytes";
}

// Another program holding the clipboard that sends its text in pieces, as slowly as it is told
// (qv_clipboardowner).
class CSlowOwner
{
public:
    CSlowOwner(const std::string& utf8, const std::vector<std::string>& options)
    {
        qvtest::WriteFile(m_folder / "text.txt", utf8);
        std::vector<std::string> args{qvtest::BinaryDir() + "tests/input/owner/qv_clipboardowner", m_folder / "text.txt"};
        args.insert(args.end(), options.begin(), options.end());
        m_process = std::make_unique<nettest::ChildProcess>(args);
    }
    bool Holds() { return m_process->ReadLine(60'000) == "held"; }
    void Release() { m_process->Signal(SIGUSR1); }

private:
    qvtest::TempDir m_folder;
    std::unique_ptr<nettest::ChildProcess> m_process;
};

// Runs the main loop's delivery of pastes until done answers (or a generous bound passes).
bool DeliverPastesUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 6000 && !done(); ++i)
    {
        CClipboardPaste::DeliverFinished();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// A text its owner sends slowly does not hold up the field: keys go on meanwhile, and the text
// lands at the cursor once it has all come, once however often the paste was asked for.
TEST_F(TextFieldClipboardTest, ATextSentSlowlyLandsOnceItHasCome)
{
    std::string utf8, expected;
    for (int i = 0; i < 100; ++i)
    {
        utf8 += "A caf\xC3\xA9 by the inn, " + std::to_string(i) + "\n";
        expected += "A caf\xE9 by the inn, " + std::to_string(i);
    }
    CSlowOwner owner(utf8, {"--hold", "--piece", "1000"});
    ASSERT_TRUE(owner.Holds());
    CTestHost field(400);
    field.text = "";
    field.cursor = 0;
    field.OnKeyMessage(kWmChar, 22, 0);
    field.OnKeyMessage(kWmChar, '>', 0);
    field.OnKeyMessage(kWmChar, 22, 0);
    EXPECT_EQ(*field.text, ">");
    owner.Release();
    EXPECT_TRUE(DeliverPastesUntil([&] { return *field.text != ">"; }));
    EXPECT_EQ(*field.text, ">" + expected);
    CClipboardPaste::DeliverFinished();
    EXPECT_EQ(*field.text, ">" + expected);
}

// A paste that cannot be made leaves the field as it was and tells her why, once.
TEST_F(TextFieldClipboardTest, APasteThatCannotBeMadeIsTold)
{
    std::vector<std::string> told;
    SetThisPlayerNotice([&told](const std::string& line) { told.push_back(line); });
    const std::string large(CX11ClipboardReader::kMostBytes + 1, 'x');
    const std::string small(5000, 'y');
    const struct
    {
        const std::string& text;
        std::vector<std::string> options;
        const char* line;
    } cases[] = {
        {large, {"--announce"}, "Nothing was pasted: the clipboard's text is over 16.0 MB, more than a paste takes."},
        {large, {"--piece", "1048576"}, "Nothing was pasted: the clipboard's text is over 16.0 MB, more than a paste takes."},
        {small, {"--hold"}, "Nothing was pasted: the program that holds the clipboard did not send its text."},
        {small, {"--piece", "1000", "--every", "3000"},
         "Nothing was pasted: the program that holds the clipboard stopped sending its text after 1000 bytes."},
        {small, {"--piece", "100", "--every", "1500"}, "too slowly to wait for."},
    };
    for (const auto& c : cases)
    {
        told.clear();
        CSlowOwner owner(c.text, c.options);
        ASSERT_TRUE(owner.Holds());
        CTestHost field(400);
        field.text = "kept";
        field.cursor = 4;
        field.OnKeyMessage(kWmChar, 22, 0);
        EXPECT_TRUE(DeliverPastesUntil([&] { return !told.empty(); })) << c.line;
        EXPECT_EQ(*field.text, "kept") << c.line;
        ASSERT_EQ(told.size(), 1u) << c.line;
        EXPECT_NE(told[0].find(c.line), std::string::npos) << told[0];
    }
    SetThisPlayerNotice(nullptr);
}

// A real frame: the selection behind the text, the text in its colour, the cursor.
class TextFieldDrawTest : public GlCoreTest
{
protected:
    void TearDown() override
    {
        TheAssetManager().Clear();
        GlCoreTest::TearDown();
    }
};

TEST_F(TextFieldDrawTest, SelectionTextAndCursorInARealFrame)
{
    Open(200, 40);
    // Glyphs whose left half is solid, so the selection shows in their right half.
    PutFixedFont("defaultstringcontrol", kGlyph / 2)->SetColor(0x0000FF);

    CTestHost field(200);
    field.textArea = RECT{0, 0, 200, 20};
    field.text = "alpha beta";
    field.selectionColour = 0xFF0000FF; // red, as the line operations take it
    field.colourGiven = true;
    field.textColour = 0xFF00FF00; // green
    field.cursor = 2;
    field.anchor = 4;
    field.focused = false;
    int widest = 0;
    device->Clear(nullptr, 0xFF000000, true, true);
    {
        CGraphics g(200, 40);
        g.BeginScene();
        g.BeginSprites();
        field.Draw(g, nullptr, 10, 5, false, 0, &widest);
        g.EndSprites();
        g.EndScene();
    }
    EXPECT_EQ(widest, 10 * kGlyph);
    auto rgb = [](uint32_t pixel) { return pixel & 0x00FFFFFFu; };
    EXPECT_EQ(rgb(Pixel(10 + 2 * kGlyph + 1, 10)), 0x00FF00u) << "text of a selected character";
    EXPECT_EQ(rgb(Pixel(10 + 2 * kGlyph + 6, 10)), 0xFF0000u) << "selection behind it";
    EXPECT_EQ(rgb(Pixel(10 + 4 * kGlyph + 6, 10)), 0x000000u) << "unselected";

    // With the focus: the selection collapsed, a cursor in the font's colour at the cursor.
    field.focused = true;
    field.anchor = 2;
    device->Clear(nullptr, 0xFF000000, true, true);
    {
        CGraphics g(200, 40);
        g.BeginScene();
        g.BeginSprites();
        field.Draw(g, nullptr, 0, 5, false, 0, nullptr);
        g.EndSprites();
        g.EndScene();
    }
    // A focused single-line field keeps the cursor in the middle while the text is wider
    // than the field; this text is narrower, so it starts at the left edge.
    EXPECT_EQ(rgb(Pixel(2 * kGlyph + 6, 10)), 0x000000u) << "no selection";
    EXPECT_EQ(rgb(Pixel(2 * kGlyph, 10)) & 0x0000FFu, 0x0000FFu) << "the cursor";
}
