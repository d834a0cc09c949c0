// Deferred freeing of tokens deleted inside token events.
#include "table/TokenEventScope.h"

#include "table/TokenInstance.h"

int CTokenEventScope::s_depth = 0;

namespace
{
std::vector<std::unique_ptr<CTokenInstance>>& Kept()
{
    static std::vector<std::unique_ptr<CTokenInstance>> kept;
    return kept;
}
} // namespace

CTokenEventScope::~CTokenEventScope()
{
    if (--s_depth > 0)
        return;
    // Freeing runs no scripts, but keep the list stable while it empties.
    std::vector<std::unique_ptr<CTokenInstance>> freed = std::move(Kept());
    Kept().clear();
    freed.clear();
}

void CTokenEventScope::Dispose(std::unique_ptr<CTokenInstance> token)
{
    if (s_depth > 0)
        Kept().push_back(std::move(token));
    else
        token.reset();
}
