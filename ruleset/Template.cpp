// Ruleset templates: registration, instantiation and the merge rules.
#include "ruleset/Template.h"

#include "database/DataNode.h"
#include "platform/ConsoleLog.h"

#include <strings.h>
#include <tinyxml.h>

namespace
{
// A data node that owns the merged element it wraps.
class CInstantiatedNode : public CDataNode
{
public:
    // Deletes the merged element along with the node, so the node Instantiate returns owns the
    // whole expanded tree.
    explicit CInstantiatedNode(TiXmlElement* element) : CDataNode(element), m_element(element) {}
    ~CInstantiatedNode() override { delete m_element; }

private:
    TiXmlElement* m_element;
};

// Counts the node and its descendants, stopping once the count passes the limit. Example: limit 3
// with five leaf children counts 2, 3, 4 and stops at 4, which is above the limit.
size_t CountNodes(const TiXmlNode* node, size_t limit)
{
    size_t count = 1;
    for (const TiXmlNode* child = node->FirstChild(); child && count <= limit; child = child->NextSibling())
        count += CountNodes(child, limit - count);
    return count;
}

// Only comments are skipped, so a leading text node is returned and Register rejects the template.
const TiXmlNode* FirstNonComment(const TiXmlNode* node)
{
    const TiXmlNode* child = node->FirstChild();
    while (child && child->Type() == TiXmlNode::TINYXML_COMMENT)
        child = child->NextSibling();
    return child;
}
} // namespace

// The body must be the first non-comment child and an element; the template keeps a pointer into
// the given tree, not a copy, plus the file version.
bool CTemplate::Register(const TiXmlElement* element, int fileVersion, CAssetMap& templates)
{
    if (!element)
        return false;
    const char* name = element->Attribute("name");
    const TiXmlNode* body = FirstNonComment(element);
    if (!name || !body || body->Type() != TiXmlNode::TINYXML_ELEMENT)
        return false;
    auto created = std::make_unique<CTemplate>();
    created->m_body = body->ToElement();
    created->m_version = fileVersion;
    created->m_name = name;
    created->m_registry = &templates;
    templates.PutObject(name, std::move(created));
    return true;
}

TiXmlElement* CTemplate::InstantiateElement(const TiXmlElement* usage) const
{
    SExpansion expansion;
    return Instantiate(usage, expansion);
}

// The result takes the body's element name, the usage's attributes, the body's children, then each
// usage child merged in. When the body's name is another registered template, that one is expanded
// first with the body as its usage.
TiXmlElement* CTemplate::Instantiate(const TiXmlElement* usage, SExpansion& expansion) const
{
    if (!m_body || !usage)
        return nullptr;
    // expansion.active holds the templates on the current chain: A with body <B> and B with body
    // <A> fails when B reaches A again. The failed flag limits logging to the first error.
    if (expansion.active.count(this) || static_cast<int>(expansion.active.size()) >= kMaxChain)
    {
        if (!expansion.failed)
            LogConsoleMessage("Template chain of '" + m_name +
                                  "' leads back to itself or is too long; usage of '" + usage->ValueStr() +
                                  "' skipped",
                              LogRuleset, LogError);
        expansion.failed = true;
        return nullptr;
    }
    expansion.active.insert(this);

    const TiXmlElement* body = m_body;
    TiXmlElement* intermediate = nullptr;
    if (m_registry)
        if (const CTemplate* inner = m_registry->FindObject<CTemplate>(m_body->ValueStr()))
        {
            intermediate = inner->Instantiate(m_body, expansion);
            if (!intermediate)
            {
                // Leaving active on every exit keeps it to the current chain, so a later sibling
                // use of this template is not taken for a cycle.
                expansion.active.erase(this);
                return nullptr;
            }
            body = intermediate;
        }

    auto* result = new TiXmlElement(body->ValueStr());
    for (const TiXmlAttribute* attribute = usage->FirstAttribute(); attribute; attribute = attribute->Next())
        result->SetAttribute(attribute->NameTStr(), attribute->ValueStr());
    for (const TiXmlNode* child = body->FirstChild(); child; child = child->NextSibling())
        result->InsertEndChild(*child);
    for (const TiXmlNode* child = usage->FirstChild(); child; child = child->NextSibling())
        MergeElement(child, result);
    delete intermediate;
    expansion.active.erase(this);

    // Checked after merging, since usage children add nodes too.
    if (CountNodes(result, kMaxExpandedNodes) > kMaxExpandedNodes)
    {
        if (!expansion.failed)
            LogConsoleMessage("Template '" + m_name + "' expands to too many elements; usage skipped",
                              LogRuleset, LogError);
        expansion.failed = true;
        delete result;
        return nullptr;
    }
    return result;
}

CDataNode* CTemplate::Instantiate(const CDataNode* usage) const
{
    if (!usage || !usage->IsElement())
        return nullptr;
    TiXmlElement* element = InstantiateElement(usage->GetXmlNode()->ToElement());
    if (!element)
        return nullptr;
    // The caller owns the returned node; nullptr when the usage is not an element or the expansion
    // failed.
    auto* node = new CInstantiatedNode(element);
    node->BuildChildren();
    return node;
}

// A text child replaces everything in the target; comments and other non-element nodes are
// dropped.
void CTemplate::MergeElement(const TiXmlNode* child, TiXmlElement* target)
{
    if (!child || !target)
        return;
    if (child->Type() == TiXmlNode::TINYXML_TEXT)
    {
        target->Clear();
        target->InsertEndChild(*child);
        return;
    }
    if (child->Type() != TiXmlNode::TINYXML_ELEMENT)
        return;
    const TiXmlElement* usageChild = child->ToElement();

    // Example: template <script>T</script> with usage <script>U</script> gives
    // <script>U<script>T</script></script>.
    if (strcasecmp(usageChild->Value(), "script") == 0)
    {
        // The usage's script becomes the outer one; the template's moves inside it as its base.
        TiXmlNode* kept = nullptr;
        if (TiXmlElement* existing = target->FirstChildElement("script"))
        {
            kept = existing->Clone();
            target->RemoveChild(existing);
        }
        TiXmlNode* added = target->InsertEndChild(*usageChild);
        if (kept)
        {
            TiXmlElement* innermost = added->ToElement();
            // With nested usage scripts, the template's script goes into the innermost one.
            while (TiXmlElement* deeper = innermost->FirstChildElement("script"))
                innermost = deeper;
            innermost->LinkEndChild(kept);
        }
        return;
    }

    TiXmlElement* existing = target->FirstChildElement(usageChild->ValueStr());
    if (!existing)
    {
        target->InsertEndChild(*usageChild);
        return;
    }
    // The rule is read from the template's element, not the usage's, and defaults to merge;
    // replace empties the element before merging the grandchildren.
    const char* rule = existing->Attribute("mergerule");
    std::string mergeRule = rule ? rule : "merge";
    if (mergeRule == "merge" || mergeRule == "replace")
    {
        if (mergeRule == "replace")
            existing->Clear();
        for (const TiXmlNode* grandChild = usageChild->FirstChild(); grandChild;
             grandChild = grandChild->NextSibling())
            MergeElement(grandChild, existing);
    }
    else if (mergeRule == "add")
        target->InsertEndChild(*usageChild);
    else if (mergeRule == "resetandadd")
    {
        // Every same-named element is removed, and the added one is marked add so later usage
        // children of that name append after it.
        while (TiXmlElement* old = target->FirstChildElement(usageChild->ValueStr()))
            target->RemoveChild(old);
        TiXmlNode* added = target->InsertEndChild(*usageChild);
        added->ToElement()->SetAttribute("mergerule", "add");
    }
    // Any other rule drops the usage child.
}
