// The file forms of a node: the campaign file writer, the export writer of modules and
// character files, and the reader of one typed child.
#include "database/DataBaseExportRecord.h"
#include "database/DataBaseImportInfo.h"
#include "database/DataBaseNode.h"
#include "database/DataNode.h"
#include "database/NodeName.h"
#include "database/PlayerHoldings.h"
#include "net/NetUser.h"
#include "platform/XmlText.h"

#include <algorithm>
#include <cstdio>

namespace
{
// Writes only the opening tag; the caller writes the children and the closing "</category>". When
// writtenMergeIdEmpty is set, the mergeid attribute is left empty. The icons are written as
// unsigned decimals.
void AppendCategoryLine(std::string& out, const CNodeCategory& category, bool writtenMergeIdEmpty,
                        std::string_view lineEnd)
{
    out += "<category name=\"";
    qv::AppendEscapedXmlText(out, category.GetName(), qv::kXmlKeepWideReferences);
    out += "\" mergeid=\"";
    if (!writtenMergeIdEmpty)
        qv::AppendEscapedXmlText(out, category.GetMergeId(), qv::kXmlKeepWideReferences);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "\" baseicon=\"%u\" decalicon=\"%u\">",
                  static_cast<unsigned>(category.GetBaseIcon()),
                  static_cast<unsigned>(category.GetDecalIcon()));
    out += buffer;
    out += lineEnd;
}

std::string ElementNameOf(const std::string& key)
{
    std::string name;
    // The raw name is first made into a key, then into its element-name form.
    NodeName::AppendElementName(name, NodeName::MakeKey(key));
    return name;
}
} // namespace

void CDataBaseNode::WriteXml(std::string& out, int depth)
{
    // A static node is left out together with its whole subtree.
    if (m_static)
        return;
    std::string elementName = ElementNameOf(m_name);
    if (m_type != NodeTypePlain)
    {
        // A typed node without a value writes nothing. A typed node with a value writes itself
        // through that value.
        if (!m_value)
            return;
        m_value->WriteXml(out, elementName, depth);
        return;
    }
    WritePlainXml(out, depth, elementName);
}

void CDataBaseNode::WritePlainXml(std::string& out, int depth, const std::string& elementName)
{
    AppendTabs(out, depth);
    out += '<';
    out += elementName;
    // idcounter is written only when it is 2 or more.
    if (m_idCounter >= 2)
    {
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, " idcounter=\"%u\"", static_cast<unsigned>(m_idCounter));
        out += buffer;
    }
    CPlayerHoldings::Instance().AppendFileAttributes(out, *this);
    out += ">\r\n";
    // Each holder gets a line, and the owner's line also carries owner="true".
    for (CNetUser* holder : m_holders)
    {
        AppendTabs(out, depth + 1);
        out += "<holder name=\"";
        qv::AppendEscapedXmlText(out, holder->GetName());
        out += holder == m_owner ? "\" owner=\"true\" />\r\n" : "\" />\r\n";
    }
    if (m_categorised)
    {
        // EnableCategories is called before the category list is read.
        EnableCategories();
        std::vector<CNodeCategory> categories = GetCategories();
        // Children whose category is not in the list are written too, so that nothing is lost:
        // in a group of their own category, or outside any group for the empty category.
        for (const auto& child : m_children)
        {
            const CNodeCategory& own = child->GetCategory();
            if (!own.IsEmpty() && std::find(categories.begin(), categories.end(), own) == categories.end())
                categories.push_back(own);
        }
        for (const CNodeCategory& category : categories)
        {
            AppendTabs(out, depth + 1);
            // A mergeid equal to the local user's non-empty name is written empty.
            AppendCategoryLine(out, category,
                               category.GetMergeId() == LocalUserName() && !LocalUserName().empty(), "\r\n");
            for (const auto& child : m_children)
                if (child->GetCategory() == category)
                    child->WriteXml(out, depth + 2);
            AppendTabs(out, depth + 1);
            out += "</category>\r\n";
        }
        // Empty-category children go outside any group only when the empty category was not
        // already written as a group. This keeps them from being written twice.
        bool emptyListed =
            std::find(categories.begin(), categories.end(), CNodeCategory()) != categories.end();
        if (!emptyListed)
            for (const auto& child : m_children)
                if (child->GetCategory().IsEmpty())
                    child->WriteXml(out, depth + 1);
    }
    else
    {
        for (const auto& child : m_children)
            child->WriteXml(out, depth + 1);
    }
    AppendTabs(out, depth);
    out += "</";
    out += elementName;
    out += ">\r\n";
}

void CDataBaseNode::ExportXml(std::string& out, int depth, IDataBaseExportRecord* record,
                              std::string_view elementName, bool isStatic)
{
    // Static and module nodes are never exported. Unlike WriteXml, module nodes are skipped too.
    if (m_static || IsModuleNode())
        return;
    std::string name;
    // A given elementName overrides the node's own name. A root without one gets no element, and
    // its children follow at the same depth.
    if (!elementName.empty())
        name.assign(elementName);
    else if (!m_isRoot)
        name = ElementNameOf(m_name);
    if (m_type != NodeTypePlain)
    {
        if (m_value)
            m_value->ExportXml(out, name, depth, record);
        return;
    }
    bool hasElement = !name.empty() && m_parent;
    if (!name.empty())
    {
        AppendTabs(out, depth);
        out += '<';
        out += name;
        out += isStatic ? " static=\"true\">\n" : ">\n";
    }
    // Unlike the campaign writer, children whose category is not in the list are not exported.
    if (m_categorised)
    {
        EnableCategories();
        for (const CNodeCategory& category : GetCategories())
        {
            AppendTabs(out, depth + 1);
            AppendCategoryLine(out, category, false, "\n");
            for (const auto& child : m_children)
                if (child->GetCategory() == category)
                    child->ExportXml(out, depth + 2, record, {}, false);
            AppendTabs(out, depth + 1);
            out += "</category>\n";
        }
    }
    else
    {
        for (const auto& child : m_children)
            child->ExportXml(out, depth + 1, record, {}, false);
    }
    // The record's specification entries come after the children, inside the element.
    if (record)
        record->WriteSpecificationEntries(out, *this, depth + 1);
    if (hasElement)
    {
        AppendTabs(out, depth);
        out += "</";
        out += name;
        out += ">\n";
    }
}

bool CDataBaseNode::ReadValueElement(CDataNode& element, unsigned type, const CDataBaseImportInfo* import,
                                     int version, int release, bool isStatic, const CNodeCategory* readIn,
                                     bool* partly)
{
    // Files from version 2000 on name the node by element name; older files use the "name"
    // attribute.
    const char* name = version >= 2000 ? element.GetName() : element.GetAttribute("name");
    if (!name)
        return false;
    std::string sanitized;
    // In older files, names that make no valid key are sanitized first, and sanitized keeps the
    // text alive for name.
    if (version < 2000 && !NodeName::IsValidKey(NodeName::MakeKey(name)))
    {
        sanitized = NodeName::Sanitize(name);
        name = sanitized.c_str();
    }
    // A value node made by a module part carries that part alone, not the db part's default.
    const int partFlag = import ? import->GetPartFlag() : 0;
    // An empty readIn category is passed as nullptr. Without readIn, the node's new-child category
    // is used.
    CDataBaseNode* child = readIn ? CreateChild(name, type, readIn->IsEmpty() ? nullptr : readIn, partFlag, false)
                                  : CreateChild(name, type, &GetNewChildCategory(), partFlag, false);
    if (!child)
        return false;
    if (import)
        child->AddPartFlags(import->GetPartFlag());
    child->m_static = isStatic;
    // The value is read only when the child has the requested type and a value. The versions below
    // are set either way.
    bool read = child->m_type == type && child->m_value;
    if (read)
        child->m_value->ReadXml(element, import, version);
    // partly is set only when the value was read and it reports parts left out.
    if (partly)
        *partly = read && child->m_value->PartsLeftOut() > 0;
    child->m_version = version;
    child->m_rulesetVersion = release;
    // Only the campaign file says what its nodes are counted to a player for.
    if (read && !import && !isStatic)
        CPlayerHoldings::Instance().ReadFileAttributes(*child, element);
    return read;
}
