// Deferred freeing of deleted database nodes. Every node operation that tells observers,
// bound controls or scripts about a change opens a scope; a node deleted while any scope is
// open is taken out of its tree at once but its memory is kept until the outermost scope
// closes. A handler that deletes the node it was called for (or an ancestor) thus never
// leaves the notifying code with a dangling pointer.
#pragma once

#include <memory>

class CDataBaseNode;

class CNodeDeletionScope
{
public:
    CNodeDeletionScope();
    ~CNodeDeletionScope();
    CNodeDeletionScope(const CNodeDeletionScope&) = delete;
    CNodeDeletionScope& operator=(const CNodeDeletionScope&) = delete;

    // Keeps a detached, deleted node until the outermost scope closes (frees it at once
    // when no scope is open).
    static void Bury(std::unique_ptr<CDataBaseNode> node);
    static bool IsOpen();
};
