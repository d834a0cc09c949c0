// Where the script engine hears the events of database nodes.
#include "database/DataBaseScriptHook.h"

namespace
{
IDataBaseScriptHook* g_hook = nullptr;
}

IDataBaseScriptHook* DataBaseScriptHook()
{
    return g_hook;
}

void SetDataBaseScriptHook(IDataBaseScriptHook* hook)
{
    g_hook = hook;
}
