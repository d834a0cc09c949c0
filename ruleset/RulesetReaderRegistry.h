// The readers of ruleset definition elements by element name: ruleset loading hands every
// child of a ruleset root to the reader registered under its exact name.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

class CDataNode;
class CRulesetLoader;

// What a reader is given: the element, the version of the file it came from, and the loader
// (its registry, session facts, files and scripts).
struct SRulesetElement
{
    CDataNode& element;
    int fileVersion;
    CRulesetLoader& loader;
};

using RulesetElementReader = std::function<void(const SRulesetElement&)>;

class CRulesetReaderRegistry
{
public:
    // Installs the reader of an element name, replacing the one there.
    void SetReader(const std::string& elementName, RulesetElementReader reader);
    // nullptr for names without a reader (such elements are ignored without a message).
    const RulesetElementReader* Find(const std::string& elementName) const;
    std::vector<std::string> Names() const;

private:
    std::map<std::string, RulesetElementReader> m_readers;
};
