// What the module manager knows of one module.
#pragma once

#include <string>

enum EModulePermission
{
    ModuleDisallow = -1,
    ModuleNoPermission = 0,
    ModuleAllow = 1,
    ModuleAutoload = 2,
};

// Load-state bits.
inline constexpr int kModuleCommonLoaded = 1;
inline constexpr int kModuleClientLoaded = 2;
inline constexpr int kModuleHostLoaded = 3;

struct CModuleInfo
{
    std::string name;
    std::string path; // the archive; empty for a module known only from the host
    std::string author;
    int loadState = 0;
    int partFlags = 0; // DataBasePartFlags of the local archive
    int permission = ModuleNoPermission;
    bool pending = false;
    bool loading = false;
    bool installed = false;
    bool loadedOnHost = false;
    unsigned char digest[20] = {};

    bool HasDigest() const
    {
        for (unsigned char byte : digest)
            if (byte)
                return true;
        return false;
    }
};
