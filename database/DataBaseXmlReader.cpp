// The reader of database XML.
#include "database/DataBaseXmlReader.h"

#include "database/DataBaseImportInfo.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseNodeType.h"
#include "database/DataNode.h"
#include "database/NodeDeletionScope.h"
#include "database/NodeName.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// A decimal integer; reading stops at the first other character; out-of-range values wrap
// like the unsigned numbers the writer produces.
int ReadInteger(const char* text)
{
    if (!text)
        return 0;
    long long value = std::strtoll(text, nullptr, 10);
    return static_cast<int>(static_cast<uint32_t>(static_cast<unsigned long long>(value)));
}

// In the current form the elements `holder`, `category` and `categorydef` are recognised
// only when they look like what the writer produces; an element of such a name with a
// `type`, or without its defining attribute, is a node that happens to have that name.
bool IsHolderElement(CDataNode& element, bool oldForm)
{
    if (std::strcmp(element.GetName(), "holder") != 0)
        return false;
    return oldForm || (!element.GetAttribute("type") && element.GetAttribute("name"));
}

bool IsCategoryDefinitionElement(CDataNode& element, bool oldForm)
{
    if (std::strcmp(element.GetName(), "categorydef") != 0)
        return false;
    return oldForm || (!element.GetAttribute("type") &&
                       (element.GetAttribute("definition") || element.GetAttribute("holder")));
}

bool IsCategoryElement(CDataNode& element, bool oldForm)
{
    if (std::strcmp(element.GetName(), "category") != 0)
        return false;
    return oldForm || (!element.GetAttribute("type") && element.GetAttribute("name"));
}

void ReadPlainNode(CDataNode& element, const char* name, CDataBaseNode* target, bool isStatic,
                   const CDataBaseImportInfo* import, int version, int release,
                   const CNodeCategory* enclosing)
{
    // a. The node's category.
    CNodeCategory category;
    if (const char* index = element.GetAttribute("category"))
    {
        int i = ReadInteger(index);
        const auto& definitions = target->GetLegacyCategoryDefinitions();
        if (i >= 0 && static_cast<size_t>(i) < definitions.size())
            category = definitions[static_cast<size_t>(i)];
    }
    else if (enclosing)
        category = *enclosing;
    else if (import)
        category = CNodeCategory(std::string(), import->GetModuleName(), 0, 0);
    // b. Elements of a module are not part of the campaign.
    if (element.GetAttribute("module"))
        return;
    // c. Static data, for this element and its subtree only.
    bool nodeStatic = isStatic || element.GetAttribute("static") != nullptr;
    // d. The node.
    std::string sanitized;
    if (version < 2000 && !NodeName::IsValidKey(NodeName::MakeKey(name)))
    {
        sanitized = NodeName::Sanitize(name);
        name = sanitized.c_str();
    }
    CDataBaseNode* node = target->GetChild(name);
    bool created = false;
    if (node)
    {
        if (import)
            node->AddPartFlags(import->GetPartFlag());
    }
    else
    {
        node = target->CreateChild(name, NodeTypePlain, &category, import ? import->GetPartFlag() : 0, true);
        if (!node)
            return;
        created = true;
        node->SetVersion(version);
        node->SetRulesetVersion(release);
        if (nodeStatic)
            node->SetStatic(true);
    }
    // e. The id counter.
    if (const char* counter = element.GetAttribute("idcounter"))
        node->SetIdCounter(ReadInteger(counter));
    // f. The children.
    LoadDataBaseXml(&element, node, nodeStatic, import, version, release, enclosing);
    // g. Reported once complete.
    if (created && !node->IsDeleting())
    {
        target->NotifyChildUpdated(0);
        target->NotifyChildAdded(node);
    }
}
} // namespace

int ParseDataBaseVersion(const char* text)
{
    unsigned major = 0, minor = 0;
    if (!text || std::sscanf(text, "%u.%u", &major, &minor) < 1)
        return 0;
    return static_cast<int>(major * 1000 + minor);
}

int LoadDataBaseXml(CDataNode* element, CDataBaseNode* target, bool isStatic,
                    const CDataBaseImportInfo* import, int version, int release,
                    const CNodeCategory* category)
{
    if (!element || !target)
        return 1;
    bool isRoot = std::strcmp(element->GetName(), "root") == 0;
    if (version == -1)
        version = isRoot && element->GetAttribute("version")
                      ? ParseDataBaseVersion(element->GetAttribute("version"))
                      : 0;
    if (release == -1)
        release = isRoot && element->GetAttribute("release")
                      ? ParseDataBaseVersion(element->GetAttribute("release"))
                      : 0;
    bool oldForm = version < 2000;

    CNodeDeletionScope scope;
    for (CDataNode* child : element->Children())
    {
        if (target->IsDeleting())
            break;
        if (IsHolderElement(*child, oldForm))
        {
            if (const char* name = child->GetAttribute("name"))
            {
                const char* owner = child->GetAttribute("owner");
                target->AddHolder(name, owner && std::strcmp(owner, "true") == 0, true);
            }
        }
        else if (IsCategoryDefinitionElement(*child, oldForm))
        {
            if (const char* definition = child->GetAttribute("definition"))
                target->ParseCategoryDefinitions(child->GetAttribute("holder"), definition);
        }
        else if (IsCategoryElement(*child, oldForm))
        {
            const char* name = child->GetAttribute("name");
            const char* mergeId = child->GetAttribute("mergeid");
            std::string merge = mergeId ? mergeId : "";
            if (import && merge.empty())
                merge = import->GetModuleName();
            CNodeCategory read(name ? name : "", merge, ReadInteger(child->GetAttribute("baseicon")),
                               ReadInteger(child->GetAttribute("decalicon")));
            target->EnableCategories();
            LoadDataBaseXml(child, target, isStatic, import, version, release, &read);
        }
        else
        {
            const char* name;
            const char* typeName;
            if (!oldForm)
            {
                name = child->GetName();
                typeName = child->GetAttribute("type");
            }
            else
            {
                name = child->GetAttribute("name");
                typeName = child->GetName();
            }
            // Character data, and old-form elements without a name, are not nodes.
            if (name && *name && child->IsElement())
            {
                int type = typeName ? DataBaseNodeTypeFromFileName(typeName) : NodeTypePlain;
                if (type == NodeTypePlain)
                    ReadPlainNode(*child, name, target, isStatic, import, version, release, category);
                else if (type > 0)
                    target->ReadValueElement(*child, static_cast<unsigned>(type), import, version, release,
                                             isStatic);
            }
        }
        if (import && !target->IsDeleting())
            target->NotifyChildUpdated(0);
    }
    return 0;
}
