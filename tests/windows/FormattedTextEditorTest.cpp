// The formatted-text editor as a table: a start text with the cursor marked "|" (and the
// anchor "^"), the keys pressed, and the text the value's own writer gives afterwards.
#include "windows/FormattedTextEditor.h"
#include "platform/input/WindowMessages.h"
#include "tests/windows/FormattedTextFixtures.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace qvtest;

namespace
{
// Test fixture with one editor over one value. The fonts (which own the recording device) come
// first, then the layout, then the editor bound to that layout. A case calls Load, then Keys, then
// Written, and each call works on the tree the previous one left.
struct CEditorFixture
{
    CEditorFixture()
    {
        // Puts the four fixed-width fonts into the layout's font table, so the layout and the
        // editor measure text with known advances.
        fonts.Into(layout);
        // Wrap width for every case; the up, down, home and end cases in the table expect lines to
        // break where this width puts them.
        layout.width = 200;
    }
    // Reads the text, without cursor or anchor.
    void Read(const std::string& xml)
    {
        // Any previous value is released here, so the handles cleared just below must not be used
        // before they are reset.
        value = ReadFormattedText(xml);
        editor.SetRoot(value->GetRoot());
        // No handle may point into the tree that was just released; Load sets them again from the
        // marks, and random tests set them directly.
        layout.cursorRun = layout.anchorRun = nullptr;
        // Reset to -1 together with the handles, so nothing from an earlier text carries into the
        // next case.
        layout.rememberedX = layout.rememberedY = -1;
    }
    // Reads the text and puts the cursor and the anchor where the marks were.
    void Load(const std::string& xml)
    {
        Read(xml);
        // Each run is searched for '^' before '|', and only the first occurrence of each mark in a
        // run is taken; if a mark appears in several runs, the last run found wins.
        for (CFormattedTextNode* run : editor.Runs())
        {
            for (char mark : {'^', '|'})
            {
                size_t at = run->text.find(mark);
                if (at == std::string::npos)
                    continue;
                // The mark is removed before its offset is stored, so the offset counts only the
                // real characters.
                run->text.erase(at, 1);
                (mark == '|' ? layout.cursorRun : layout.anchorRun) = run;
                (mark == '|' ? layout.cursorOffset : layout.anchorOffset) = int(at);
            }
        }
        // A mark written before the other moved it by one.
        if (layout.cursorRun && layout.cursorRun == layout.anchorRun &&
            layout.anchorOffset > layout.cursorOffset)
            --layout.anchorOffset;
        // A start text without '|' fails here and leaves Load at once; the anchor is optional and
        // stays null when '^' is absent.
        ASSERT_NE(layout.cursorRun, nullptr) << xml;
    }
    // Lays out within a 1000 by 1000 rectangle at the fixture's width; the returned height is not
    // used.
    void Relayout() { layout.LayoutTree(RECT{0, 0, 1000, 1000}, *value->GetRoot()); }
    void Press(uint32_t message, uint32_t key, bool control = false, bool shift = false)
    {
        // The layout is rebuilt before every key, so the positions it holds come from the tree as
        // earlier keys left it.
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
                // The cast to unsigned char keeps bytes above 127 from sign-extending into large
                // key codes.
                Press(qv::kWmChar, static_cast<unsigned char>(keys[i]));
                continue;
            }
            // A brace group runs up to the next '}', and parsing resumes after it, so "{c-b}x"
            // presses Control+B and then types x.
            size_t end = keys.find('}', i);
            std::string name = keys.substr(i + 1, end - i - 1);
            i = end;
            bool control = false, shift = false;
            // Strips prefixes one at a time: "c-s-right" sets control, then shift, and leaves
            // "right". The length test keeps a one-letter name such as "b" from being read as a
            // prefix; any prefix letter other than 'c' sets shift.
            while (name.size() > 2 && name[1] == '-')
            {
                (name[0] == 'c' ? control : shift) = true;
                name = name.substr(2);
            }
            // Maps key names to the message and code sent. Backspace, Enter, Tab and Escape go as
            // character messages with their ASCII control codes. "b" and "u" send the Control+B
            // and Control+U control characters 2 and 21. The digits go as key-down messages.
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
            // Every matching entry is pressed, and an unknown name is reported by a non-fatal
            // expectation, so the rest of the keys still run.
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
        // Marks are put into the run texts only long enough to serialize, and the saved copies are
        // written back before returning.
        CFormattedTextNode* cursor = layout.cursorRun;
        CFormattedTextNode* anchor = layout.anchorRun;
        std::string cursorText = cursor ? cursor->text : "", anchorText = anchor ? anchor->text : "";
        // The anchor is shown only while there is a selection, so a stale anchor left after Escape
        // or typing does not appear in the expected text.
        if (anchor && editor.HasSelection())
            anchor->text.insert(size_t(layout.anchorOffset), "^");
        if (cursor)
        {
            int at = layout.cursorOffset;
            // The '^' already inserted into the same run shifts later positions by one. For
            // example, anchor 1 and cursor 3 in "abcd" give "a^bcd", then '|' goes in at 4:
            // "a^bc|d". An anchor after the cursor needs no shift.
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
    // Declared first, so it is built before the layout takes raw pointers to its fonts and is
    // destroyed after the layout and editor.
    SFixedFonts fonts;
    CFormattedTextLayout layout;
    // Member order guarantees the layout exists before the editor receives a reference to it.
    CFormattedTextEditor editor{layout};
    // Owns the tree; the editor's root and the layout's cursor and anchor runs all point into it.
    std::unique_ptr<CFormattedTextValue> value;
};

// One row of the edit table: a name shown on failure, a start text with marks as Load reads them,
// keys as Keys reads them, and the expected Written output.
struct SEdit
{
    const char* name;
    const char* start;
    const char* keys;
    const char* end;
};

// Each row starts from a fresh fixture. The expected text shows '^' only when a selection remains,
// as in "a^bc|d" after Control+B.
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
    {"backspace after a nested list joins only the text that follows it",
     "<list><li>Xray<list><li>Alpha</li></list>|Yankee</li></list>", "{bs}",
     "<list><li>Xray <list><li>Alpha |Yankee </li></list></li></list>"},
    {"backspace after a paragraph inside a frame", "<frame><p>A</p>|B</frame>", "{bs}", "<frame><p>A |B </p></frame>"},
    {"delete into a nested list joins its first item only",
     "<list><li>Xray|<list><li>Alpha</li><li>Beta</li></list>Zulu</li></list>", "{del}{del}",
     "<list><li>Xray|Alpha <list><li>Beta </li></list>Zulu </li></list>"},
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
    // The bold space left over is a run of its own: written so that it reads back.
    {"italic goes around bold", "<p><b>^abc|</b></p>", "{c-tab}", "<p><i><b>^abc|</b></i><b><![CDATA[]]> </b></p>"},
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
        // A new fixture for each row, so fonts, device, handles and remembered positions from
        // earlier rows cannot affect the next one.
        CEditorFixture f;
        f.Load(edit.start);
        f.Keys(edit.keys);
        EXPECT_EQ(f.Written(), edit.end) << edit.name;
    }
}

TEST(FormattedTextEditor, CopyAndPaste)
{
    CEditorFixture f;
    // The selection runs from the start of "one" to the end of "two" across a paragraph and a
    // frame; the expected copy joins the blocks with CRLF and leaves out the speaker Bob.
    f.Load("<p>^one</p><frame><frameid>Bob</frameid>two|</frame>");
    EXPECT_EQ(f.editor.SelectedText(), "one \r\ntwo");

    // Reusing the fixture is allowed because Load clears the handles before reading the new text.
    f.Load("<p>a|b</p>");
    // Each CRLF starts a new paragraph and the tab becomes a single space, as the expected "two x"
    // shows.
    f.editor.Paste("one\r\ntwo\tx\r\nthree");
    EXPECT_EQ(f.Written(), "<p>aone</p><p>two x</p><p>three|b </p>");
}

TEST(FormattedTextEditor, PastedTabsAndFeedsKeepTheWordsApart)
{
    // As the host reads them in a text it receives: each one space.
    struct Case
    {
        // Text handed to Paste with the cursor in an empty paragraph.
        const char* pasted;
        // Expected Written output: tab, vertical tab and form feed each give one space, a second
        // space is written as a character reference, and a bare line feed is dropped.
        const char* written;
    } cases[] = {
        {"alpha\tbeta\tgamma", "<p>alpha beta gamma| </p>"},
        {"alpha\vbeta\fgamma", "<p>alpha beta gamma| </p>"},
        {"alpha\t\tbeta", "<p>alpha &#32;beta| </p>"},
        {"alpha\nbeta", "<p>alphabeta| </p>"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pasted);
        CEditorFixture f;
        f.Load("<p>|</p>");
        f.editor.Paste(c.pasted);
        EXPECT_EQ(f.Written(), c.written);
    }
}

TEST(FormattedTextEditor, LargePasteIsOneStep)
{
    CEditorFixture f;
    f.Load("<p>|</p>");
    std::string big;
    // 20000 lines, each ending in CRLF; with the first line going into the existing paragraph, the
    // final CRLF leaves an empty last block, giving 20001 children.
    for (int i = 0; i < 20000; ++i)
        big += "word word\r\n";
    f.editor.Paste(big);
    EXPECT_EQ(f.value->GetRoot()->Children().size(), 20001u);
    // The cursor must end on the last run, after the whole paste.
    EXPECT_EQ(f.layout.cursorRun, f.editor.Runs().back());
}

TEST(FormattedTextEditor, HandlesOfReplacedRunsAreDropped)
{
    CEditorFixture f;
    f.Load("<p>ab|c</p>");
    // Turns the cursor into a selection from the start of the run, so both handles point into the
    // tree that is about to be replaced.
    f.layout.anchorRun = f.layout.cursorRun;
    f.layout.anchorOffset = 0;
    // The tree is replaced as a received update replaces it.
    std::unique_ptr<CFormattedTextValue> other = ReadFormattedText("<p>new</p>");
    // The old value's root is cleared before the move releases the old value, leaving the cursor
    // and anchor pointing at runs that are no longer in the editor's tree.
    f.value->SetRoot(nullptr);
    f.value = std::move(other);
    f.editor.SetRoot(f.value->GetRoot());
    // After CheckHandles reports false, both handles are expected to be null.
    EXPECT_FALSE(f.editor.CheckHandles());
    EXPECT_EQ(f.layout.cursorRun, nullptr);
    EXPECT_EQ(f.layout.anchorRun, nullptr);
    // Sent straight to OnKey without a relayout, since there is no cursor to place.
    f.editor.OnKey(qv::kWmChar, 'x', false, false); // no cursor: nothing happens
    EXPECT_EQ(f.Written(), "<p>new </p>");
}

namespace
{
// A formatted text of the shapes the value's reader takes: paragraphs, headings, chat frames
// with speakers and paragraphs inside, lists nested in list items with text after them, link
// lists and tables, with bold, italic and underline runs.
class CRandomText
{
public:
    // Seeding the generator makes each seed give the same document again, so a failure message's
    // seed and start text can be replayed.
    explicit CRandomText(uint32_t seed) : m_random(seed) {}
    std::string Document()
    {
        std::string out;
        // One to four top-level blocks; Pick includes both of its bounds.
        for (int blocks = Pick(1, 4); blocks > 0; --blocks)
            out += Block(0);
        return out;
    }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    std::string Word()
    {
        std::string word;
        for (int letters = Pick(1, 4); letters > 0; --letters)
            word += char('a' + Pick(0, 25));
        return word;
    }
    // One to three items. Below depth 2 each item has a one-in-four chance of being a bold, italic
    // or underline wrapper around more inline text, so Inline(0) nests styles at most two deep.
    // Words may or may not have a space after them.
    std::string Inline(int depth)
    {
        std::string out;
        for (int items = Pick(1, 3); items > 0; --items)
        {
            const char* style[] = {"b", "i", "u"};
            if (depth < 2 && Pick(0, 3) == 0)
            {
                const std::string tag = style[Pick(0, 2)];
                out += "<" + tag + ">" + Inline(depth + 1) + "</" + tag + ">";
            }
            else
                out += Word() + (Pick(0, 1) ? " " : "");
        }
        return out;
    }
    // One to three items, each starting with inline text. Below depth 2 an item has a one-in-three
    // chance of holding a nested list, sometimes followed by more text; this is the "text after a
    // nested list" shape.
    std::string Items(const char* container, const char* item, int depth)
    {
        std::string out = std::string("<") + container + ">";
        for (int items = Pick(1, 3); items > 0; --items)
        {
            out += std::string("<") + item + ">" + Inline(1);
            if (depth < 2 && Pick(0, 2) == 0)
                out += Items("list", "li", depth + 1) + (Pick(0, 1) ? Inline(1) : "");
            out += std::string("</") + item + ">";
        }
        return out + "</" + container + ">";
    }
    std::string Block(int depth)
    {
        // Cases 5 and 6 both fall to the default, so plain paragraphs are chosen twice as often as
        // each other kind.
        switch (Pick(0, 6))
        {
        case 0:
            return "<h>" + Inline(0) + "</h>";
        case 1:
            // A frame has an optional speaker, then text, then optionally an inner paragraph with
            // optional text after it.
            return "<frame>" + (Pick(0, 1) ? "<frameid>" + Word() + "</frameid>" : std::string()) + Inline(1) +
                   (Pick(0, 1) ? "<p>" + Inline(1) + "</p>" + (Pick(0, 1) ? Inline(1) : "") : std::string()) +
                   "</frame>";
        case 2:
            return Items("list", "li", depth);
        case 3:
            // Depth 2 stops link lists from holding nested lists.
            return Items("linklist", "link", 2);
        case 4:
            return "<table><tr><td>" + Inline(1) + "</td><td>" + Inline(1) + "</td></tr></table>";
        default:
            return "<p>" + Inline(0) + "</p>";
        }
    }
    std::mt19937 m_random;
};

// A key from the random test together with what it may delete, from which the test builds the
// texts allowed afterwards.
struct SKeyPress
{
    const char* keys; // as CEditorFixture::Keys reads them; "paste" pastes
    enum Deletes
    {
        Nothing,
        OneBefore,     // Backspace: the character before the cursor or nothing (a join)
        OneAfter,      // Delete: the character after the cursor or nothing
        Speaker,       // a block kind: a chat frame's speaker may go
    } deletes;
};

// The keys are picked uniformly by index, so keys listed twice (Backspace, Delete, Shift+Right)
// come up twice as often.
const SKeyPress kPresses[] = {
    {"x", SKeyPress::Nothing},        {" ", SKeyPress::Nothing},          {"{bs}", SKeyPress::OneBefore},
    {"{bs}", SKeyPress::OneBefore},   {"{del}", SKeyPress::OneAfter},     {"{del}", SKeyPress::OneAfter},
    {"{enter}", SKeyPress::Nothing},  {"{tab}", SKeyPress::Nothing},      {"{esc}", SKeyPress::Nothing},
    {"{left}", SKeyPress::Nothing},   {"{right}", SKeyPress::Nothing},    {"{c-left}", SKeyPress::Nothing},
    {"{c-right}", SKeyPress::Nothing}, {"{s-left}", SKeyPress::Nothing},  {"{s-right}", SKeyPress::Nothing},
    {"{s-right}", SKeyPress::Nothing}, {"{up}", SKeyPress::Nothing},      {"{down}", SKeyPress::Nothing},
    {"{home}", SKeyPress::Nothing},   {"{end}", SKeyPress::Nothing},      {"{s-down}", SKeyPress::Nothing},
    {"{c-b}", SKeyPress::Nothing},    {"{c-u}", SKeyPress::Nothing},      {"{c-tab}", SKeyPress::Nothing},
    {"{c-1}", SKeyPress::Speaker},    {"{c-2}", SKeyPress::Speaker},      {"{c-3}", SKeyPress::Speaker},
    {"{c-4}", SKeyPress::Speaker},    {"{c-5}", SKeyPress::Speaker},      {"paste", SKeyPress::Nothing},
};

// Where a run's characters start in the text of the whole tree.
int StartOf(const std::vector<CFormattedTextNode*>& runs, const CFormattedTextNode* run)
{
    // Adds up the lengths of the runs before the one sought; for runs "ab" and "cde", the second
    // starts at 2. Returns -1 when the run is not in the list.
    int at = 0;
    for (const CFormattedTextNode* r : runs)
    {
        if (r == run)
            return at;
        at += int(r->text.size());
    }
    return -1;
}

// Every child names its parent: nothing was moved into itself or left half-moved.
bool Linked(const CFormattedTextNode& node)
{
    // Checks the whole subtree depth-first and stops at the first child whose parent pointer is
    // wrong.
    for (const auto& child : node.Children())
        if (child->GetParent() != &node || !Linked(*child))
            return false;
    return true;
}
} // namespace

// Any keys on any tree: the text afterwards is the text before with exactly what the keys
// typed and deleted, in order. A key deletes at most the characters it names: the selection,
// the one character before or after the cursor, or the speaker of a frame that changes kind.
TEST(FormattedTextEditor, KeysLoseNoTextTheyDoNotDelete)
{
    // One fixture serves all seeds; Read replaces the value and clears the handles each time.
    CEditorFixture f;
    for (uint32_t seed = 1; seed <= 400; ++seed)
    {
        CRandomText generator(seed);
        const std::string xml = generator.Document();
        // A separate generator with the same seed chooses the cursor and the keys, so the document
        // does not depend on how many keys are drawn.
        std::mt19937 random(seed);
        f.Read(xml);
        // The cursor starts at a random place.
        std::vector<CFormattedTextNode*> runs = f.editor.Runs();
        ASSERT_FALSE(runs.empty()) << xml;
        f.layout.cursorRun = runs[random() % runs.size()];
        // The offset may equal the run's length, which puts the cursor after its last character.
        f.layout.cursorOffset = int(random() % (f.layout.cursorRun->text.size() + 1));
        std::string typed;
        // A case stops early once a key leaves no cursor.
        for (int step = 0; step < 40 && f.layout.cursorRun; ++step)
        {
            const SKeyPress& press = kPresses[random() % std::size(kPresses)];
            // Runs are collected again each step because the previous key may have split, joined
            // or removed runs.
            runs = f.editor.Runs();
            const std::string before = f.value->GetRoot()->PlainText();
            // The cursor as an index into the plain text, used as the place where the allowed
            // texts insert and delete.
            const int cursor = StartOf(runs, f.layout.cursorRun) + f.layout.cursorOffset;
            const bool selection = f.editor.HasSelection();
            int from = cursor, to = cursor;
            if (selection)
            {
                const int anchor = StartOf(runs, f.layout.anchorRun) + f.layout.anchorOffset;
                from = std::min(cursor, anchor);
                to = std::max(cursor, anchor);
            }
            // What the text may be afterwards.
            std::vector<std::string> allowed;
            const std::string key = press.keys;
            // The pasted "p\r\nq\t" is expected to add "pq " at the cursor, with the line break
            // adding no character and the tab a single space.
            if (key == "paste")
                allowed.push_back(std::string(before).insert(size_t(cursor), "pq "));
            else if (key.size() == 1)
                allowed.push_back(std::string(before).erase(size_t(from), size_t(to - from)).insert(size_t(from), key));
            else if (selection && (press.deletes == SKeyPress::OneBefore || press.deletes == SKeyPress::OneAfter))
                allowed.push_back(std::string(before).erase(size_t(from), size_t(to - from)));
            else
            {
                // Without a selection, a key may always leave the text unchanged, for example when
                // Backspace joins blocks or a movement key moves the cursor.
                allowed.push_back(before);
                if (press.deletes == SKeyPress::OneBefore && cursor > 0)
                    allowed.push_back(std::string(before).erase(size_t(cursor) - 1, 1));
                if (press.deletes == SKeyPress::OneAfter && size_t(cursor) < before.size())
                    allowed.push_back(std::string(before).erase(size_t(cursor), 1));
                // A block-kind key may drop a frame's speaker, that is, the first run under the
                // frame's first child when that child is a speaker label.
                const CFormattedTextNode* block = CFormattedTextLayout::BlockOf(f.layout.cursorRun);
                if (press.deletes == SKeyPress::Speaker && block && block->kind == FormattedFrame &&
                    !block->Children().empty() && block->Children().front()->speakerLabel)
                    for (const CFormattedTextNode* run : runs)
                        if (run->GetParent() == block->Children().front().get())
                        {
                            allowed.push_back(
                                std::string(before).erase(size_t(StartOf(runs, run)), run->text.size()));
                            break;
                        }
            }
            if (key == "paste")
                f.editor.Paste("p\r\nq\t");
            else
                f.Keys(key);
            // The keys pressed so far are collected for the failure message, so a failing case can
            // be replayed.
            typed += key;
            const std::string after = f.value->GetRoot()->PlainText();
            // A fatal assertion ends the whole test at the first key whose result matches none of
            // the allowed texts; the message shows the start text, keys, both texts and the marked
            // tree.
            ASSERT_TRUE(std::find(allowed.begin(), allowed.end(), after) != allowed.end())
                << "start " << xml << "\nkeys " << typed << "\nbefore \"" << before << "\"\nafter  \"" << after
                << "\"\ntree " << f.Written();
            // Checked after every key, so a bad move into a node's own subtree is caught at the
            // key that made it.
            ASSERT_TRUE(Linked(*f.value->GetRoot())) << xml << "\nkeys " << typed;
        }
    }
}
