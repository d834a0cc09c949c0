// The licence window: a ruleset's "license.html" shown over the launcher until it is closed.
// Closing it only returns to the page that opened it.
#pragma once

#include "platform/ui/UiDialog.h"

class ILauncherHost;

class CLicenceDialog : public qv::ui::CUiDialog
{
public:
    static constexpr int kClosed = 0;
    explicit CLicenceDialog(const std::string& html);
    void Run(ILauncherHost& host);

protected:
    void DrawBackground(qv::ui::IUiPainter& painter) const override;
};
