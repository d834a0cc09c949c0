// What starting a mode needs of the extension manager: the extensions a campaign saved as
// enabled, and enabling them.
#pragma once

#include <string>

class ISessionExtensions
{
public:
    virtual ~ISessionExtensions() = default;
    // Replaces the selection with the extensions the campaign's "extensionstate.xml" lists
    // (with their dependencies; names not installed are left out). Returns how many.
    virtual int RestoreSavedSelection(const std::string& campaign) = 0;
};

// The extension services in use; never null (none enabled until the manager is installed).
ISessionExtensions& SessionExtensions();
void SetSessionExtensions(ISessionExtensions* extensions);
