// The extension services as starting a mode uses them.
#include "app/SessionExtensions.h"

namespace
{
class CNoExtensions : public ISessionExtensions
{
public:
    int RestoreSavedSelection(const std::string&) override { return 0; }
};

CNoExtensions g_none;
ISessionExtensions* g_extensions = nullptr;
} // namespace

ISessionExtensions& SessionExtensions()
{
    return g_extensions ? *g_extensions : g_none;
}

void SetSessionExtensions(ISessionExtensions* extensions)
{
    g_extensions = extensions;
}
