// Copies one field of a record into another record (a link dropped on a window list).
#pragma once

#include <string>

class CDataBaseNode;

// The source's child of that name into the target's child of that name (made with the
// source's type in the target's new-child category when missing); only between equal types.
void CopyRecordField(CDataBaseNode& target, CDataBaseNode& source, const std::string& name);
