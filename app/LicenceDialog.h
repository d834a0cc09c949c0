// The licence window: a ruleset's "license.html" shown over the launcher until it is closed.
// Closing it only returns to the page that opened it.
#pragma once

#include "app/LauncherPanelDialog.h"

class ILauncherHost;

class CLicenceDialog : public CLauncherPanelDialog
{
public:
    static constexpr int kClosed = 0;
    explicit CLicenceDialog(const std::string& html);
    void Run(ILauncherHost& host);

};
