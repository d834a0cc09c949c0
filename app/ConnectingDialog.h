// The connecting dialog: shown over the launcher while a join logs in, with a Cancel button;
// it steps the login on every pass of the loop, which waits on the host connection.
#pragma once

#include "app/LauncherHost.h"
#include "app/LauncherPanelDialog.h"

#include <functional>

class CConnectingDialog : public CLauncherPanelDialog
{
public:
    static constexpr int kCancelled = -1000;
    // poll returns 0 while the login runs, else its result (positive: logged in); watch adds
    // the host connection to the loop's wait.
    CConnectingDialog(const std::string& address, std::function<int()> poll, ILauncherHost::SocketWatch watch);
    // The login result, or kCancelled.
    int Run(ILauncherHost& host);


private:
    std::function<int()> m_poll;
    ILauncherHost::SocketWatch m_watch;
};
