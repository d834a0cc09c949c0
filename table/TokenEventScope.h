// Scripts run inside token events (onMove, onDelete, ...) and may delete any token or picture
// there, the one whose event runs included. While a scope is open, a deleted token is only
// marked and kept; the outermost scope frees what was kept when it closes, so the code that
// fired the event still holds valid memory and sees IsDeleted().
#pragma once

#include <memory>
#include <vector>

class CTokenInstance;

class CTokenEventScope
{
public:
    CTokenEventScope() { ++s_depth; }
    ~CTokenEventScope();
    CTokenEventScope(const CTokenEventScope&) = delete;
    CTokenEventScope& operator=(const CTokenEventScope&) = delete;

    // Frees the token now, or when the outermost scope closes.
    static void Dispose(std::unique_ptr<CTokenInstance> token);

private:
    static int s_depth;
};
