// The reader of database XML.
#include "database/DataBaseXmlReader.h"

#include "database/DataBaseImportInfo.h"
#include "database/DataBaseNode.h"
#include "database/DataBaseNodeType.h"
#include "database/DataNode.h"
#include "database/NodeDeletionScope.h"
#include "database/NodeName.h"
#include "database/PlayerHoldings.h"

#include <cctype>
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

// Counts what a read took and left out (nothing without a tally).
class CTallyCounter
{
public:
    explicit CTallyCounter(DataBaseLoadTally* tally) : m_tally(tally) {}
    void Count(bool taken, CDataBaseNode* target, CDataNode& element)
    {
        if (!m_tally)
            return;
        if (taken)
        {
            ++m_tally->taken;
            return;
        }
        if (m_tally->dropped++ == 0)
        {
            std::string where = target->GetPathString(true);
            m_tally->firstDropped = element.IsElement() ? std::string("<") + element.GetName() + ">" : "text";
            m_tally->firstDropped += " in " + (where.empty() ? std::string("<root>") : "\"" + where + "\"");
        }
    }

private:
    DataBaseLoadTally* m_tally;
};

bool HasData(const char* text)
{
    for (; text && *text; ++text)
        if (!std::isspace(static_cast<unsigned char>(*text)))
            return true;
    return false;
}

int ReadElements(CDataNode* element, CDataBaseNode* target, bool isStatic, const CDataBaseImportInfo* import,
                 int version, int release, const CNodeCategory* category, bool inGroup,
                 DataBaseLoadTally* tally);

// False when the element was left out.
bool ReadPlainNode(CDataNode& element, const char* name, CDataBaseNode* target, bool isStatic,
                   const CDataBaseImportInfo* import, int version, int release,
                   const CNodeCategory* enclosing, DataBaseLoadTally* tally)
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
        return false;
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
            return false;
        created = true;
        node->SetVersion(version);
        node->SetRulesetVersion(release);
        if (nodeStatic)
            node->SetStatic(true);
    }
    // e. The id counter.
    if (const char* counter = element.GetAttribute("idcounter"))
        node->SetIdCounter(ReadInteger(counter));
    // Only the campaign file says what its nodes are counted to a player for.
    if (!import && !nodeStatic)
        CPlayerHoldings::Instance().ReadFileAttributes(*node, element);
    // f. The children.
    ReadElements(&element, node, nodeStatic, import, version, release, enclosing, false, tally);
    // g. Reported once complete.
    if (created && !node->IsDeleting())
    {
        target->NotifyChildUpdated(0);
        target->NotifyChildAdded(node);
    }
    return true;
}

// The children of an element into target; inGroup: the element is a category group of
// target, whose values take the group's category.
int ReadElements(CDataNode* element, CDataBaseNode* target, bool isStatic, const CDataBaseImportInfo* import,
                 int version, int release, const CNodeCategory* category, bool inGroup,
                 DataBaseLoadTally* tally)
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
    CTallyCounter counter(tally);
    for (CDataNode* child : element->Children())
    {
        if (target->IsDeleting())
            break;
        if (IsHolderElement(*child, oldForm))
        {
            if (const char* name = child->GetAttribute("name"))
            {
                const char* owner = child->GetAttribute("owner");
                counter.Count(target->AddHolder(name, owner && std::strcmp(owner, "true") == 0, true), target,
                              *child);
            }
        }
        else if (IsCategoryDefinitionElement(*child, oldForm))
        {
            if (const char* definition = child->GetAttribute("definition"))
                counter.Count(target->ParseCategoryDefinitions(child->GetAttribute("holder"), definition),
                              target, *child);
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
            // The group is kept even when none of its children are: the file lists it.
            target->AddCategory(read);
            target->EnableCategories();
            ReadElements(child, target, isStatic, import, version, release, &read, true, tally);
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
            // Character data, and old-form elements without a name, are not nodes: left out.
            if (!child->IsElement())
            {
                if (HasData(child->GetText()))
                    counter.Count(false, target, *child);
            }
            else if (!name || !*name)
                counter.Count(false, target, *child);
            else
            {
                int type = typeName ? DataBaseNodeTypeFromFileName(typeName) : NodeTypePlain;
                bool taken = false, partly = false;
                if (type == NodeTypePlain)
                    taken = ReadPlainNode(*child, name, target, isStatic, import, version, release, category,
                                          tally);
                else if (type > 0)
                {
                    // A value keeps where the file has it: in its group, or outside the groups.
                    const CNodeCategory* readIn = inGroup                   ? category
                                                  : target->IsCategorised() ? &CNodeCategory::Empty()
                                                                            : nullptr;
                    taken = target->ReadValueElement(*child, static_cast<unsigned>(type), import, version,
                                                     release, isStatic, readIn, &partly);
                }
                counter.Count(taken, target, *child);
                // A value that took only part of its element: the rest is not saved back.
                if (partly)
                    counter.Count(false, target, *child);
                // Static data is read, but the campaign file does not write it back.
                if (taken && type == NodeTypePlain && !isStatic && child->GetAttribute("static"))
                    counter.Count(false, target, *child);
            }
        }
        if (import && !target->IsDeleting())
            target->NotifyChildUpdated(0);
        // Read: its element views are not needed again, so a big file never holds them all.
        child->ReleaseChildren();
    }
    return 0;
}
} // namespace

int LoadDataBaseXml(CDataNode* element, CDataBaseNode* target, bool isStatic,
                    const CDataBaseImportInfo* import, int version, int release,
                    const CNodeCategory* category, DataBaseLoadTally* tally)
{
    return ReadElements(element, target, isStatic, import, version, release, category, false, tally);
}

int ParseDataBaseVersion(const char* text)
{
    unsigned major = 0, minor = 0;
    if (!text || std::sscanf(text, "%u.%u", &major, &minor) < 1)
        return 0;
    return static_cast<int>(major * 1000 + minor);
}
