// The value a field control shows: the child of the window's record named by `source` or by
// the control's name (created when missing), or, without a record, a value of the control's own;
// and the control's watch on that node.
#pragma once

#include <memory>
#include <string>

class CDataBaseNode;
class CDataBaseValue;
class CDataNode;
class IDataBaseBoundControl;
class IDataBaseNodeObserver;

// Null when the child exists with another type or cannot be made; `owned` receives a
// free-standing value.
CDataBaseValue* BindControlValue(CDataNode* definition, const std::string& name, CDataBaseNode* record,
                                 unsigned type, std::unique_ptr<CDataBaseValue>& owned);

// Joins a control to its value's node, as the control the node refreshes and as an observer of
// its deletion; returns the node (null for a value of the control's own).
CDataBaseNode* WatchValueNode(CDataBaseValue& value, IDataBaseBoundControl& control,
                              IDataBaseNodeObserver& observer);
// Leaves the node again and forgets it.
void UnwatchValueNode(CDataBaseNode*& node, IDataBaseBoundControl& control, IDataBaseNodeObserver& observer);
