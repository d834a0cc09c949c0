// Every test program keeps the shared libraries it loads until it ends. Graphics drivers,
// D-Bus and the like that SDL or the GL loader unload on the way out would otherwise leave
// their own allocations behind as leaks from an unknown module, which no suppression can name.
#include <dlfcn.h>

extern "C" int dlclose(void*)
{
    return 0;
}
