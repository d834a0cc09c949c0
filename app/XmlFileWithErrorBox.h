// Opens an XML file for a reader that cannot go on without it: a file that is missing or
// does not parse is shown in an error box.
#pragma once

#include <string>

class CDataNode;

// The parsed root element (the caller deletes it), or nullptr after a box captioned with
// the file name and the text "Error on line %d: %s".
CDataNode* LoadXmlFileWithErrorBox(const std::string& path);
