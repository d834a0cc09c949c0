// Keeps every shared library loaded now from being unloaded at exit, so that the leak
// checker can still name the graphics drivers' own allocations (and the suppressions match).
#pragma once

#include <dlfcn.h>
#include <link.h>

namespace qvtest
{
inline void PinLoadedLibraries()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*)
        {
            if (info->dlpi_name && *info->dlpi_name)
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
} // namespace qvtest
