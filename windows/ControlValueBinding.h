// The value a field control shows: the child of the window's record named by `source` or by
// the control's name (created when missing), or, without a record, a value of the control's own.
#pragma once

#include <memory>
#include <string>

class CDataBaseNode;
class CDataBaseValue;
class CDataNode;

// Null when the child exists with another type or cannot be made; `owned` receives a
// free-standing value.
CDataBaseValue* BindControlValue(CDataNode* definition, const std::string& name, CDataBaseNode* record,
                                 unsigned type, std::unique_ptr<CDataBaseValue>& owned);
