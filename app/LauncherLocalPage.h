// The local page: the ruleset or cached host session whose characters are made and viewed
// without a host.
#pragma once

#include "app/LauncherPage.h"
#include "app/LauncherPageLogic.h"
#include "platform/ui/UiListBox.h"

class CLauncherLocalPage : public CLauncherPage
{
public:
    explicit CLauncherLocalPage(qv::ui::CUiDialog& dialog);
    void Enter() override;
    int Start() override;

private:
    qv::ui::CUiListBox& m_rulesets;
    std::vector<LocalPageRow> m_rows;
};
