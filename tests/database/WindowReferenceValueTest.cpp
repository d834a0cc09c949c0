// Window reference values: the campaign-file form with its escapes, module imports, and the
// DATAR value part with its checks on receipt.
#include "DataBaseTestSupport.h"

#include "database/DataBaseImportInfo.h"
#include "database/DataNode.h"
#include "database/WindowReferenceValue.h"
#include "net/NetMessage.h"

#include <memory>
#include <string>

using namespace dbtest;

namespace
{
class WindowReferenceValue : public CDataBaseTest
{
};
} // namespace

TEST_F(WindowReferenceValue, FileFormEscapesAndReadsBack)
{
    // Each case sets the class and record, writes them at depth 1, checks the exact text, then
    // parses it and reads it back at version 2002.
    struct SCase
    {
        const char* windowClass;
        const char* record;
        const char* written;
    } cases[] = {
        {"", "", "\t<v type=\"windowreference\">\r\n\t\t<class></class>\r\n\t\t<recordname></recordname>\r\n\t</v>\r\n"},
        {"npc", "npc.id-00001",
         "\t<v type=\"windowreference\">\r\n\t\t<class>npc</class>\r\n\t\t<recordname>npc.id-00001</recordname>\r\n"
         "\t</v>\r\n"},
        // A name that would break the file comes back unchanged; no backslash escapes.
        {"a<b", "x\"&y\\n\xE9</recordname><evil>",
         "\t<v type=\"windowreference\">\r\n\t\t<class>a&#60;b</class>\r\n"
         "\t\t<recordname>x&#34;&#38;y\\n&#233;&#60;/recordname&#62;&#60;evil&#62;</recordname>\r\n\t</v>\r\n"},
    };
    // Even an empty class and record write both child elements, empty. The third row shows that
    // markup characters and byte 0xE9 become decimal references, while backslash-n stays as its
    // two characters.
    for (const SCase& c : cases)
    {
        // Labels failures with the class of the case, which for the first case is empty.
        SCOPED_TRACE(c.windowClass);
        CWindowReferenceValue value(nullptr);
        value.Set(c.windowClass, c.record);
        std::string out;
        value.WriteXml(out, "v", 1);
        EXPECT_EQ(out, c.written);
        auto element = Element(out);
        ASSERT_NE(element, nullptr);
        CWindowReferenceValue back(nullptr);
        back.ReadXml(*element, nullptr, 2002);
        EXPECT_EQ(back.GetClass(), c.windowClass);
        EXPECT_EQ(back.GetRecordName(), c.record);
    }
}

TEST_F(WindowReferenceValue, ModuleImportNamesTheModule)
{
    struct SCase
    {
        const char* record;
        const char* read;
    } cases[] = {
        {"npc.id-00001", "npc.id-00001@Bestiary"},
        {"..sibling", "..sibling"},
        {"npc.id-00002@Other", "npc.id-00002@Other"},
        {"", ""},
    };
    // When read with import info, a plain record name gets '@' and the module name appended. A
    // name starting with "..", one already holding '@', or an empty one is kept as read.
    CDataBaseImportInfo import("Bestiary", 1);
    for (const SCase& c : cases)
    {
        auto element = Element(std::string("<v type=\"windowreference\"><class>npc</class><recordname>") + c.record +
                               "</recordname></v>");
        CWindowReferenceValue value(nullptr);
        value.ReadXml(*element, &import, 2002);
        EXPECT_EQ(value.GetRecordName(), c.read);
    }
    auto missing = Element("<v type=\"windowreference\"><recordname>r</recordname></v>");
    CWindowReferenceValue kept(nullptr);
    kept.Set("story", "");
    kept.ReadXml(*missing, nullptr, 2002);
    EXPECT_EQ(kept.GetClass(), "story") << "a missing class keeps the one there is";
}

TEST_F(WindowReferenceValue, ValuePartIsCheckedOnReceipt)
{
    CWindowReferenceValue sent(nullptr);
    sent.Set("charsheet", "charsheet.id-00003");
    CNetMessage message("DATAR");
    sent.AppendValuePart(message);
    const std::string part(reinterpret_cast<const char*>(message.Payload()), size_t(message.GetLength()));
    // The part is the class and then the record name, each followed by a zero: 9 + 1 + 18 + 1 = 29
    // bytes.
    EXPECT_EQ(part, std::string("charsheet\0charsheet.id-00003\0", 29));

    // Each payload is applied to a value already holding "old" and "old.record". A refused payload
    // must leave both fields untouched, never just one of them.
    struct SCase
    {
        std::string payload;
        bool taken;
    } cases[] = {
        {part, true},
        {std::string("note\0", 5) + "", false},              // the record name is missing
        {std::string("note\0rec", 8), false},                // the record name runs past the end
        {std::string("no te\0rec\0", 10), false},            // a class that is not a name
        {std::string("a<b\0rec\0", 8), false},               // the same
        {std::string("note\0line\nbreak\0", 16), false},     // a control character in the record
        {std::string("\0\0", 2), true},                      // an empty link
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.payload);
        CWindowReferenceValue value(nullptr);
        value.Set("old", "old.record");
        // ApplyPayloadFrom returns whether the payload was taken, and here it is given no sender.
        const bool taken = value.ApplyPayloadFrom(nullptr, reinterpret_cast<const uint8_t*>(c.payload.data()),
                                                  c.payload.size());
        EXPECT_EQ(taken, c.taken);
        if (!c.taken)
        {
            EXPECT_EQ(value.GetClass(), "old");
            EXPECT_EQ(value.GetRecordName(), "old.record");
        }
    }
}
