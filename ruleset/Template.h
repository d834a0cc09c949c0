// A ruleset template: a named body element that usages elsewhere are built from, with the
// usage's attributes and its children merged in by per-element merge rules.
#pragma once

#include "ruleset/AssetMap.h"

#include <set>
#include <string>

class CDataNode;
class TiXmlElement;
class TiXmlNode;

class CTemplate : public CAsset
{
public:
    CTemplate() = default;
    ~CTemplate() override = default;

    // Registers the `template` element's first child as the body of the template named by
    // its `name`, replacing an earlier template of that name. A template without a name or
    // whose first child is not an element is refused (false).
    static bool Register(const TiXmlElement* element, int fileVersion, CAssetMap& templates);

    // The merged element for a usage (owned by the caller); nullptr when the template chain
    // leads back to itself or the expansion grows past its bound (both logged as Ruleset errors).
    TiXmlElement* InstantiateElement(const TiXmlElement* usage) const;
    // The same for a data node; the result owns its element and has its children indexed.
    CDataNode* Instantiate(const CDataNode* usage) const;
    // Merges one child of a usage into the element under construction.
    static void MergeElement(const TiXmlNode* child, TiXmlElement* target);

    const TiXmlElement* Body() const { return m_body; }
    int Version() const { return m_version; }

    // Longest chain of templates built on templates, and most nodes one instantiation may make.
    static constexpr int kMaxChain = 64;
    static constexpr size_t kMaxExpandedNodes = 100000;

private:
    struct SExpansion
    {
        std::set<const CTemplate*> active;
        bool failed = false;
    };
    TiXmlElement* Instantiate(const TiXmlElement* usage, SExpansion& expansion) const;

    const TiXmlElement* m_body = nullptr;
    int m_version = 2002;
    std::string m_name;
    const CAssetMap* m_registry = nullptr;
};
