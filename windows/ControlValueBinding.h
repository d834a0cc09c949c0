// The value a field control shows: the child of the window's record named by `source` or by
// the control's name (created when missing), or, without a record, a value of the control's own;
// and the control's watch on that node.
//
// The lifetime rule every window and control follows, since scripts and peers may close a
// window, destroy a control or delete a node from inside any event:
// - A control bound to a node observes the node's deletion and lets go of it at once, going on
//   with a value of its own (WatchValueNode); it never unbinds from a node it did not hear go.
// - A window or control found again after any script call, or from one message to the next, is
//   looked up again (by name, or by class and record), not kept as a pointer.
// - A window closed during a message leaves the stack, the mouse targets, the keyboard focus and
//   the drag at once and is deleted later, between messages; so is a control a script destroys.
//   A window that closes in its own onInit never reaches the stack, and a window hosted by a
//   control is closed with force when the control goes.
#pragma once

#include <memory>
#include <string>

class CDataBaseNode;
class CDataBaseValue;
class CDataNode;
class IDataBaseBoundControl;
class IDataBaseNodeObserver;

// Null when the child exists with another type, is being deleted or cannot be made; `owned`
// receives a free-standing value.
CDataBaseValue* BindControlValue(CDataNode* definition, const std::string& name, CDataBaseNode* record,
                                 unsigned type, std::unique_ptr<CDataBaseValue>& owned);

// Joins a control to its value's node, as the control the node refreshes and as an observer of
// its deletion; returns the node (null for a value of the control's own).
CDataBaseNode* WatchValueNode(CDataBaseValue& value, IDataBaseBoundControl& control,
                              IDataBaseNodeObserver& observer);
// Leaves the node again and forgets it.
void UnwatchValueNode(CDataBaseNode*& node, IDataBaseBoundControl& control, IDataBaseNodeObserver& observer);
