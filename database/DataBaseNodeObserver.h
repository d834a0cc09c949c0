// The interface of everything that watches one database node (windows, image values,
// the identity manager and others). Every operation does nothing unless overridden.
#pragma once

class CDataBaseNode;

class IDataBaseNodeObserver
{
public:
    virtual ~IDataBaseNodeObserver() = default;
    // deep 0: a child of the node was added or removed; deep 1: something further below
    // changed (a descendant's value, or the children of a descendant).
    virtual void OnChildUpdated(int deep) { (void)deep; }
    // The node's value changed.
    virtual void OnNodeUpdated(CDataBaseNode* node) { (void)node; }
    // The node is being deleted. The observer list is emptied afterwards; the node's memory
    // stays valid until the current notification has ended. An observer may unregister
    // itself or others from here.
    virtual void OnNodeDeleted(CDataBaseNode* node) { (void)node; }
    // A child was created.
    virtual void OnChildAdded(CDataBaseNode* child, CDataBaseNode* parent)
    {
        (void)child;
        (void)parent;
    }
    // The node's category list changed.
    virtual void OnCategoriesChanged() {}
};
