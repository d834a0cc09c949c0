// The password dialog: asks a joining player for the session password (masked), OK or Cancel.
#pragma once

#include "app/LauncherPanelDialog.h"

#include <optional>

class ILauncherHost;

class CPasswordDialog : public CLauncherPanelDialog
{
public:
    CPasswordDialog();
    // The typed password, or nothing when cancelled or the window was closed.
    std::optional<std::string> Run(ILauncherHost& host);


private:
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;
};
