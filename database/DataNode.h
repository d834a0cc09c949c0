// A read-only view of one parsed XML node, with its children indexed by name and kept in
// document order; every reader of XML in the program goes through it.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>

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

    // The wrapped TinyXML node (templates and window classes build further views on it).
    const TiXmlNode* GetXmlNode() const { return m_node; }
    bool IsElement() const;
    // All children in document order (for readers that do not want the cursors).
    const std::list<CDataNode*>& Children() const { return m_ordered; }

private:
    friend CDataNode* ParseXmlText(const char*, const char*, std::string*);

    const TiXmlNode* m_node;
    std::multimap<std::string, CDataNode*> m_byName;
    std::list<CDataNode*> m_ordered;
    std::multimap<std::string, CDataNode*>::iterator m_nameCursor;
    std::multimap<std::string, CDataNode*>::iterator m_nameEnd;
    std::list<CDataNode*>::iterator m_orderCursor;
    TiXmlDocument* m_document = nullptr;
};

// The element's text when it is not empty, else its attribute of that name; nullptr for no
// node. Ruleset readers take a value written either way.
const char* NonEmptyTextOrAttribute(CDataNode* node, const char* attribute);

// Deepest element nesting a file may have; deeper files are refused before TinyXML's
// recursive parser sees them.
constexpr int kMaxXmlDepth = 256;

// Parses a whole zero-terminated text. On error returns nullptr and, when errorText is
// given, sets it to "A XML parse error occurred processing file %s\n\nError on line %d: %s".
// The caller owns the result (and with it the parsed document).
CDataNode* ParseXmlText(const char* text, const char* fileName, std::string* errorText);

// Measures the element nesting of an XML text without building anything; -1 when it
// exceeds limit.
int MeasureXmlDepth(const char* text, int limit);
