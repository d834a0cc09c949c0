// What starting a mode needs of the extension manager: the extensions a campaign saved as
// enabled, and enabling them.
#pragma once

#include <string>
#include <vector>

class ISessionExtensions
{
public:
    virtual ~ISessionExtensions() = default;
    // The names listed in a campaign's "extensionstate.xml"; empty when missing or unreadable.
    virtual std::vector<std::string> ReadSavedState(const std::string& campaign) = 0;
    virtual void ClearSelection() = 0;
    // Enables an installed extension with its dependencies; unknown names are ignored.
    virtual void Enable(const std::string& name) = 0;
};

// The extension services in use; never null (none enabled until the manager is installed).
ISessionExtensions& SessionExtensions();
void SetSessionExtensions(ISessionExtensions* extensions);
