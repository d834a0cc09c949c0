// The formatted-text editor as a table: a start text with the cursor marked "|" (and the
// anchor "^"), the keys pressed, and the text the value's own writer gives afterwards.
#include "windows/FormattedTextEditor.h"
#include "platform/input/WindowMessages.h"
#include "tests/windows/FormattedTextFixtures.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace qvtest;

namespace
{
struct CEditorFixture
{
    CEditorFixture()
    {
        fonts.Into(layout);
        layout.width = 200;
    }
    // Reads the text and puts the cursor and the anchor where the marks were.
    void Load(const std::string& xml)
    {
        value = ReadFormattedText(xml);
        editor.SetRoot(value->GetRoot());
        layout.cursorRun = layout.anchorRun = nullptr;
        layout.rememberedX = layout.rememberedY = -1;
        for (CFormattedTextNode* run : editor.Runs())
        {
            for (char mark : {'^', '|'})
            {
                size_t at = run->text.find(mark);
                if (at == std::string::npos)
                    continue;
                run->text.erase(at, 1);
                (mark == '|' ? layout.cursorRun : layout.anchorRun) = run;
                (mark == '|' ? layout.cursorOffset : layout.anchorOffset) = int(at);
            }
        }
        // A mark written before the other moved it by one.
        if (layout.cursorRun && layout.cursorRun == layout.anchorRun &&
            layout.anchorOffset > layout.cursorOffset)
            --layout.anchorOffset;
        ASSERT_NE(layout.cursorRun, nullptr) << xml;
    }
    void Relayout() { layout.LayoutTree(RECT{0, 0, 1000, 1000}, *value->GetRoot()); }
    void Press(uint32_t message, uint32_t key, bool control = false, bool shift = false)
    {
        Relayout();
        editor.OnKey(message, key, control, shift);
    }
    // Keys: characters are typed; {name} are keys, with c- for Control and s- for Shift.
    void Keys(const std::string& keys)
    {
        for (size_t i = 0; i < keys.size(); ++i)
        {
            if (keys[i] != '{')
            {
                Press(qv::kWmChar, static_cast<unsigned char>(keys[i]));
                continue;
            }
            size_t end = keys.find('}', i);
            std::string name = keys.substr(i + 1, end - i - 1);
            i = end;
            bool control = false, shift = false;
            while (name.size() > 2 && name[1] == '-')
            {
                (name[0] == 'c' ? control : shift) = true;
                name = name.substr(2);
            }
            struct
            {
                const char* name;
                uint32_t message, key;
            } const kKeys[] = {
                {"left", qv::kWmKeyDown, qv::kVkLeft},
                {"right", qv::kWmKeyDown, qv::kVkRight},
                {"up", qv::kWmKeyDown, qv::kVkUp},
                {"down", qv::kWmKeyDown, qv::kVkDown},
                {"home", qv::kWmKeyDown, qv::kVkHome},
                {"end", qv::kWmKeyDown, qv::kVkEnd},
                {"del", qv::kWmKeyDown, qv::kVkDelete},
                {"bs", qv::kWmChar, 8},
                {"enter", qv::kWmChar, 13},
                {"tab", qv::kWmChar, 9},
                {"esc", qv::kWmChar, 27},
                {"b", qv::kWmChar, 2},
                {"u", qv::kWmChar, 21},
                {"1", qv::kWmKeyDown, qv::kVk0 + 1},
                {"2", qv::kWmKeyDown, qv::kVk0 + 2},
                {"3", qv::kWmKeyDown, qv::kVk0 + 3},
                {"4", qv::kWmKeyDown, qv::kVk0 + 4},
                {"5", qv::kWmKeyDown, qv::kVk0 + 5},
            };
            bool known = false;
            for (const auto& k : kKeys)
                if (name == k.name)
                {
                    Press(k.message, k.key, control, shift);
                    known = true;
                }
            EXPECT_TRUE(known) << name;
        }
    }
    // The value's own form, on one line, with the cursor and anchor marked.
    std::string Written()
    {
        CFormattedTextNode* cursor = layout.cursorRun;
        CFormattedTextNode* anchor = layout.anchorRun;
        std::string cursorText = cursor ? cursor->text : "", anchorText = anchor ? anchor->text : "";
        if (anchor && editor.HasSelection())
            anchor->text.insert(size_t(layout.anchorOffset), "^");
        if (cursor)
        {
            int at = layout.cursorOffset;
            if (cursor == anchor && editor.HasSelection() && layout.anchorOffset < at)
                ++at;
            cursor->text.insert(size_t(at), "|");
        }
        std::string out;
        for (const auto& child : value->GetRoot()->Children())
            CFormattedTextValue::SerializeElement(out, *child, 0, false, "");
        out.erase(std::remove(out.begin(), out.end(), '\t'), out.end()); // the indentation
        if (anchor)
            anchor->text = anchorText;
        if (cursor)
            cursor->text = cursorText;
        return out;
    }
    SFixedFonts fonts;
    CFormattedTextLayout layout;
    CFormattedTextEditor editor{layout};
    std::unique_ptr<CFormattedTextValue> value;
};

struct SEdit
{
    const char* name;
    const char* start;
    const char* keys;
    const char* end;
};

const SEdit kEdits[] = {
    {"typing", "<p>a|b</p>", "xy", "<p>axy|b </p>"},
    {"typing replaces the selection", "<p>a^bc|d</p>", "X", "<p>aX|d </p>"},
    {"enter in a bold word", "<p>one <b>bo|ld</b> two</p>", "{enter}", "<p>one <b>bo</b></p><p>|ld two </p>"},
    {"enter in a list item", "<list><li>ab|cd</li></list>", "{enter}",
     "<list><li>ab</li><li>|cd </li></list>"},
    {"enter in a chat frame", "<frame>ab|cd</frame>", "{enter}", "<frame>ab</frame><p>|cd </p>"},
    {"backspace joins paragraphs", "<p>one</p><p>|two</p>", "{bs}", "<p>one |two </p>"},
    {"backspace joins a list item to a paragraph", "<p>one</p><list><li>|two</li><li>three</li></list>",
     "{bs}", "<p>one |two </p><list><li>three </li></list>"},
    {"backspace in a cell takes a character", "<table><tr><td>ab</td><td>|cd</td></tr></table>", "{bs}",
     "<table><tr><td>ab</td><td>|cd </td></tr></table>"},
    {"backspace inside a run", "<p>ab|c</p>", "{bs}{bs}{bs}", "<p>|c </p>"},
    {"delete at the end joins", "<h>one|</h><p>two</p>", "{del}{del}", "<h>one|two </h>"},
    {"delete across paragraphs", "<p>o^ne</p><p>tw|o</p>", "{del}", "<p>o|o </p>"},
    {"delete across three blocks", "<p>ab^c</p><h>mid</h><p>d|ef</p>", "{bs}", "<p>ab|ef </p>"},
    {"ctrl 2 splits a list around a heading", "<list><li>a</li><li>b|</li><li>c</li></list>", "{c-2}",
     "<list><li>a </li></list><h>b| </h><list><li>c </li></list>"},
    {"ctrl 2 then ctrl 4 joins the list again", "<list><li>a</li><li>b|</li><li>c</li></list>", "{c-2}{c-4}",
     "<list><li>a </li><li>b| </li><li>c </li></list>"},
    {"ctrl 5 makes a link list", "<p>x|</p>", "{c-5}",
     "<linklist><link class=\"\" recordname=\"\">x| </link></linklist>"},
    {"ctrl 3 then ctrl 1", "<p>x|</p>", "{c-3}{c-1}", "<p>x| </p>"},
    {"tab assigns the speaker and enter there does nothing", "<frame>hello|</frame>", "{tab}Bob{enter}",
     "<frame><frameid>Bob|</frameid>hello </frame>"},
    {"ctrl 1 drops the speaker", "<frame><frameid>Bob</frameid>hel|lo</frame>", "{c-1}", "<p>hel|lo </p>"},
    {"bold on and off", "<p>a^bc|d</p>", "{c-b}", "<p>a<b>^bc|</b>d </p>"},
    {"bold off again", "<p>a^bc|d</p>", "{c-b}{c-b}", "<p>a^bc|d </p>"},
    {"italic goes around bold", "<p><b>^abc|</b></p>", "{c-tab}", "<p><i><b>^abc|</b></i><b> </b></p>"},
    {"left and right over runs", "<p>ab<b>c|d</b></p>", "{left}{left}{left}{right}", "<p>ab| <b>cd </b></p>"},
    {"ctrl right jumps words", "<p>|one two three</p>", "{c-right}{c-right}", "<p>one two |three </p>"},
    {"shift selects", "<p>ab|cd</p>", "{s-right}{s-right}X", "<p>abX| </p>"},
    {"escape drops the selection", "<p>a^bc|d</p>", "{esc}X", "<p>abcX|d </p>"},
    {"up keeps the column", "<p>aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk</p><p>z|z</p>",
     "{up}X", "<p>aaaa bbbb cccc dddd eeee ffff gX|ggg hhhh iiii jjjj kkkk </p><p>zz </p>"},
    {"up and down come back", "<p>aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk</p><p>z|z</p>",
     "{up}{up}{down}{down}X", "<p>aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk </p><p>zX|z </p>"},
    {"home and end", "<p>aaaa bbbb cccc dddd eeee ffff gggg hhh|h iiii</p>", "{home}[{end}]",
     "<p>aaaa bbbb cccc dddd eeee ffff [gggg hhhh iiii ]|</p>"},
};
} // namespace

TEST(FormattedTextEditor, EditTable)
{
    for (const SEdit& edit : kEdits)
    {
        CEditorFixture f;
        f.Load(edit.start);
        f.Keys(edit.keys);
        EXPECT_EQ(f.Written(), edit.end) << edit.name;
    }
}

TEST(FormattedTextEditor, CopyAndPaste)
{
    CEditorFixture f;
    f.Load("<p>^one</p><frame><frameid>Bob</frameid>two|</frame>");
    EXPECT_EQ(f.editor.SelectedText(), "one \r\ntwo");

    f.Load("<p>a|b</p>");
    f.editor.Paste("one\r\ntwo\tx\r\nthree");
    EXPECT_EQ(f.Written(), "<p>aone</p><p>twox</p><p>three|b </p>");
}

TEST(FormattedTextEditor, LargePasteIsOneStep)
{
    CEditorFixture f;
    f.Load("<p>|</p>");
    std::string big;
    for (int i = 0; i < 20000; ++i)
        big += "word word\r\n";
    f.editor.Paste(big);
    EXPECT_EQ(f.value->GetRoot()->Children().size(), 20001u);
    EXPECT_EQ(f.layout.cursorRun, f.editor.Runs().back());
}

TEST(FormattedTextEditor, HandlesOfReplacedRunsAreDropped)
{
    CEditorFixture f;
    f.Load("<p>ab|c</p>");
    f.layout.anchorRun = f.layout.cursorRun;
    f.layout.anchorOffset = 0;
    // The tree is replaced as a received update replaces it.
    std::unique_ptr<CFormattedTextValue> other = ReadFormattedText("<p>new</p>");
    f.value->SetRoot(nullptr);
    f.value = std::move(other);
    f.editor.SetRoot(f.value->GetRoot());
    EXPECT_FALSE(f.editor.CheckHandles());
    EXPECT_EQ(f.layout.cursorRun, nullptr);
    EXPECT_EQ(f.layout.anchorRun, nullptr);
    f.editor.OnKey(qv::kWmChar, 'x', false, false); // no cursor: nothing happens
    EXPECT_EQ(f.Written(), "<p>new </p>");
}
