// The connecting dialog: shown over the launcher while a join logs in, with a Cancel button;
// it steps the login on every pass of the loop.
#pragma once

#include "app/LauncherPanelDialog.h"

#include <functional>

class ILauncherHost;

class CConnectingDialog : public CLauncherPanelDialog
{
public:
    static constexpr int kCancelled = -1000;
    // poll returns 0 while the login runs, else its result (positive: logged in).
    CConnectingDialog(const std::string& address, std::function<int()> poll);
    // The login result, or kCancelled.
    int Run(ILauncherHost& host);


private:
    std::function<int()> m_poll;
};
