// The download dialog: the campaign download's file and progress over the launcher, with a
// Cancel button.
#pragma once

#include "app/LauncherPanelDialog.h"

#include <cstdint>

namespace qv::ui
{
class CUiLabel;
class CUiProgress;
} // namespace qv::ui

class CDownloadDialog : public CLauncherPanelDialog
{
public:
    static constexpr int kCancelled = 2;
    CDownloadDialog();
    void SetProgress(const std::string& file, uint64_t done, uint64_t total);


private:
    qv::ui::CUiLabel* m_file = nullptr;
    qv::ui::CUiProgress* m_bar = nullptr;
};
