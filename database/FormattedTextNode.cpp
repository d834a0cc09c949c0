// One element of a formatted text's tree and the table of its kinds.
#include "database/FormattedTextNode.h"

#include <algorithm>

namespace
{
// One row per kind: its element name, whether the content after it starts a new line, and whether
// its children are written inline.
struct KindInfo
{
    const char* element;
    bool endsLine;
    bool inlineContent;
};

// Indexed by kind; the root (-1) is not in the table.
constexpr KindInfo kKinds[] = {
    {nullptr, false, false},    // 0 text run
    {"p", true, true},          // 1
    {"h", true, true},          // 2
    {"frame", true, true},      // 3
    {"frameid", false, true},   // 4
    {"list", false, false},     // 5
    {"li", true, true},         // 6
    {"linklist", false, false}, // 7
    {"link", true, true},       // 8
    {"table", false, false},    // 9
    {"tr", true, false},        // 10
    {"td", false, true},        // 11
    {"b", false, false},        // 12
    {"i", false, false},        // 13
    {"u", false, false},        // 14
};
// There are fifteen rows. The assert ties the table to the enum, so a kind added without a row
// fails to compile.
constexpr int kKindCount = static_cast<int>(sizeof kKinds / sizeof kKinds[0]);
static_assert(kKindCount == FormattedUnderline + 1);

// Depth first in document order: a node's own run text comes before anything below it.
void AppendRuns(const CFormattedTextNode& node, std::string& out)
{
    if (node.kind == FormattedRun)
        out += node.text;
    for (const auto& child : node.Children())
        AppendRuns(*child, out);
}
} // namespace

// The child is built with this node as its parent, and only then given its kind's flags.
CFormattedTextNode* CFormattedTextNode::AddChild(int childKind)
{
    m_children.push_back(std::make_unique<CFormattedTextNode>(this));
    CFormattedTextNode* child = m_children.back().get();
    ApplyKindFlags(*child, childKind);
    return child;
}

// Each copied child is appended through InsertChild, which points it at the copy. The attribute
// maps are copied only when present, so a node without attributes stays without.
std::unique_ptr<CFormattedTextNode> CFormattedTextNode::Copy() const
{
    auto copy = std::make_unique<CFormattedTextNode>(nullptr);
    copy->kind = kind;
    copy->text = text;
    copy->endsLine = endsLine;
    copy->inlineContent = inlineContent;
    copy->speakerLabel = speakerLabel;
    if (m_attributes)
        copy->m_attributes = std::make_unique<SAttributes>(*m_attributes);
    for (const auto& child : m_children)
        copy->InsertChild(copy->m_children.size(), child->Copy());
    return copy;
}

std::unique_ptr<CFormattedTextNode> CFormattedTextNode::Make(int kind)
{
    auto node = std::make_unique<CFormattedTextNode>(nullptr);
    ApplyKindFlags(*node, kind);
    return node;
}

// The node arrives already released as a unique_ptr. An index past the end is clamped: index 7
// with 3 children inserts at 3, which appends.
CFormattedTextNode* CFormattedTextNode::InsertChild(size_t index, std::unique_ptr<CFormattedTextNode> child)
{
    child->m_parent = this;
    index = std::min(index, m_children.size());
    return m_children.insert(m_children.begin() + std::ptrdiff_t(index), std::move(child))->get();
}

// IndexOf returns the child count to mean not found. The released node's parent is cleared so it
// does not point back into this tree.
std::unique_ptr<CFormattedTextNode> CFormattedTextNode::ReleaseChild(const CFormattedTextNode* child)
{
    size_t index = IndexOf(child);
    if (index == m_children.size())
        return nullptr;
    std::unique_ptr<CFormattedTextNode> taken = std::move(m_children[index]);
    m_children.erase(m_children.begin() + std::ptrdiff_t(index));
    taken->m_parent = nullptr;
    return taken;
}

size_t CFormattedTextNode::IndexOf(const CFormattedTextNode* child) const
{
    for (size_t i = 0; i < m_children.size(); ++i)
        if (m_children[i].get() == child)
            return i;
    return m_children.size();
}

// The maps are created on the first set; the getters never create them, so a node that is only
// read stays without them.
CFormattedTextNode::SAttributes& CFormattedTextNode::Attributes()
{
    if (!m_attributes)
        m_attributes = std::make_unique<SAttributes>();
    return *m_attributes;
}

// The static empty string lets a missing key still return a reference that stays valid.
const std::string& CFormattedTextNode::GetText(const std::string& key) const
{
    static const std::string empty;
    if (!m_attributes)
        return empty;
    auto it = m_attributes->texts.find(key);
    return it == m_attributes->texts.end() ? empty : it->second;
}

int CFormattedTextNode::GetNumber(const std::string& key) const
{
    if (!m_attributes)
        return 0;
    auto it = m_attributes->numbers.find(key);
    return it == m_attributes->numbers.end() ? 0 : it->second;
}

size_t CFormattedTextNode::AttributeCount() const
{
    return m_attributes ? m_attributes->texts.size() + m_attributes->numbers.size() : 0;
}

std::string CFormattedTextNode::PlainText() const
{
    std::string out;
    AppendRuns(*this, out);
    return out;
}

const char* CFormattedTextNode::ElementName(int kind)
{
    return kind >= 0 && kind < kKindCount ? kKinds[kind].element : nullptr;
}

// The search starts at 1 because kind 0 has a null name, and comparing against a null name is not
// valid. Element names are distinct, so at most one kind matches.
int CFormattedTextNode::KindOfElement(std::string_view name)
{
    for (int kind = 1; kind < kKindCount; ++kind)
        if (name == kKinds[kind].element)
            return kind;
    return -1;
}

bool CFormattedTextNode::HoldsRunningText(int kind)
{
    return kind >= 0 && kind < kKindCount && kKinds[kind].inlineContent;
}

// A kind outside the table, such as the root, keeps its code but gets all three flags false. Only
// the frameid kind is marked as a speaker label.
void CFormattedTextNode::ApplyKindFlags(CFormattedTextNode& node, int kind)
{
    node.kind = kind;
    bool known = kind >= 0 && kind < kKindCount;
    node.endsLine = known && kKinds[kind].endsLine;
    node.inlineContent = HoldsRunningText(kind);
    node.speakerLabel = kind == FormattedFrameId;
}
