// A read-only view of parsed XML.
#include "database/DataNode.h"

#include <cstdio>
#include <cstring>
#include <tinyxml.h>

CDataNode::CDataNode(const TiXmlNode* node) : m_node(node)
{
    m_nameCursor = m_byName.end();
    m_nameEnd = m_byName.end();
    m_orderCursor = m_ordered.end();
}

CDataNode::~CDataNode()
{
    for (CDataNode* child : m_ordered)
        delete child;
    delete m_document;
}

bool CDataNode::IsElement() const { return m_node && m_node->Type() == TiXmlNode::TINYXML_ELEMENT; }

const char* CDataNode::GetName() const { return IsElement() ? m_node->Value() : ""; }

const char* CDataNode::GetAttribute(const char* name) const
{
    if (!IsElement() || !name)
        return nullptr;
    return m_node->ToElement()->Attribute(name);
}

const char* CDataNode::GetText() const
{
    if (!m_node)
        return nullptr;
    if (m_node->Type() == TiXmlNode::TINYXML_TEXT)
        return m_node->Value();
    if (IsElement())
    {
        const TiXmlNode* first = m_node->FirstChild();
        if (first && first->Type() == TiXmlNode::TINYXML_TEXT)
            return first->Value();
    }
    return nullptr;
}

const char* CDataNode::GetTextOrAttribute(const char* name) const
{
    if (const char* text = GetText())
        return text;
    return GetAttribute(name);
}

int CDataNode::GetContentKind() const
{
    if (!m_node)
        return 0;
    const TiXmlNode* first = m_node->FirstChild();
    if (first && first->Type() == TiXmlNode::TINYXML_TEXT)
        return 2;
    if (!IsElement())
        return 0;
    if (!first)
        return 3;
    return first->Type() == TiXmlNode::TINYXML_ELEMENT ? 1 : 0;
}

CDataNode* CDataNode::FirstChild()
{
    m_orderCursor = m_ordered.begin();
    return m_orderCursor == m_ordered.end() ? nullptr : *m_orderCursor;
}

CDataNode* CDataNode::NextChild()
{
    if (m_orderCursor == m_ordered.end())
        return nullptr;
    ++m_orderCursor;
    return m_orderCursor == m_ordered.end() ? nullptr : *m_orderCursor;
}

CDataNode* CDataNode::FindChild(const char* name)
{
    auto range = m_byName.equal_range(name ? name : "");
    m_nameEnd = range.second;
    m_nameCursor = range.first;
    if (!name || m_nameCursor == m_nameEnd || !*name)
    {
        m_nameCursor = m_nameEnd = m_byName.end();
        return nullptr;
    }
    return m_nameCursor->second;
}

CDataNode* CDataNode::NextNamedChild()
{
    if (m_nameCursor == m_nameEnd)
        return nullptr;
    ++m_nameCursor;
    return m_nameCursor == m_nameEnd ? nullptr : m_nameCursor->second;
}

const char* CDataNode::GetChildText(const char* name)
{
    if (!IsElement())
        return nullptr;
    CDataNode* child = FindChild(name);
    return child ? child->GetText() : nullptr;
}

const char* CDataNode::GetChildTextOrAttribute(const char* name)
{
    if (!IsElement())
        return nullptr;
    if (CDataNode* child = FindChild(name))
        return child->GetText();
    return GetAttribute(name);
}

void CDataNode::AddChild(CDataNode* child)
{
    if (!child)
        return;
    // Inserting into the multimap keeps iterators valid; the cursors stay where they are.
    m_byName.emplace(child->GetName(), child);
    m_ordered.push_back(child);
}

int CDataNode::BuildChildren()
{
    if (!IsElement())
        return 0;
    for (const TiXmlNode* child = m_node->FirstChild(); child; child = child->NextSibling())
    {
        if (child->Type() == TiXmlNode::TINYXML_ELEMENT)
        {
            CDataNode* view = new CDataNode(child);
            AddChild(view);
            view->BuildChildren();
        }
        else if (child->Type() == TiXmlNode::TINYXML_TEXT)
            AddChild(new CDataNode(child));
    }
    return 1;
}

const char* NonEmptyTextOrAttribute(CDataNode* node, const char* attribute)
{
    if (!node)
        return nullptr;
    const char* text = node->GetText();
    if (text && *text)
        return text;
    return node->GetAttribute(attribute);
}

int MeasureXmlDepth(const char* text, int limit)
{
    int depth = 0;
    int deepest = 0;
    const char* p = text;
    while (p && *p)
    {
        if (*p != '<')
        {
            ++p;
            continue;
        }
        if (std::strncmp(p, "<!--", 4) == 0)
        {
            const char* end = std::strstr(p + 4, "-->");
            p = end ? end + 3 : nullptr;
            continue;
        }
        if (std::strncmp(p, "<![CDATA[", 9) == 0)
        {
            const char* end = std::strstr(p + 9, "]]>");
            p = end ? end + 3 : nullptr;
            continue;
        }
        if (p[1] == '?' || p[1] == '!')
        {
            const char* end = std::strchr(p, '>');
            p = end ? end + 1 : nullptr;
            continue;
        }
        bool closing = p[1] == '/';
        // Skip to the end of the tag, stepping over quoted attribute values.
        const char* q = p + 1;
        char quote = 0;
        while (*q && (quote || *q != '>'))
        {
            if (quote && *q == quote)
                quote = 0;
            else if (!quote && (*q == '"' || *q == '\''))
                quote = *q;
            ++q;
        }
        bool selfClosing = *q == '>' && q[-1] == '/';
        if (closing)
            --depth;
        else if (!selfClosing)
        {
            if (++depth > deepest)
                deepest = depth;
            if (deepest > limit)
                return -1;
        }
        p = *q ? q + 1 : q;
    }
    return deepest;
}

CDataNode* ParseXmlText(const char* text, const char* fileName, std::string* errorText)
{
    const char* name = fileName ? fileName : "";
    char message[512];
    if (MeasureXmlDepth(text ? text : "", kMaxXmlDepth) < 0)
    {
        if (errorText)
        {
            std::snprintf(message, sizeof message,
                          "A XML parse error occurred processing file %s\n\nError on line %d: %s", name, 0,
                          "Elements nested too deeply.");
            *errorText = message;
        }
        return nullptr;
    }
    TiXmlDocument* document = new TiXmlDocument();
    document->Parse(text ? text : "");
    if (document->Error())
    {
        if (errorText)
        {
            std::snprintf(message, sizeof message,
                          "A XML parse error occurred processing file %s\n\nError on line %d: %s", name,
                          document->ErrorRow(), document->ErrorDesc());
            *errorText = message;
        }
        delete document;
        return nullptr;
    }
    CDataNode* view = new CDataNode(document->RootElement());
    view->BuildChildren();
    view->m_document = document;
    return view;
}
