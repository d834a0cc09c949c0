// A read-only view of one parsed XML node, with its children kept in document order and
// found by name; every reader of XML in the program goes through it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TiXmlNode;
class TiXmlDocument;

class CDataNode
{
public:
    explicit CDataNode(const TiXmlNode* node);
    virtual ~CDataNode();
    CDataNode(const CDataNode&) = delete;
    CDataNode& operator=(const CDataNode&) = delete;

    // The element's tag name; "" for other nodes.
    const char* GetName() const;
    // nullptr when absent (also for non-elements).
    const char* GetAttribute(const char* name) const;
    const char* GetText() const;
    const char* GetTextOrAttribute(const char* name) const;
    // 2 first child is text; 1 element whose first child is an element; 3 element without
    // children; 0 otherwise.
    int GetContentKind() const;

    CDataNode* FirstChild();
    CDataNode* NextChild();
    CDataNode* FindChild(const char* name);
    CDataNode* NextNamedChild();
    const char* GetChildText(const char* name);
    const char* GetChildTextOrAttribute(const char* name);

    void AddChild(CDataNode* child);
    int BuildChildren();
    // Frees the child views of a view over parsed XML (they are made again when asked for):
    // a reader done with a subtree keeps the memory of the views small.
    void ReleaseChildren();

    // The wrapped TinyXML node (templates and window classes build further views on it).
    const TiXmlNode* GetXmlNode() const { return m_node; }
    bool IsElement() const;
    // All children in document order (for readers that do not want the cursors).
    const std::vector<CDataNode*>& Children() const
    {
        EnsureChildren();
        return m_children;
    }

private:
    friend CDataNode* ParseXmlText(const char*, const char*, std::string*, bool*);

    static constexpr uint32_t kNone = UINT32_MAX;
    // Below this many children a name is found by walking them; from it on, by the index.
    static constexpr size_t kIndexFrom = 16;

    bool NameLess(uint32_t a, uint32_t b) const;
    void BuildNameIndex();
    // Views of a parsed tree make their children when first asked: the reader's own walk
    // builds them while the XML nodes are at hand, and parts nobody reads cost nothing.
    void EnsureChildren() const
    {
        if (m_pending)
            const_cast<CDataNode*>(this)->BuildOwnChildren();
    }
    void BuildOwnChildren();

    // One view per element and text: kept small, the index only where a name is looked up
    // among many children.
    const TiXmlNode* m_node;
    std::vector<CDataNode*> m_children;
    bool m_pending = false; // the children are still to be made from m_node
    // Positions of the children sorted by name, then document order; built at the first
    // FindChild over many children.
    std::unique_ptr<std::vector<uint32_t>> m_byName;
    TiXmlDocument* m_document = nullptr;
    uint32_t m_orderCursor = kNone;
    // The same-name walk: a position in m_byName when it exists, else in m_children.
    uint32_t m_nameCursor = kNone;
    uint32_t m_nameEnd = kNone;
};

// The element's text when it is not empty, else its attribute of that name; nullptr for no
// node. Ruleset readers take a value written either way.
const char* NonEmptyTextOrAttribute(CDataNode* node, const char* attribute);

// Deepest element nesting a file may have; deeper files are refused before TinyXML's
// recursive parser sees them.
constexpr int kMaxXmlDepth = 256;

// Parses a whole zero-terminated text. On error returns nullptr and, when errorText is
// given, sets it to "A XML parse error occurred processing file %s\n\nError on line %d: %s".
// Besides TinyXML's own errors, nesting over kMaxXmlDepth, a second root element and an
// undefined entity are errors. A text declared encoding="utf-8" (or starting with the UTF-8
// byte-order mark) is read as single-byte text; lostCharacters (when given) is set when a
// character of the file could not be held that way. A character reference to a character no
// single byte holds ("&#8364;", "&#0;") reads as its own characters, which the writers of
// text write back as the reference. The caller owns the result (and with it the parsed
// document).
CDataNode* ParseXmlText(const char* text, const char* fileName, std::string* errorText,
                        bool* lostCharacters = nullptr);
// The same parse without the views: TinyXML's document itself, for a reader that frees what it
// has read as it goes. nullptr on error, and for an element with more attributes than
// attributeLimit (a form that never gives one as many is read in time linear in its bytes).
std::unique_ptr<TiXmlDocument> ParseXmlDocument(const char* text, const char* fileName, std::string* errorText,
                                                bool* lostCharacters = nullptr, size_t attributeLimit = SIZE_MAX);

// Measures the element nesting of an XML text without building anything; -1 when it
// exceeds limit.
int MeasureXmlDepth(const char* text, int limit);
