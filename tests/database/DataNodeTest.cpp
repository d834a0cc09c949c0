// The XML element view and its parser.
#include "database/DataNode.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace
{
std::unique_ptr<CDataNode> Parse(const std::string& text, std::string* error = nullptr)
{
    return std::unique_ptr<CDataNode>(ParseXmlText(text.c_str(), "test.xml", error));
}
} // namespace

TEST(DataNode, AccessorsAndAbsentValues)
{
    auto root = Parse("<root a=\"1\"><x>one</x><empty/><c><!--note-->text</c><m>t1<e/>t2</m>"
                      "<x>two</x><y y=\"attr\"/><z z=\"attr\"></z></root>");
    ASSERT_TRUE(root);
    EXPECT_STREQ(root->GetName(), "root");
    EXPECT_STREQ(root->GetAttribute("a"), "1");
    EXPECT_EQ(root->GetAttribute("b"), nullptr);
    EXPECT_EQ(root->GetContentKind(), 1);

    EXPECT_STREQ(root->GetChildText("x"), "one");
    CDataNode* x = root->FindChild("x");
    ASSERT_TRUE(x);
    CDataNode* x2 = root->NextNamedChild();
    ASSERT_TRUE(x2);
    EXPECT_STREQ(x2->GetText(), "two");
    EXPECT_EQ(root->NextNamedChild(), nullptr);

    CDataNode* empty = root->FindChild("empty");
    EXPECT_EQ(empty->GetText(), nullptr);
    EXPECT_EQ(empty->GetContentKind(), 3);
    EXPECT_EQ(empty->FirstChild(), nullptr);

    CDataNode* c = root->FindChild("c");
    EXPECT_EQ(c->GetText(), nullptr);
    EXPECT_EQ(c->GetContentKind(), 0);
    ASSERT_TRUE(c->FirstChild());
    EXPECT_STREQ(c->FirstChild()->GetText(), "text");
    EXPECT_STREQ(c->FirstChild()->GetName(), "");

    CDataNode* m = root->FindChild("m");
    std::vector<std::string> order;
    for (CDataNode* child = m->FirstChild(); child; child = m->NextChild())
        order.push_back(child->GetText() ? child->GetText() : std::string("<") + child->GetName() + ">");
    EXPECT_EQ(order, (std::vector<std::string>{"t1", "<e>", "t2"}));

    // A child of the name wins over the attribute, even without text.
    EXPECT_EQ(root->GetChildTextOrAttribute("y"), nullptr);
    EXPECT_STREQ(root->GetChildTextOrAttribute("a"), "1");
    EXPECT_STREQ(root->FindChild("z")->GetTextOrAttribute("z"), "attr");
    EXPECT_EQ(root->FindChild("none"), nullptr);
    EXPECT_EQ(root->NextNamedChild(), nullptr);
}

TEST(DataNode, CursorsAreIndependent)
{
    auto root = Parse("<r><a>1</a><b/><a>2</a></r>");
    ASSERT_TRUE(root);
    CDataNode* first = root->FirstChild();
    EXPECT_STREQ(root->FindChild("a")->GetText(), "1");
    EXPECT_EQ(root->NextChild(), root->FindChild("b"));
    EXPECT_STREQ(root->FindChild("a")->GetText(), "1");
    EXPECT_STREQ(first->GetText(), "1");
}

TEST(DataNode, ParseErrorNamesFileAndLine)
{
    std::string error;
    auto root = Parse("<?xml version=\"1.0\"?>\n<root>\n<a></b>\n</root>", &error);
    EXPECT_FALSE(root);
    EXPECT_EQ(error.rfind("A XML parse error occurred processing file test.xml\n\nError on line 3: ", 0), 0u) << error;
    std::string longName(2000, 'n');
    EXPECT_EQ(ParseXmlText("<a>", longName.c_str(), &error), nullptr);
    EXPECT_LE(error.size(), 511u);
}

TEST(DataNode, LatinOneCharacterReferencesStaySingleBytes)
{
    auto root = Parse("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><r v=\"&#233;\">caf&#233; \xe9</r>");
    ASSERT_TRUE(root);
    EXPECT_EQ(std::string(root->GetText()), "caf\xe9 \xe9");
    EXPECT_EQ(std::string(root->GetAttribute("v")), "\xe9");
}

TEST(DataNode, DeeplyNestedFilesAreRefusedBeforeParsing)
{
    std::string bomb;
    for (int i = 0; i < 100000; ++i)
        bomb += "<a>";
    std::string error;
    EXPECT_FALSE(Parse(bomb, &error));
    EXPECT_NE(error.find("nested too deeply"), std::string::npos);

    std::string fine;
    for (int i = 0; i < kMaxXmlDepth; ++i)
        fine += "<a x=\"<b>\">";
    for (int i = 0; i < kMaxXmlDepth; ++i)
        fine += "</a>";
    EXPECT_TRUE(Parse("<!-- <x><x><x> --><![CDATA[<y><y>]]>" + fine));
    EXPECT_EQ(MeasureXmlDepth("<a><b/><c></c></a>", 10), 2);
}

TEST(DataNode, HandBuiltTree)
{
    CDataNode top(nullptr);
    EXPECT_STREQ(top.GetName(), "");
    EXPECT_EQ(top.GetText(), nullptr);
    EXPECT_EQ(top.GetContentKind(), 0);
    EXPECT_EQ(top.BuildChildren(), 0);
}
