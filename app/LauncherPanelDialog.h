// The base of the small dialogs over the launcher (connecting, password, download, address
// server, licence): a dialog on the panel skin.
#pragma once

#include "platform/ui/UiDialog.h"

class CLauncherPanelDialog : public qv::ui::CUiDialog
{
public:
    using qv::ui::CUiDialog::CUiDialog;

protected:
    void DrawBackground(qv::ui::IUiPainter& painter) const override;
};
