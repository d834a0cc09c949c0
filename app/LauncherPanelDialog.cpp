// The panel background of the launcher's small dialogs.
#include "app/LauncherPanelDialog.h"

#include "platform/ui/UiSkin.h"

void CLauncherPanelDialog::DrawBackground(qv::ui::IUiPainter& painter) const
{
    // Opaque under the half-transparent panel skin: the dialog lies over the launcher.
    painter.FillRect(Rect(), 0xFF3A2A1E);
    painter.DrawSkin(qv::ui::kSkinPanelFrame, 0, 1, Rect());
}
