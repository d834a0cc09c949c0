// The reader of database XML: the campaign file, module parts and character files, in the
// current form and the old (1.x) form.
#pragma once

#include <cstddef>
#include <string>

class CDataNode;
class CDataBaseNode;
class CDataBaseImportInfo;
class CNodeCategory;

// What one read took into the tree, and what it left out that a save would not write back.
struct DataBaseLoadTally
{
    size_t taken = 0;         // nodes created or read, holders added
    size_t dropped = 0;       // elements and texts whose data the tree does not keep
    std::string firstDropped; // where the first of them was, for the message
};

// Reads the children of an element into target. version and release of -1 are taken from
// a "root" element's `version` and `release` attributes ("%u.%u", major*1000+minor; 0 when
// absent). Returns 1 for an absent element, else 0. With a tally, counts what was taken and
// what was left out.
int LoadDataBaseXml(CDataNode* element, CDataBaseNode* target, bool isStatic,
                    const CDataBaseImportInfo* import, int version, int release,
                    const CNodeCategory* category, DataBaseLoadTally* tally = nullptr);

// "%u.%u" read as major*1000+minor; 0 when nothing is readable.
int ParseDataBaseVersion(const char* text);
