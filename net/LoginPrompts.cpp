// The console default of the login prompts: the password from a terminal's standard input,
// the download's progress as console lines.
#include "net/LoginPrompts.h"

#include "platform/Clock.h"
#include "platform/ConsoleLog.h"

#include <cstdio>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace
{
class CConsoleLoginPrompts : public ILoginPrompts
{
public:
    bool RequestPassword(std::string& password, const std::string& notice) override
    {
        // Without a terminal nobody can answer: the login is given up.
        if (!isatty(STDIN_FILENO))
            return false;
        if (!notice.empty())
            std::fprintf(stderr, "%s.\n", notice.c_str());
        std::fputs("The session you are connecting to is password protected.\nPlease enter the password: ",
                   stderr);
        termios saved{};
        bool masked = tcgetattr(STDIN_FILENO, &saved) == 0;
        if (masked)
        {
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
        }
        bool read = static_cast<bool>(std::getline(std::cin, password));
        if (masked)
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
        return read;
    }
    void ReportDownload(const std::string& status, uint64_t, uint64_t done, uint64_t total) override
    {
        if (status == m_lastStatus)
            return;
        m_lastStatus = status;
        if (total)
            LogConsoleFormat(LogNetwork, LogNotice, "%s (%llu of %llu kb)", status.c_str(),
                             static_cast<unsigned long long>(done / 1024),
                             static_cast<unsigned long long>(total / 1024));
        else
            LogConsoleMessage(status, LogNetwork, LogNotice);
    }

private:
    std::string m_lastStatus;
};

CConsoleLoginPrompts g_console;
ILoginPrompts* g_prompts = nullptr;
uint64_t g_promptMs = 0; // spent in password prompts in this run
} // namespace

ILoginPrompts& LoginPrompts()
{
    return g_prompts ? *g_prompts : g_console;
}

ILoginPrompts& ConsoleLoginPrompts()
{
    return g_console;
}

void SetLoginPrompts(ILoginPrompts* prompts)
{
    g_prompts = prompts;
}

bool AskLoginPassword(std::string& password, const std::string& notice)
{
    const uint64_t asked = qv::NowMs();
    // The host asks because the empty password is not its own: an empty answer is no try of
    // the person's, and is asked for again rather than sent.
    bool answered = false;
    do
        answered = LoginPrompts().RequestPassword(password, notice);
    while (answered && password.empty());
    g_promptMs += qv::NowMs() - asked;
    return answered;
}

CLoginWait::CLoginWait() : m_start(qv::NowMs()), m_promptedBefore(g_promptMs) {}

uint64_t CLoginWait::HostMs() const
{
    const uint64_t waited = qv::NowMs() - m_start, prompted = g_promptMs - m_promptedBefore;
    return waited > prompted ? waited - prompted : 0;
}
