// A player whose host is gone ends when it is told to, whether the request came before the
// connection-lost box or comes while the box waits for its user.
#include "app/HostLoss.h"
#include "platform/MessageBox.h"
#include "platform/Termination.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>

namespace
{
// Exit code of a test process whose box was never closed by anything but the bound below.
constexpr int kWaitedAtTheBox = 77;

// A box nobody answers: the user has gone, the process is told to end. It gives up after a
// bound far above any run, so that a program that waits shows as waiting, not as hanging.
[[noreturn]] void WaitForAnAnswerThatNeverComes()
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::_Exit(kWaitedAtTheBox);
}

void LoseTheHost(bool toldBeforeTheBox)
{
    qv::InstallTerminationHandler();
    qv::SetMessageBoxHandler(
        [toldBeforeTheBox](const std::string&, const std::string&, unsigned) -> int
        {
            if (!toldBeforeTheBox)
                std::raise(SIGTERM);
            WaitForAnAnswerThatNeverComes();
        });
    if (toldBeforeTheBox)
        std::raise(SIGTERM);
    EndOnLostHost();
}
} // namespace

TEST(HostLossTest, ARequestToEndEndsThePlayerInsteadOfWaitingAtTheBox)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool toldBeforeTheBox : {true, false})
    {
        SCOPED_TRACE(toldBeforeTheBox ? "told before the box" : "told while the box waits");
        EXPECT_EXIT(LoseTheHost(toldBeforeTheBox), testing::ExitedWithCode(255), "");
    }
}
