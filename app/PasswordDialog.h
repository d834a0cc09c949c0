// The password dialog: asks a joining player for the session password (masked), OK or Cancel.
#pragma once

#include "app/LauncherPanelDialog.h"

#include <optional>

class ILauncherHost;

class CPasswordDialog : public CLauncherPanelDialog
{
public:
    // The notice (a wrong password) shows above the question when there is one.
    explicit CPasswordDialog(const std::string& notice = std::string());
    // The typed password, or nothing when cancelled or the window was closed.
    std::optional<std::string> Run(ILauncherHost& host);


private:
    static constexpr int kOk = 1;
    static constexpr int kCancel = 2;
};
