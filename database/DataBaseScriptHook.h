// Where the script engine hears the events of database nodes. The database calls the one
// hook in use (none until the script engine plugs itself in with SetDataBaseScriptHook),
// so it needs nothing from the engine.
//
// Contract for the engine:
// - The event operations are called synchronously, in the order the node fires them; the
//   engine runs the node's handlers for that event (creating the node's script object when
//   needed, except for OnDelete, which fires only for a node that already has one).
// - Handlers may change or delete any node, the one they were called for included: the node
//   stays in memory until the notification that fired the event has ended (see
//   CNodeDeletionScope). A deleted node reports IsDeleting() and fires no further events.
// - OnNodeReleased is called once, just before the node's memory is freed: the engine must
//   clear the node pointer of its script object there, so that later script calls on the
//   object find nothing. It must not run script code.
// - The engine may keep its part of a node on the node (CDataBaseNode::SetScriptPart), found
//   there without a search; the node destroys a part still held when it is freed.
// - The engine removes itself (SetDataBaseScriptHook(nullptr)) before it is destroyed; the
//   trees are freed after it at exit.
#pragma once

class CDataBaseNode;

// What the engine keeps on a node it has seen; destroyed with the node at the latest.
class IDataBaseNodeScriptPart
{
public:
    virtual ~IDataBaseNodeScriptPart() = default;
};

class IDataBaseScriptHook
{
public:
    virtual ~IDataBaseScriptHook() = default;
    virtual void OnUpdate(CDataBaseNode* node) { (void)node; }
    virtual void OnChildUpdate(CDataBaseNode* node) { (void)node; }
    virtual void OnDelete(CDataBaseNode* node) { (void)node; }
    virtual void OnObserverUpdate(CDataBaseNode* node) { (void)node; }
    virtual void OnChildAdded(CDataBaseNode* node, CDataBaseNode* child)
    {
        (void)node;
        (void)child;
    }
    virtual void OnNodeReleased(CDataBaseNode* node) { (void)node; }
};

// The hook in use, or nullptr.
IDataBaseScriptHook* DataBaseScriptHook();
void SetDataBaseScriptHook(IDataBaseScriptHook* hook);
