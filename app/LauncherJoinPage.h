// The join page: the user name, the host's address (or one from the session history), and a
// Start that connects and logs in under the connecting dialog, then fetches the campaign.
#pragma once

#include "app/LauncherPage.h"
#include "platform/ui/UiEdit.h"
#include "platform/ui/UiListBox.h"

class ILauncherHost;

class CLauncherJoinPage : public CLauncherPage
{
public:
    CLauncherJoinPage(qv::ui::CUiDialog& dialog, ILauncherHost& host);
    void Enter() override;
    int Start() override;

private:
    ILauncherHost& m_host;
    qv::ui::CUiEdit& m_user;
    qv::ui::CUiEdit& m_address;
    qv::ui::CUiListBox& m_history;
};
