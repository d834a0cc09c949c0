// The <tokens> and <pointers> elements: the campaign file form (CR LF) and the export form
// (LF) byte for byte, read back into the same state and written again unchanged.
#include "tests/table/TableFixture.h"

#include "database/DataNode.h"

#include <limits>
#include <map>

using namespace tabletest;

namespace
{
// The element text as written into a campaign file, with "\n" standing for the line end.
std::string Lines(std::string text, const std::string& lineEnd)
{
    // Builds the result one character at a time so that only the newline is widened; for example
    // "a\nb" with "\r\n" gives "a\r\nb", and with "\n" it comes back unchanged.
    std::string out;
    for (char c : text)
    {
        if (c == '\n')
            out += lineEnd;
        else
            out += c;
    }
    return out;
}

// A failed parse is reported with the parser's error text, but the test carries on with whatever
// root was returned.
std::unique_ptr<CDataNode> Parse(const std::string& text)
{
    std::string error;
    std::unique_ptr<CDataNode> root(ParseXmlText(text.c_str(), "test.xml", &error));
    EXPECT_TRUE(root) << error;
    return root;
}

// Token 2's name uses character references for a leading and trailing space, "<", ">", "&", a
// newline and byte 0xE9, which the round-trip test reads back as " </name> &\n\xE9 ". Token 9's id
// equals the stored idcounter of 9.
const char* const kTokens = "\t\t<tokens>\n"
                            "\t\t\t<idcounter>9</idcounter>\n"
                            "\t\t\t<scalelock>0.3</scalelock>\n"
                            "\t\t\t<tokenlock />\n"
                            "\t\t\t<token>\n"
                            "\t\t\t\t<prototype>tokens/shared/orc.png</prototype>\n"
                            "\t\t\t\t<id>2</id>\n"
                            "\t\t\t\t<x>-14</x>\n"
                            "\t\t\t\t<y>300</y>\n"
                            "\t\t\t\t<orientation>5</orientation>\n"
                            "\t\t\t\t<name>&#32;&#60;/name&#62; &#38;&#10;&#233;&#32;</name>\n"
                            "\t\t\t\t<owner>hero</owner>\n"
                            "\t\t\t\t<unmodifiable />\n"
                            "\t\t\t\t<targetable />\n"
                            "\t\t\t\t<visibilitylocked>off</visibilitylocked>\n"
                            "\t\t\t</token>\n"
                            "\t\t\t<token>\n"
                            "\t\t\t\t<prototype>tokens/host/boss.png</prototype>\n"
                            "\t\t\t\t<id>9</id>\n"
                            "\t\t\t\t<x>0</x>\n"
                            "\t\t\t\t<y>0</y>\n"
                            "\t\t\t\t<orientation>0</orientation>\n"
                            "\t\t\t</token>\n"
                            "\t\t</tokens>\n";

// Pointer 3 belongs to the host (empty owner) and has an escaped custom type. Pointer 0's colour
// ff00, owned by "hero", is later read back as that identity's pointer colour 0xFF00.
const char* const kPointers = "\t\t<pointers>\n"
                              "\t\t\t<pointer>\n"
                              "\t\t\t\t<id>3</id>\n"
                              "\t\t\t\t<type>5</type>\n"
                              "\t\t\t\t<customtype>fire &#38; ice</customtype>\n"
                              "\t\t\t\t<startx>-20</startx>\n"
                              "\t\t\t\t<starty>4</starty>\n"
                              "\t\t\t\t<endx>100</endx>\n"
                              "\t\t\t\t<endy>-7</endy>\n"
                              "\t\t\t\t<owner></owner>\n"
                              "\t\t\t\t<color>2a0070</color>\n"
                              "\t\t\t</pointer>\n"
                              "\t\t\t<pointer>\n"
                              "\t\t\t\t<id>0</id>\n"
                              "\t\t\t\t<type>2</type>\n"
                              "\t\t\t\t<startx>1</startx>\n"
                              "\t\t\t\t<starty>2</starty>\n"
                              "\t\t\t\t<endx>3</endx>\n"
                              "\t\t\t\t<endy>4</endy>\n"
                              "\t\t\t\t<owner>hero</owner>\n"
                              "\t\t\t\t<color>ff00</color>\n"
                              "\t\t\t</pointer>\n"
                              "\t\t</pointers>\n";
} // namespace

// Each form is parsed, read, written again at indent 2 and compared byte for byte with its input.
// The two leading tabs in the constants match that indent.
TEST_F(TableTest, TokensAndPointersRoundTripByteForByteInBothForms)
{
    for (const std::string lineEnd : {"\r\n", "\n"})
    {
        // The label names the failing form in any assertion message inside the loop.
        SCOPED_TRACE(lineEnd == "\n" ? "export" : "campaign file");
        const std::string tokens = Lines(kTokens, lineEnd), pointers = Lines(kPointers, lineEnd);
        auto document = Parse("<image>" + tokens + pointers + "</image>");
        CTestPicture read(node);
        read.ReadXml(document->FindChild("tokens"));
        read.ReadPointersXml(document->FindChild("pointers"));

        std::string written, writtenPointers;
        // The "\n" form goes through the export writers and the "\r\n" form through the
        // campaign-file writers, so each writer is checked against its own line end.
        if (lineEnd == "\n")
        {
            read.ExportXml(written, 2);
            read.ExportPointersXml(writtenPointers, 2);
        }
        else
        {
            read.WriteXml(written, 2);
            read.WritePointersXml(writtenPointers, 2);
        }
        // Byte equality also covers element order, the idcounter, the lock elements and the
        // re-escaping of the name's special characters.
        EXPECT_EQ(written, tokens);
        EXPECT_EQ(writtenPointers, pointers);

        const CTokenInstance* orc = read.FindToken(2);
        ASSERT_NE(orc, nullptr);
        EXPECT_EQ(orc->GetName(), " </name> &\n\xE9 ");
        EXPECT_EQ(orc->GetOwnerIdentity(), "hero");
        EXPECT_EQ(orc->GetPosition(), (TokenPoint{-14, 300}));
        EXPECT_FALSE(orc->IsModifiable());
        // Token 2 carries visibilitylocked "off", yet it still reads back as not visible.
        EXPECT_FALSE(orc->IsVisible());
        EXPECT_TRUE(read.GetTokenLock());
        EXPECT_EQ(read.GetLockedScale(), 0.3f);
        // The empty string looks up the host's pointer with id 3. Its "&#38;" has been decoded to
        // a plain "&".
        EXPECT_EQ(read.FindPointer("", 3)->customType, "fire & ice");
        EXPECT_EQ(PointerOwnerColour("hero"), 0xFF00u);
        // Clears the tokens the copy read, leaving the shared node without them.
        read.DeleteAllTokens(true);
    }
}

TEST_F(TableTest, ReadingTokensSkipsWhatCannotBeATokenAndKeepsTheHighestId)
{
    // Of the eight tokens, only 7, 2 and 1 are kept. Token 4 has no x, -1 is a negative id,
    // tokens/gone.png is not there, "../../db.xml" leaves the tokens folder, and x 1e9 is out of
    // range.
    auto document =
        Parse("<tokens><idcounter>3</idcounter>"
              "<token><prototype>tokens/shared/orc.png</prototype><id>7</id><x>1</x><y>2</y></token>"
              "<token><prototype>tokens/shared/orc.png</prototype><id>4</id><y>2</y></token>"
              "<token><prototype>tokens/shared/orc.png</prototype><id>-1</id><x>1</x><y>2</y></token>"
              "<token><prototype>tokens/gone.png</prototype><id>5</id><x>1</x><y>2</y></token>"
              "<token><prototype>../../db.xml</prototype><id>6</id><x>1</x><y>2</y></token>"
              "<token><prototype>tokens/shared/orc.png</prototype><id>8</id><x>1e9</x><y>2</y></token>"
              "<token><prototype>tokens/shared/orc.png</prototype><id>2</id><x>1</x><y>2</y>"
              "<visibilitylocked>on</visibilitylocked></token>"
              "<token><prototype>tokens/shared/orc.png</prototype><id>1</id><x>1</x><y>2</y>"
              "<visibilitylocked>maybe</visibilitylocked></token>"
              "</tokens>");
    picture->ReadXml(document.get());
    std::vector<int> ids;
    for (const auto& token : picture->Tokens())
        ids.push_back(token->GetId());
    // Kept tokens stay in file order, not in id order.
    EXPECT_EQ(ids, (std::vector<int>{7, 2, 1}));
    // The next id follows the highest id kept (7), not the stored idcounter of 3, so a token added
    // afterwards gets 8.
    EXPECT_EQ(picture->GetNextId(), 7);
    EXPECT_EQ(picture->AddToken(Orc(), 0, 0, -1, true)->GetId(), 8);
    // Both "on" and the unrecognised "maybe" read as locked and visible.
    for (int id : {2, 1})
    {
        EXPECT_TRUE(picture->FindToken(id)->IsVisibilityLocked()) << id;
        EXPECT_TRUE(picture->FindToken(id)->IsVisible()) << id;
    }
    // With no tokenlock element, the token lock stays off.
    EXPECT_FALSE(picture->GetTokenLock());
}

// Who placed a token is this group's business: the campaign file keeps the player's name, a
// module's form names nobody, and a module's element that names someone (made elsewhere, or by
// hand) counts as the game master's here, not as a player's of that name.
TEST_F(TableTest, TheCampaignFileNamesWhoPlacedATokenAndAModuleNamesNobody)
{
    // Token 1 names a player, token 2 has an empty placedby, and token 3 has none.
    auto document = Parse("<tokens>"
                          "<token><prototype>tokens/shared/orc.png</prototype><id>1</id><x>1</x><y>2</y>"
                          "<placedby>alice</placedby></token>"
                          "<token><prototype>tokens/shared/orc.png</prototype><id>2</id><x>1</x><y>2</y>"
                          "<placedby /></token>"
                          "<token><prototype>tokens/shared/orc.png</prototype><id>3</id><x>1</x><y>2</y></token>"
                          "</tokens>");
    picture->ReadXml(document.get());
    std::vector<std::string> by;
    for (const auto& token : picture->Tokens())
        by.push_back(token->GetPlacedBy() ? token->GetPlacedBy()->GetName() : "");
    EXPECT_EQ(by, (std::vector<std::string>{"alice", "", ""}));

    std::string file, exported;
    picture->WriteXml(file, 0);
    picture->ExportXml(exported, 0);
    // At indent 0 the token's children are still written with two tabs and CR LF.
    EXPECT_NE(file.find("\t\t<placedby>alice</placedby>\r\n"), std::string::npos) << file;
    // The last "placedby" in the file sits inside alice's closing tag, so only one placedby
    // element was written; the empty and missing ones write nothing.
    EXPECT_EQ(file.rfind("placedby"), file.find("/placedby") + 1) << "alice's alone: " << file;
    EXPECT_EQ(exported.find("placedby"), std::string::npos) << exported;

    CTestPicture imported(node);
    // The true flag reads the same element in module form, so even alice's token counts as the
    // game master's.
    imported.ReadXml(document.get(), true);
    ASSERT_EQ(imported.Tokens().size(), 3u);
    for (const auto& token : imported.Tokens())
        EXPECT_FALSE(token->IsPlacedByPlayer()) << token->GetId();
    imported.DeleteAllTokens(true);
}

// Host pointers loaded with ids 0, 3 and 7 leave the next menu pointer at 8; a picture whose
// file holds only players' pointers starts menu pointers above the quick pointer's id 0.
TEST_F(TableTest, PointerIdsAfterLoadingLeaveTheQuickPointersIdAlone)
{
    // Builds a <pointers> element of type-1 pointers from (owner, id) pairs, in the order given.
    auto pointers = [](const std::vector<std::pair<const char*, int>>& list)
    {
        std::string text = "<pointers>";
        for (const auto& [owner, id] : list)
            text += "<pointer><id>" + std::to_string(id) + "</id><type>1</type><owner>" + owner +
                    "</owner></pointer>";
        return Parse(text + "</pointers>");
    };
    CTestPicture fresh(node);
    // A new picture must not hand out the quick pointer's id; its first taken id is 1.
    EXPECT_NE(fresh.GetNextPointerId(), CPointerContainer::kQuickPointerId);
    EXPECT_EQ(fresh.TakeNextPointerId(), 1);

    // Only the host's pointers (empty owner) count: ids 0, 7 and 3 give 8. The player "hero"'s id
    // 12 is left out.
    auto hosts = pointers({{"", 0}, {"", 7}, {"hero", 12}, {"", 3}});
    picture->ReadPointersXml(hosts.get());
    EXPECT_EQ(picture->GetNextPointerId(), 8);

    CTestPicture players(node);
    // This file holds no host pointers, so the counter stays at 1, yet both pointers are still
    // kept.
    auto theirs = pointers({{"hero", 4}, {"rogue", 0}});
    players.ReadPointersXml(theirs.get());
    EXPECT_EQ(players.GetNextPointerId(), 1);
    EXPECT_EQ(players.Pointers().size(), 2u);
}

// The campaign file's pointer colours are the identities' too: an identity at the table when
// the file is read, or granted later, is sent to a joiner in the colour its pointers have (the
// joiner hears the identities' colours last). One without pointers stays white.
TEST_F(TableTest, AnIdentityTakesTheColourItsPointersWereSavedIn)
{
    // "hero" is saved as c0ffee. "thief" is saved as beef and is only granted to bob after the
    // file is read.
    auto saved = Parse("<pointers>"
                       "<pointer><id>1</id><type>1</type><owner>hero</owner><color>c0ffee</color></pointer>"
                       "<pointer><id>2</id><type>1</type><owner>thief</owner><color>beef</color></pointer>"
                       "</pointers>");
    picture->ReadPointersXml(saved.get());
    IdentityManager().AddIdentity("thief", "bob", 1);
    sender->sent.clear();
    IdentityManager().SendIdentitiesToUser(alice);
    std::map<std::string, uint32_t> told;
    // Each PNTCR message starts with the owner's name and then the colour word. Only the low 24
    // bits are compared.
    for (const CRecordingSender::Sent& s : sender->sent)
        if (s.Code() == "PNTCR")
        {
            CNetMessage read = s.message;
            read.SetReadPosition(0);
            std::string owner = read.ReadString();
            told[owner] = static_cast<uint32_t>(read.ReadInt()) & 0xFFFFFF;
        }
    // "rogue" has no saved pointers, so it is told white (0xFFFFFF).
    EXPECT_EQ(told,
              (std::map<std::string, uint32_t>{{"hero", 0xC0FFEE}, {"rogue", 0xFFFFFF}, {"thief", 0xBEEF}}));
}

// A ruleset's script builds a custom pointer's shape: its curves are bounded and finite.
TEST_F(TableTest, ACustomPointerHoldsABoundedShape)
{
    // A host pointer with id 1 from (0,0) to (10,10), of the custom type named "blast".
    CPointerInstance* pointer = picture->AddOrUpdatePointer("", 1, 0, 0, 10, 10, PointerCustom, "blast");
    ASSERT_NE(pointer, nullptr);
    // One curve with four x and four y control values.
    PointerCurve curve{{0, 1, 2, 3}, {0, 1, 2, 3}};
    EXPECT_TRUE(pointer->SetCustomCurves({curve, curve}));
    EXPECT_EQ(pointer->GetCustomCurves().size(), 2u);
    // One curve more than kMaxCustomCurves is refused as a whole.
    EXPECT_FALSE(
        pointer->SetCustomCurves(std::vector<PointerCurve>(CPointerInstance::kMaxCustomCurves + 1, curve)));
    PointerCurve broken = curve;
    // A single non-finite coordinate makes the whole set fail.
    broken.y[2] = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(pointer->SetCustomCurves({curve, broken}));
    // A refused set leaves the two curves stored earlier in place.
    EXPECT_EQ(pointer->GetCustomCurves().size(), 2u);
}
