// Templates: registration, the merge rules, nested scripts and chains of templates.
#include "ruleset/Template.h"
#include "database/DataNode.h"
#include "ruleset/AssetMap.h"

#include "tests/ruleset/RulesetTestData.h"

#include <gtest/gtest.h>
#include <memory>
#include <tinyxml.h>

namespace
{
// Registers every `template` child of the document and instantiates its `usage` child.
struct SFixture
{
    // Parses the XML and registers each template child of the root with version 2002; a parse
    // error is reported but construction goes on.
    explicit SFixture(const std::string& xml)
    {
        document.Parse(xml.c_str());
        EXPECT_FALSE(document.Error()) << document.ErrorDesc();
        for (const TiXmlElement* e = document.RootElement()->FirstChildElement("template"); e;
             e = e->NextSiblingElement("template"))
            CTemplate::Register(e, 2002, templates);
    }
    // Instantiates the named template with the first element inside usage as the usage; gives "<no
    // template>" when the name is not registered and "<refused>" when instantiation returns null.
    std::string Instantiate(const char* templateName)
    {
        const TiXmlElement* usage = document.RootElement()->FirstChildElement("usage")->FirstChildElement();
        const CTemplate* found = templates.FindObject<CTemplate>(templateName);
        if (!found)
            return "<no template>";
        // The returned element is owned here and freed after printing.
        std::unique_ptr<TiXmlElement> result(found->InstantiateElement(usage));
        return result ? qvtest::PrintXml(result.get()) : "<refused>";
    }
    TiXmlDocument document;
    CAssetMap templates;
};

// One merge case: body is placed inside a template named t, usage is the usage element, expected
// is the printed result with a space before each "/>".
struct SMergeCase
{
    const char* what;
    const char* body;  // the template body
    const char* usage; // the usage element (named t)
    const char* expected;
};

// Each case is read by tracing body and usage to the expected text; in the replace case, for
// example, body child x keeps a="1", loses old and old2 and gains new from the usage, while the
// usage child's b="2" is not carried over.
const SMergeCase kMergeCases[] = {
    {"usage without children copies the body with the usage's attributes only",
     "<field a=\"body\"><x/><y>v</y></field>", "<t u=\"1\" w=\"2\"/>",
     "<field u=\"1\" w=\"2\"><x /><y>v</y></field>"},
    {"merge keeps the body child's attributes and gains the usage child's children",
     "<field><x a=\"1\"><z/></x></field>", "<t><x b=\"2\"><y/></x></t>",
     "<field><x a=\"1\"><z /><y /></x></field>"},
    {"merge goes down into children of the same name", "<field><x><y p=\"1\"/></x></field>",
     "<t><x><y><q/></y></x></t>", "<field><x><y p=\"1\"><q /></y></x></field>"},
    {"an explicit merge rule merges", "<field><x mergerule=\"merge\"><a/></x></field>", "<t><x><b/></x></t>",
     "<field><x mergerule=\"merge\"><a /><b /></x></field>"},
    {"a usage child without counterpart is appended", "<field><x/></field>", "<t><y k=\"v\"/></t>",
     "<field><x /><y k=\"v\" /></field>"},
    {"replace empties the body child, keeps its attributes, merges the usage child's content",
     "<field><x mergerule=\"replace\" a=\"1\"><old/><old2/></x></field>", "<t><x b=\"2\"><new/></x></t>",
     "<field><x mergerule=\"replace\" a=\"1\"><new /></x></field>"},
    {"add appends both usage children after the body's",
     "<field><x mergerule=\"add\" n=\"0\"/><end/></field>", "<t><x n=\"1\"/><x n=\"2\"/></t>",
     "<field><x mergerule=\"add\" n=\"0\" /><end /><x n=\"1\" /><x n=\"2\" /></field>"},
    {"resetandadd leaves only the usage children, the first marked add",
     "<field><x mergerule=\"resetandadd\" n=\"0\"/><x n=\"00\"/><end/></field>",
     "<t><x n=\"1\"/><x n=\"2\"/></t>", "<field><end /><x n=\"1\" mergerule=\"add\" /><x n=\"2\" /></field>"},
    {"an unknown merge rule drops the usage child", "<field><x mergerule=\"keep\"><a/></x></field>",
     "<t><x><b/></x></t>", "<field><x mergerule=\"keep\"><a /></x></field>"},
    {"text in a usage replaces all children of the body", "<field><x/><y/></field>", "<t>hello</t>",
     "<field>hello</field>"},
    {"text inside a usage child replaces the merged child's content", "<field><x><a/></x></field>",
     "<t><x>42</x></t>", "<field><x>42</x></field>"},
    {"comments in a usage change nothing", "<field><x/></field>", "<t><!-- note --></t>",
     "<field><x /></field>"},
    {"element names match exactly", "<field><X/></field>", "<t><x/></t>", "<field><X /><x /></field>"},
    {"the usage's script becomes the outer one with the body's nested inside",
     "<field><script>base()</script><y/></field>", "<t><script>outer()</script></t>",
     "<field><y /><script>outer()<script>base()</script></script></field>"},
    {"a script is nested into the usage script's innermost script", "<field><script>base()</script></field>",
     "<t><script>outer()<script>middle()</script></script></t>",
     "<field><script>outer()<script>middle()<script>base()</script></script></script></field>"},
    {"a usage script spelled in capitals is still a script", "<field><script>base()</script></field>",
     "<t><Script>outer()</Script></t>", "<field><Script>outer()<script>base()</script></Script></field>"},
    {"a usage script without a body script is appended", "<field><y/></field>",
     "<t><script>outer()</script></t>", "<field><y /><script>outer()</script></field>"},
};

class TemplateMerge : public ::testing::TestWithParam<SMergeCase>
{
};
} // namespace

// Builds the document for one case and instantiates twice; equal results and an unchanged body
// printout show that instantiation works on a copy and leaves the registered body as it was.
TEST_P(TemplateMerge, BuildsTheMergedElement)
{
    const SMergeCase& c = GetParam();
    SFixture fixture(std::string("<r><template name=\"t\">") + c.body + "</template><usage>" + c.usage +
                     "</usage></r>");
    EXPECT_EQ(fixture.Instantiate("t"), c.expected) << c.what;
    // The body is left untouched by every instantiation.
    std::string body = qvtest::PrintXml(fixture.templates.FindObject<CTemplate>("t")->Body());
    EXPECT_EQ(fixture.Instantiate("t"), c.expected) << c.what << " (second instantiation)";
    // The body printed after the first instantiation must equal the one after the second.
    EXPECT_EQ(qvtest::PrintXml(fixture.templates.FindObject<CTemplate>("t")->Body()), body);
}

// Test names use the case index, since the descriptions contain spaces.
INSTANTIATE_TEST_SUITE_P(Rules, TemplateMerge, ::testing::ValuesIn(kMergeCases),
                         [](const ::testing::TestParamInfo<SMergeCase>& info)
                         { return "case" + std::to_string(info.index); });

// Trace: usage c names template c, whose body uses b, whose body uses a, whose body is a
// stringfield, so the kind is stringfield. Merging outward, b's frame y replaces a's x, the
// usage's anchored is appended, and scripts nest u() outside c() outside b(). Only the usage's
// name="n" survives as an attribute; border from c's body is gone.
TEST(Template, ChainsTakeTheInnermostKindAndMergeOutward)
{
    SFixture fixture(
        "<r><template name=\"a\"><stringfield><font>f</font><frame>x</frame></stringfield></template>"
        "<template name=\"b\"><a><frame>y</frame><script>b()</script></a></template>"
        "<template name=\"c\"><b border=\"1\"><script>c()</script></b></template>"
        "<usage><c name=\"n\"><anchored/><script>u()</script></c></usage></r>");
    EXPECT_EQ(fixture.Instantiate("c"),
              "<stringfield name=\"n\"><font>f</font><frame>y</frame><anchored />"
              "<script>u()<script>c()<script>b()</script></script></script></stringfield>");
}

TEST(Template, LaterRegistrationReplacesEarlier)
{
    SFixture fixture("<r><template name=\"t\"><first/></template><template name=\"t\"><second/></template>"
                     "<usage><t/></usage></r>");
    // The second template with the same name replaces the first instead of adding an entry.
    EXPECT_EQ(fixture.templates.Size(), 1u);
    EXPECT_EQ(fixture.Instantiate("t"), "<second />");
}

TEST(Template, RefusedRegistrations)
{
    // Four templates: one without a name, one without a body, one with text before its body and
    // one with a comment before it; only the last is kept, so a comment does not count as content.
    SFixture fixture("<r><template><body/></template><template name=\"empty\"/>"
                     "<template name=\"text\">words<body/></template>"
                     "<template name=\"commented\"><!-- c --><body/></template><usage><x/></usage></r>");
    EXPECT_FALSE(fixture.templates.Contains("empty"));
    EXPECT_FALSE(fixture.templates.Contains("text"));
    EXPECT_TRUE(fixture.templates.Contains("commented"));
    EXPECT_EQ(fixture.templates.Size(), 1u);
}

TEST(Template, CyclesAreRefusedNotEndless)
{
    // A template whose body uses itself, and a three step cycle a to b to c to a; each entry point
    // into a cycle is refused instead of expanding without end.
    SFixture self("<r><template name=\"t\"><t><x/></t></template><usage><t/></usage></r>");
    EXPECT_EQ(self.Instantiate("t"), "<refused>");
    SFixture loop("<r><template name=\"a\"><b/></template><template name=\"b\"><c/></template>"
                  "<template name=\"c\"><a/></template><usage><a/></usage></r>");
    EXPECT_EQ(loop.Instantiate("a"), "<refused>");
    EXPECT_EQ(loop.Instantiate("c"), "<refused>");
}

TEST(Template, ExpansionSizeIsBounded)
{
    // Each template holds 60000 elements; the one built on the other would make more than the
    // bound allows, so its usage is refused while the inner one is built.
    std::string many;
    // The 60000 empty elements are built once as text and used by both templates.
    for (int i = 0; i < 60000; ++i)
        many += "<x/>";
    SFixture fixture("<r><template name=\"t0\"><leaf><a>" + many + "</a></leaf></template>" +
                     "<template name=\"t1\"><t0><b>" + many + "</b></t0></template><usage><u/></usage></r>");
    // t1 expands t0 and adds its own 60000 elements, about 120000 in all, and is refused; t0
    // alone, with 60000 plus its wrappers, is built.
    EXPECT_TRUE(fixture.Instantiate("t1") == "<refused>");
    EXPECT_TRUE(fixture.Instantiate("t0") != "<refused>");
}

// The data node form: the usage is wrapped in a CDataNode, and the result is a CDataNode carrying
// the body's x, the usage's attribute and the usage's y child.
TEST(Template, InstantiateWrapsAnIndexedDataNode)
{
    SFixture fixture("<r><template name=\"t\"><field><x>1</x></field></template><usage><t "
                     "a=\"b\"><y>2</y></t></usage></r>");
    std::unique_ptr<CDataNode> usage(
        new CDataNode(fixture.document.RootElement()->FirstChildElement("usage")->FirstChildElement()));
    // The usage node's children are built before it is passed in; the y child checked below comes
    // from the usage.
    usage->BuildChildren();
    std::unique_ptr<CDataNode> node(fixture.templates.FindObject<CTemplate>("t")->Instantiate(usage.get()));
    ASSERT_TRUE(node);
    EXPECT_STREQ(node->GetName(), "field");
    EXPECT_STREQ(node->GetAttribute("a"), "b");
    EXPECT_STREQ(node->GetChildText("x"), "1");
    EXPECT_STREQ(node->GetChildText("y"), "2");
    // The version given at registration is kept on the template.
    EXPECT_EQ(fixture.templates.FindObject<CTemplate>("t")->Version(), 2002);
}
