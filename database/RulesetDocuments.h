// The parsed XML trees of the loaded ruleset, its extensions and included files; templates
// and window classes point into them, so they live until the ruleset is unloaded.
#pragma once

#include <cstddef>

class CDataNode;

// Takes ownership of a parsed document (adding the same one twice keeps it once).
void AddRulesetDocument(CDataNode* document);
size_t RulesetDocumentCount();
// Deletes every kept document (ruleset unload).
void DeleteRulesetDocuments();
