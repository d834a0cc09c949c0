// The wait dialog of an address-server exchange: "Contacting address server." with Cancel,
// stepping the resolver on every pass of the loop.
#pragma once

#include "app/LauncherPanelDialog.h"

class CSessionKeyResolver;
class ILauncherHost;

class CAddressWaitDialog : public CLauncherPanelDialog
{
public:
    static constexpr int kDone = 1;
    static constexpr int kFailed = -1;
    static constexpr int kCancelled = -2;
    explicit CAddressWaitDialog(CSessionKeyResolver& resolver);
    // kDone, kFailed (after the message box) or kCancelled.
    int Run(ILauncherHost& host);


private:
    CSessionKeyResolver& m_resolver;
};
