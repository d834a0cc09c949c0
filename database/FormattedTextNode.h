// One element of a formatted text's tree: a text run, a paragraph, heading, chat frame,
// list, link, table part or a bold, italic or underline run, with its children in order.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum FormattedTextKind : int
{
    FormattedRoot = -1,
    FormattedRun = 0,
    FormattedParagraph = 1,
    FormattedHeading = 2,
    FormattedFrame = 3,
    FormattedFrameId = 4,
    FormattedList = 5,
    FormattedListItem = 6,
    FormattedLinkList = 7,
    FormattedLink = 8,
    FormattedTable = 9,
    FormattedRow = 10,
    FormattedCell = 11,
    FormattedBold = 12,
    FormattedItalic = 13,
    FormattedUnderline = 14,
};

class CFormattedTextNode
{
public:
    explicit CFormattedTextNode(CFormattedTextNode* parent = nullptr) : m_parent(parent) {}
    CFormattedTextNode(const CFormattedTextNode&) = delete;
    CFormattedTextNode& operator=(const CFormattedTextNode&) = delete;

    int kind = FormattedRoot;
    std::string text;           // kind 0 only
    bool endsLine = false;      // the next content starts a new block line
    bool inlineContent = false; // holds running text: children are written inline
    bool speakerLabel = false;  // a chat frame's speaker label

    CFormattedTextNode* GetParent() const { return m_parent; }
    const std::vector<std::unique_ptr<CFormattedTextNode>>& Children() const { return m_children; }
    // Appends a new child of that kind with the kind's two flags (and the label flag).
    CFormattedTextNode* AddChild(int childKind);
    // A new parentless node of that kind with its flags.
    static std::unique_ptr<CFormattedTextNode> Make(int kind);
    // Takes a node in at that index (clamped to the end) and becomes its parent.
    CFormattedTextNode* InsertChild(size_t index, std::unique_ptr<CFormattedTextNode> child);
    // Lets go of a child (nullptr when it is not one); the caller owns it.
    std::unique_ptr<CFormattedTextNode> ReleaseChild(const CFormattedTextNode* child);
    // The index of a child, or the child count when it is not one.
    size_t IndexOf(const CFormattedTextNode* child) const;
    // A deep copy of the node and everything below it, without a parent.
    std::unique_ptr<CFormattedTextNode> Copy() const;

    // Missing keys read as "" and 0. Text keys: "CLASS", "RECORDNAME", "DECORATION";
    // number keys: "INDENT", "COLSPAN".
    const std::string& GetText(const std::string& key) const;
    void SetText(const std::string& key, std::string value) { Attributes().texts[key] = std::move(value); }
    int GetNumber(const std::string& key) const;
    void SetNumber(const std::string& key, int value) { Attributes().numbers[key] = value; }
    // How many text and number attributes the node has.
    size_t AttributeCount() const;

    // The characters of every run below, in document order (what a reader sees).
    std::string PlainText() const;

    // The element name of a kind ("p", "h", ...), or nullptr for the root, a run and
    // codes outside the table; and the kind of an element name, or -1.
    static const char* ElementName(int kind);
    static int KindOfElement(std::string_view name);
    // The flags the reader and the editor give a kind.
    static void ApplyKindFlags(CFormattedTextNode& node, int kind);
    // Whether elements of the kind hold running text (the inline-content flag).
    static bool HoldsRunningText(int kind);

private:
    // Only links, rows, list items and cells have any: the others do without the maps.
    struct SAttributes
    {
        std::map<std::string, std::string> texts;
        std::map<std::string, int> numbers;
    };
    SAttributes& Attributes();

    CFormattedTextNode* m_parent;
    std::vector<std::unique_ptr<CFormattedTextNode>> m_children;
    std::unique_ptr<SAttributes> m_attributes;
};
