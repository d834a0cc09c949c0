// The reader of database XML: the campaign file, module parts and character files, in the
// current form and the old (1.x) form.
#pragma once

class CDataNode;
class CDataBaseNode;
class CDataBaseImportInfo;
class CNodeCategory;

// Reads the children of an element into target. version and release of -1 are taken from
// a "root" element's `version` and `release` attributes ("%u.%u", major*1000+minor; 0 when
// absent). Returns 1 for an absent element, else 0.
int LoadDataBaseXml(CDataNode* element, CDataBaseNode* target, bool isStatic,
                    const CDataBaseImportInfo* import, int version, int release,
                    const CNodeCategory* category);

// "%u.%u" read as major*1000+minor; 0 when nothing is readable.
int ParseDataBaseVersion(const char* text);
