// Node paths: building them, looking nodes up by path and creating what is missing.
#include "database/DataBaseManager.h"
#include "database/DataBaseNode.h"
#include "database/NodeDeletionScope.h"

#include <algorithm>

namespace
{
// Path and module parts are limited like the program's 256-byte buffers.
constexpr size_t kMaxPathPart = CDataBaseNode::kMaxPathLength;
} // namespace

std::string CDataBaseNode::GetPathString(bool withModule) const
{
    size_t length = 0;
    int count = 0;
    for (const CDataBaseNode* node = this; node->m_parent; node = node->m_parent)
        length += node->m_name.size() + 1, ++count;
    std::string path;
    const std::string& module = withModule ? GetModuleName() : EmptyName();
    path.reserve(length + module.size() + 1);
    path.resize(count ? length - 1 : 0);
    size_t end = path.size();
    for (const CDataBaseNode* node = this; node->m_parent; node = node->m_parent)
    {
        size_t start = end - node->m_name.size();
        path.replace(start, node->m_name.size(), node->m_name);
        if (start > 0)
            path[start - 1] = '.';
        end = start > 0 ? start - 1 : 0;
    }
    if (!module.empty())
    {
        path += '@';
        path += module;
    }
    return path;
}

CDataBaseNode* CDataBaseNode::FindCounterpart(CDataBaseNode* root, const CDataBaseNode* node)
{
    if (!root || !node)
        return nullptr;
    // The names from below the node's root down to the node.
    const CDataBaseNode* chain[kMaxDepth + 1];
    int count = 0;
    for (const CDataBaseNode* n = node; n->m_parent; n = n->m_parent)
    {
        if (count > kMaxDepth)
            return nullptr;
        chain[count++] = n;
    }
    CDataBaseNode* result = root;
    while (result && count > 0)
        result = result->GetChildByKey(chain[--count]->m_name);
    return result;
}

CDataBaseNode* CDataBaseNode::GetCampaignCounterpart() const
{
    return FindCounterpart(&CampaignRoot(), this);
}

CDataBaseNode* CDataBaseNode::FindNode(std::string_view path, bool relative)
{
    // A child's own name (no dots, no module) needs no walk: scripts read a record's fields
    // this way for every comparison of a list's sort.
    const auto plainName = [](std::string_view text)
    { return std::none_of(text.begin(), text.end(), [](char c) { return c == '.' || c == '@'; }); };
    if (relative && !path.empty() && path.size() <= kMaxPathPart && plainName(path))
        return GetChild(path);
    return Resolve(path, relative, false, NodeTypePlain, nullptr);
}

CDataBaseNode* CDataBaseNode::FindOrCreateNode(std::string_view path, bool relative, unsigned type,
                                               CNetUser* ownerFilter)
{
    CNodeDeletionScope scope;
    return Resolve(path, relative, true, type, ownerFilter);
}

CDataBaseNode* CDataBaseNode::Resolve(std::string_view path, bool relative, bool create, unsigned type,
                                      CNetUser* ownerFilter)
{
    // 1. The path part and the module part.
    size_t at = path.find('@');
    bool hasModule = at != std::string_view::npos;
    std::string_view pathPart = hasModule ? path.substr(0, at) : path;
    std::string_view modulePart = hasModule ? path.substr(at + 1) : std::string_view();
    if (pathPart.size() > kMaxPathPart || modulePart.size() > kMaxPathPart)
        return nullptr;
    // 2. An empty path is the start node.
    if (pathPart.empty())
        return this;

    // 3. The tree.
    CDataBaseNode* start = this;
    // The tree's root, looked for only where the lookup needs it (not for a child's name).
    CDataBaseNode* tree = nullptr;
    if (!modulePart.empty() && modulePart != GetRoot()->GetModuleName())
    {
        CDataBaseManager& manager = CDataBaseManager::Instance();
        CDataBaseNode* moduleRoot =
            create ? manager.FindOrCreateModuleRoot(modulePart) : manager.FindModuleRoot(modulePart);
        if (!moduleRoot)
            return nullptr;
        // The start node's counterpart matters only where the lookup starts from it.
        start = FindCounterpart(moduleRoot, this);
        if (!start && (relative || pathPart.front() == '.'))
            return nullptr;
        tree = moduleRoot;
    }
    else if (hasModule && modulePart.empty())
        tree = &CampaignRoot();

    // 4. The node the names start from.
    CDataBaseNode* node;
    std::string_view names = pathPart;
    if (names.front() == '.')
    {
        node = start;
        size_t dots = 0;
        while (dots < names.size() && names[dots] == '.')
            ++dots;
        for (size_t i = 1; i < dots; ++i)
        {
            node = node->m_parent;
            if (!node)
                return nullptr;
        }
        names.remove_prefix(dots);
        if (names.empty())
            return node;
    }
    else
        node = relative ? start : tree ? tree : GetRoot();

    // 5. The names.
    while (node)
    {
        size_t dot = names.find('.');
        bool last = dot == std::string_view::npos;
        std::string_view name = last ? names : names.substr(0, dot);
        CDataBaseNode* child = node->GetChild(name);
        if (!child)
        {
            if (!create || (ownerFilter && node->m_owner != ownerFilter))
                return nullptr;
            child = node->CreateChildInCategory(name, last ? type : unsigned(NodeTypePlain));
            if (!child || child->m_deleting)
                return nullptr;
        }
        node = child;
        if (last)
            return node;
        names.remove_prefix(dot + 1);
    }
    return nullptr;
}
