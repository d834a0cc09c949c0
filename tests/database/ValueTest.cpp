// The number, string, dice and token values: file forms, old and new escapes, DATAR parts.
#include "DataBaseTestSupport.h"

#include "database/DataBaseExportRecord.h"
#include "database/DataNode.h"
#include "database/DiceValue.h"
#include "database/KeptXmlValue.h"
#include "database/NumberValue.h"
#include "database/StringValue.h"
#include "database/TokenValue.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

using namespace dbtest;

namespace
{
// Writes the value at depth 1, so every expected text below starts with one tab and ends with
// "\r\n".
std::string Written(const CDataBaseValue& value, const char* name = "v")
{
    std::string out;
    value.WriteXml(out, name, 1);
    return out;
}

class Value : public CDataBaseTest
{
};
} // namespace

TEST_F(Value, NumberTextsAndVersions)
{
    // Each case reads one element at the given file version into a value that already holds 123,
    // and expects exactly what Get returns afterwards.
    struct Case
    {
        const char* xml;
        int version;
        float expected;
    } cases[] = {
        {"<v type=\"number\">2.50</v>", 2002, 2.5f},
        {"<v type=\"number\">7abc</v>", 2002, 7.0f},
        {"<v type=\"number\">  -1.5e2x</v>", 2002, -150.0f},
        {"<v type=\"number\">+.5</v>", 2002, 0.5f},
        {"<v type=\"number\">abc</v>", 2002, 0.0f},
        {"<v type=\"number\">1e</v>", 2002, 1.0f},
        {"<v type=\"number\">1e99</v>", 2002, 3.40282347e+38f},
        {"<v type=\"number\">1e-99</v>", 2002, 0.0f},
        {"<v type=\"number\"></v>", 2002, 0.0f},
        {"<v type=\"number\" value=\"4\">9</v>", 2002, 9.0f}, // the attribute only in old files
        {"<v type=\"number\" value=\"4\"></v>", 2002, 0.0f},
        {"<v type=\"number\" value=\"4\">9</v>", 1000, 4.0f},
        {"<v type=\"number\">9</v>", 1000, 9.0f},
    };
    // From the rows, trailing junk after a number is dropped ("7abc" gives 7) and an exponent with
    // no digits is ignored ("1e" gives 1). Overflow gives the largest float and underflow gives 0.
    // At version 1000 the value attribute wins over the text, while at 2002 only the text counts.
    for (const Case& c : cases)
    {
        // Starting from 123 shows that a read finding no usable text sets 0 rather than keeping
        // the old value, as the "abc" and empty rows expect.
        CNumberValue value(nullptr);
        value.Set(123);
        auto element = Element(c.xml);
        ASSERT_TRUE(element) << c.xml;
        value.ReadXml(*element, nullptr, c.version);
        EXPECT_EQ(value.Get(), c.expected) << c.xml << " version " << c.version;
    }
}

TEST_F(Value, NumbersAreWrittenToReadBackExactly)
{
    CNumberValue value(nullptr);
    value.Set(2.5f);
    // 2.5 is written in its shortest form, without the trailing zero that the read case "2.50"
    // had.
    EXPECT_EQ(Written(value), "\t<v type=\"number\">2.5</v>\r\n");
    // These are awkward values: fractions with no exact binary form, an integer above float's 2^24
    // exact range, a tiny value and a negative repeating fraction. Each text must parse back to
    // the identical float.
    for (float f : {0.1f, 100000.0f, 1e6f, 123456789.0f, -3.3333333f, 1e-7f})
    {
        value.Set(f);
        std::string text;
        CNumberValue::AppendText(text, f);
        EXPECT_EQ(CNumberValue::ParseText(text.c_str()), f) << text;
    }
    // A fixed seed of 7 makes failures repeat. 20000 random bit patterns reach denormals, negative
    // zero and extreme exponents, while the isfinite check skips NaN and the infinities.
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> bits;
    for (int i = 0; i < 20000; ++i)
    {
        uint32_t b = bits(random);
        float f;
        // memcpy reinterprets the 32 bits as a float without breaking aliasing rules.
        std::memcpy(&f, &b, 4);
        if (!std::isfinite(f))
            continue;
        std::string text;
        CNumberValue::AppendText(text, f);
        ASSERT_EQ(CNumberValue::ParseText(text.c_str()), f) << text;
    }
    // The shortest text stays in plain form for 100000 and gives "0.1", not a long expansion of
    // the nearest float.
    std::string text;
    CNumberValue::AppendText(text, 100000.0f);
    EXPECT_EQ(text, "100000");
    text.clear();
    CNumberValue::AppendText(text, 0.1f);
    EXPECT_EQ(text, "0.1");
}

TEST_F(Value, StringEscapesAreWrittenAndReadBack)
{
    // Each case pairs a text with the exact body WriteXml must produce. That body is then parsed
    // and read back at version 2002, and the result must equal the text.
    struct Case
    {
        std::string text;
        std::string written;
    } cases[] = {
        {"a\\b", "a\\\\b"},
        {"line\nnext\rx", "line\\nnext\\rx"},
        {"caf\xe9\tend", "caf&#233;&#9;end"},
        {"<&>\"'", "&#60;&#38;&#62;&#34;'"},
        {"  two  spaces  ", "&#32;&#32;two &#32;spaces &#32;"},
        {" ", "\\&#32;"}, // white space alone would be dropped by the XML reader
        {"\t ", "\\&#9;&#32;"},
        {"\\n", "\\\\n"},
        // References to characters no single byte holds, read as their own characters, go back
        // as they came; a lone ampersand is still escaped.
        {"a &#8364; b &#0; c &#x2500;", "a &#8364; b &#38;#0; c &#x2500;"},
        {"&#65; &#8364", "&#38;#65; &#38;#8364"},
    };
    // From the rows, a backslash is doubled and newline and return become backslash escapes. Tab
    // and bytes above 127 become decimal references, and < & > and the double quote become
    // references while the apostrophe stays. Leading spaces all become references; later in the
    // text only the first space of a run stays plain.
    for (const Case& c : cases)
    {
        CStringValue value(nullptr);
        value.SetText(c.text.c_str());
        std::string out = Written(value);
        EXPECT_EQ(out, "\t<v type=\"string\">" + c.written + "</v>\r\n");
        // Through the XML reader and back.
        auto element = Element(out);
        ASSERT_TRUE(element) << out;
        CStringValue read(nullptr);
        read.ReadXml(*element, nullptr, 2002);
        EXPECT_EQ(read.Text(), c.text) << out;
    }
    // An empty text is stored as no text at all, so GetText gives null and WriteXml writes nothing
    // for the value.
    CStringValue empty(nullptr);
    empty.SetText("");
    EXPECT_EQ(empty.GetText(), nullptr);
    EXPECT_EQ(Written(empty), "");
}

TEST_F(Value, OldAndNewStringDecoding)
{
    struct Case
    {
        const char* text;
        int version;
        std::string expected;
    } cases[] = {
        {"100#25 sure", 1003, "100% sure"},
        {"100#25 sure", 2002, "100#25 sure"},
        {"100#25 sure", 0, "100% sure"}, // no version reads as 0
        {"a#zzb", 1003, "a"},            // a non-digit first: byte 0 ends the text
        {"a#4", 1003, "a#4"},            // fewer than two characters: kept
        {"x#", 1001, "x#"},
        {"#4g", 1002, "\x04"},
        {"tab\\tx\\", 2002, "tabtx"}, // unknown escape gives the character, a last backslash goes
        {"#41", 1004, "#41"},         // 1.004 already uses the new form
        {"#41", 2000, "#41"},
    };
    // Below version 1004, including 0, the two characters after '#' are consumed and their leading
    // hex digits give one byte. So "#25" gives '%', "#4g" gives 4, and "#zz" gives byte 0, which
    // ends the text.
    for (const Case& c : cases)
    {
        CStringValue value(nullptr);
        value.SetTextFromFile(c.text, c.version);
        EXPECT_EQ(value.Text(), c.expected) << c.text << " version " << c.version;
    }
    // The same element is read twice: version 1000 takes the value attribute, and 2002 takes the
    // element text.
    auto element = Element("<v value=\"attr\">text</v>");
    CStringValue value(nullptr);
    value.ReadXml(*element, nullptr, 1000);
    EXPECT_EQ(value.Text(), "attr");
    value.ReadXml(*element, nullptr, 2002);
    EXPECT_EQ(value.Text(), "text");
}

TEST_F(Value, DiceKeepOnlyKnownShapes)
{
    // DieShapeNames is a global registry, and reading keeps only the names registered in it.
    for (const char* name : {"d6", "d20", "d8"})
        DieShapeNames::Register(name);
    // Commas and spaces both separate names and empty items are skipped, so four dice are read and
    // then written back joined by bare commas.
    auto element = Element("<v type=\"dice\">d6, d6 d20,,d8</v>");
    CDiceValue dice(nullptr);
    dice.ReadXml(*element, nullptr, 2002);
    EXPECT_EQ(dice.Dice(), (std::vector<std::string>{"d6", "d6", "d20", "d8"}));
    EXPECT_EQ(Written(dice), "\t<v type=\"dice\">d6,d6,d20,d8</v>\r\n");
    // With d8 no longer registered, re-reading the same element drops it, and the new list
    // replaces the earlier one rather than adding to it.
    DieShapeNames::Clear();
    DieShapeNames::Register("d6");
    DieShapeNames::Register("d20");
    dice.ReadXml(*element, nullptr, 2002);
    EXPECT_EQ(dice.Dice(), (std::vector<std::string>{"d6", "d6", "d20"}));
    // A 300-character name that is not registered is not added, so the count stays at 3.
    dice.AddDie(std::string(300, 'd'));
    EXPECT_EQ(dice.Dice().size(), 3u);

    // DATAR part: count, then each name with its zero.
    CNetMessage message("DATAR");
    dice.AppendValuePart(message);
    std::string part(reinterpret_cast<const char*>(message.Payload()),
                     static_cast<size_t>(message.GetLength()));
    // The count is four bytes, lowest first (3, 0, 0, 0), followed by "d6\0d6\0d20\0": 4 + 3 + 3 +
    // 4 = 14 bytes.
    EXPECT_EQ(part, std::string("\3\0\0\0d6\0d6\0d20\0", 14));
    CDiceValue received(nullptr);
    received.ApplyPayload(message.Payload(), static_cast<size_t>(message.GetLength()));
    EXPECT_EQ(received.Dice(), dice.Dice());
    // A zero count empties the list that the earlier payload had set.
    const uint8_t none[4] = {0, 0, 0, 0};
    received.ApplyPayload(none, 4);
    EXPECT_TRUE(received.Dice().empty());
    // A count larger than the names present, and a name without its zero, read what is there.
    const uint8_t cut[] = {9, 0, 0, 0, 'd', '6', 0, 'd', '2'};
    // Only "d6" results, one entry even though the count says nine.
    received.ApplyPayload(cut, sizeof cut);
    EXPECT_EQ(received.Dice(), (std::vector<std::string>{"d6"}));
}

TEST_F(Value, NetworkPartsOfNumbersStringsAndTokens)
{
    CNumberValue number(nullptr);
    number.Set(-2.25f);
    CNetMessage message("DATAR");
    number.AppendValuePart(message);
    // ApplyPayload decodes the bytes that AppendValuePart wrote. -2.25 is exact in binary, so
    // exact equality holds.
    CNumberValue copy(nullptr);
    copy.ApplyPayload(message.Payload(), static_cast<size_t>(message.GetLength()));
    EXPECT_EQ(copy.Get(), -2.25f);
    copy.ApplyPayload(message.Payload(), 3); // too short: unchanged
    EXPECT_EQ(copy.Get(), -2.25f);

    CStringValue text(nullptr);
    // A string part ends at its first zero, so the 'x' after it is ignored. With no zero at all,
    // the whole payload is the text.
    const uint8_t part[] = {'h', 'i', 0, 'x'};
    text.ApplyPayload(part, sizeof part);
    EXPECT_EQ(text.Text(), "hi");
    const uint8_t unterminated[] = {'a', 'b'};
    text.ApplyPayload(unterminated, sizeof unterminated);
    EXPECT_EQ(text.Text(), "ab");
    const uint8_t empty[] = {0};
    // A lone zero gives an empty text, which is stored as null just as SetText("") stores it.
    text.ApplyPayload(empty, 1);
    EXPECT_EQ(text.GetText(), nullptr);

    CTokenValue token(nullptr);
    token.SetPrototypeName("tokens/orc.png");
    CNetMessage tokenMessage("DATAR");
    // A token's part is its prototype name plus one terminating zero: 14 + 1 = 15 bytes.
    token.AppendValuePart(tokenMessage);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tokenMessage.Payload()), tokenMessage.GetLength()),
              std::string("tokens/orc.png\0", 15));
}

TEST_F(Value, TokenFileAndExportForms)
{
    CTokenValue token(nullptr);
    token.SetPrototypeName("campaign/tokens/A & B.png");
    // The ampersand in the name is written as a reference and reads back as the same name.
    EXPECT_EQ(Written(token), "\t<v type=\"token\">campaign/tokens/A &#38; B.png</v>\r\n");
    auto element = Element(Written(token));
    CTokenValue read(nullptr);
    read.ReadXml(*element, nullptr, 2002);
    EXPECT_EQ(read.GetPrototypeName(), "campaign/tokens/A & B.png");

    struct Record : IDataBaseExportRecord
    {
        std::string module = "Bestiary";
        std::vector<std::string> tokens;
        const std::string& GetModuleName() const override { return module; }
        // Returns what follows the last slash, so "campaign/tokens/A & B.png" gives "A & B.png".
        // With no slash, npos + 1 wraps to 0 and the whole name is returned.
        std::string AddTokenName(const std::string& name) override
        {
            tokens.push_back(name);
            return name.substr(name.find_last_of('/') + 1);
        }
        int AddEntryData(const std::string&, const void*, size_t) override { return 0; }
        void WriteSpecificationEntries(std::string&, const CDataBaseNode&, int) override {}
    } record;
    std::string out;
    token.ExportXml(out, "v", 0, &record);
    // The export writes the returned name under "tokens/" and appends '@' with the record's module
    // name. At depth 0 there is no tab, and the line ends with "\n" only.
    EXPECT_EQ(out, "<v type=\"token\">tokens/A &#38; B.png@Bestiary</v>\n");
    EXPECT_EQ(record.tokens, (std::vector<std::string>{"campaign/tokens/A & B.png"}));
    out.clear();
    // A name that already carries '@' and a module is exported unchanged and never passed to
    // AddTokenName, so only one name stays recorded.
    token.SetPrototypeName("tokens/x.png@Other");
    token.ExportXml(out, "v", 0, &record);
    EXPECT_EQ(out, "<v type=\"token\">tokens/x.png@Other</v>\n");
    EXPECT_EQ(record.tokens.size(), 1u);
}

TEST_F(Value, ValuesWithoutNodeDoNotNotify)
{
    CNumberValue number(nullptr);
    // A value made without a node has nothing to report to and returns -1. A value owned by a node
    // returns 0.
    EXPECT_EQ(number.NotifyChanged(false), -1);
    CDataBaseNode* node = Root().CreateChild("n", NodeTypeNumber);
    EXPECT_EQ(node->GetValue()->NotifyChanged(false), 0);
}

TEST_F(Value, OversizedValuesAreNotSent)
{
    CRecordingSender sender;
    SetNetSender(&sender);
    ConnectedUser("alice");
    CDataBaseNode* node = Root().CreateChild("big", NodeTypeString);
    node->AddHolder("alice", false, true);
    // While a connected user holds the node, a 9000-character text is not sent but an
    // 8000-character one is sent once, so the size limit lies between the two.
    node->GetValueAs<CStringValue>()->SetText(std::string(9000, 'x'));
    node->GetValue()->NotifyChanged(false);
    EXPECT_TRUE(sender.sent.empty());
    node->GetValueAs<CStringValue>()->SetText(std::string(8000, 'x'));
    node->GetValue()->NotifyChanged(false);
    EXPECT_EQ(sender.sent.size(), 1u);
}
