// The join page.
#include "app/LauncherJoinPage.h"

#include "app/AddressWaitDialog.h"
#include "app/ConnectingDialog.h"
#include "app/SessionKeyResolver.h"
#include "app/LauncherHost.h"
#include "app/LauncherLoginPrompts.h"
#include "app/LauncherPageLogic.h"
#include "app/LauncherState.h"
#include "app/SessionNetwork.h"
#include "app/SessionStart.h"
#include "net/LoginPrompts.h"
#include "net/NetLoginHandshake.h"

using namespace qv::ui;

// The edits and list are made through the page's Add, so they stay hidden until the join page is
// shown; each edit takes two characters fewer than the launcher state's limit for that field.
CLauncherJoinPage::CLauncherJoinPage(CUiDialog& dialog, ILauncherHost& host)
    : CLauncherPage(dialog),
      m_host(host),
      m_user(Add<CUiEdit>(1002, qv::gfx::Rect{20, 196, 330, 218}, CLauncherState::kMaxUserName - 2)),
      m_address(Add<CUiEdit>(1003, qv::gfx::Rect{20, 246, 330, 268}, CLauncherState::kMaxAddress - 2)),
      m_history(Add<CUiListBox>(1010, qv::gfx::Rect{360, 196, 680, 340}))
{
    Label(20, 180, "User name");
    Label(20, 230, "Host address");
    Label(360, 180, "Recent games");
    // Choosing a recent game copies its address and user name into the edits; the index counts
    // into SessionHistory in the order Enter listed it, and a negative selection means no line is
    // chosen.
    m_history.SetAction([this] {
        int index = m_history.Selection();
        if (index < 0)
            return;
        auto it = std::next(SessionHistory().begin(), index);
        m_address.SetText(it->first);
        m_user.SetText(it->second);
    });
    // A double click on a recent game, or Enter in the address, joins.
    m_history.SetOpenAction([this](size_t) { StartFromPage(); });
    m_address.SetEnterAction([this] { StartFromPage(); });
}

void CLauncherJoinPage::Enter()
{
    m_user.SetText(LauncherState().userName);
    std::vector<CUiListBox::Item> items;
    // Each line reads as the address, two blanks, then the user name in brackets, in the history's
    // own order.
    for (const auto& [address, user] : SessionHistory())
        items.push_back({address + "  (" + user + ")"});
    m_history.SetItems(std::move(items));
}

// What was typed is saved into the launcher state before any check, so it stays even when Start
// fails; each failure reports its reason and returns 0, which keeps the launcher open.
int CLauncherJoinPage::Start()
{
    CLauncherState& state = LauncherState();
    state.userName = m_user.Text();
    state.enteredAddress = m_address.Text();
    if (std::string problem = UserNameProblem(state.userName); !problem.empty())
    {
        Report(problem);
        return 0;
    }
    // The port comes from the text after the last colon; without a colon, state.port is used.
    HostAddress address = ParseHostAddress(state.enteredAddress, state.port);
    if (!address.problem.empty())
    {
        Report(address.problem);
        return 0;
    }
    state.connectAddress = address.host;
    // An address without a dot is a session key: the address server knows the host's address.
    if (CSessionKeyResolver::IsSessionKey(address.host))
    {
        // StartTranslateKey only begins the lookup, and the wait dialog runs until it ends; any
        // result but kDone counts as a failure.
        CSessionKeyResolver& resolver = SessionKeyResolver();
        if (!resolver.StartTranslateKey(address.host) ||
            CAddressWaitDialog(resolver).Run(m_host) != CAddressWaitDialog::kDone)
        {
            Report("The session key could not be translated into the host's address.");
            return 0;
        }
        // The resolved address replaces the key, and the port from the typed text is kept.
        state.connectAddress = resolver.Text();
    }
    ISessionNetwork& network = SessionNetwork();
    if (!network.Connect(state.userName, state.connectAddress, address.port))
    {
        Report(JoinFailureText(LoginPasswordRefused));
        return 0;
    }
    // The password and download dialogs answer the login while this join runs.
    CLauncherLoginPrompts prompts(m_host);
    // The prompts are declared before the scope that installs them, so they outlive it when Start
    // returns.
    CLoginPromptsScope installed(prompts);
    // The host's silence counts against the limit, the time the person types a password not.
    CLoginWait wait;
    CConnectingDialog connecting(
        state.connectAddress,
        [&] {
            // A result of 0 means the login is still going; once the host's silence reaches the
            // limit, it becomes LoginPasswordRefused.
            int result = network.PollLogin(state.userName);
            if (result == 0 && wait.HostMs() >= LoginWaitLimitMs())
                return int(LoginPasswordRefused);
            return result;
        },
        [&](CSocketWatchList& watches) { network.WatchHost(watches); });
    int login = connecting.Run(m_host);
    if (login < 0)
    {
        // A failed join leaves the launcher open for another try.
        network.Stop();
        // A cancel from the connecting dialog is turned into LoginPromptCancelled so that
        // JoinFailureText can word it.
        Report(JoinFailureText(login == CConnectingDialog::kCancelled ? LoginPromptCancelled : login));
        return 0;
    }
    m_host.Redraw();
    int downloaded = network.DownloadCampaignData();
    // The download dialog is closed and the cancel flag cleared whether or not the download
    // worked.
    prompts.EndDownload();
    if (downloaded < 0)
    {
        network.Stop();
        Report("The campaign could not be downloaded from the host.");
        return 0;
    }
    return 1;
}
