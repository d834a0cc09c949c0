// Starting the mode the command line or the launcher chose: the host opens its campaign and
// listens, a player logs in and downloads, local mode prepares its ruleset.
#pragma once

enum StartOutcome
{
    StartFailed = -1, // the program ends with kExitStartFailed
    StartEnd = 0,     // the program ends normally (the launcher was closed)
    StartRun = 1,     // start-up goes on to the main window
};

// The exit status of a program whose start failed.
constexpr int kExitStartFailed = 1;

// Takes the launcher state's mode as the program mode and starts it. launcherRan tells
// whether the launcher already did its part (extensions chosen, player logged in).
// Returns StartRun, or StartFailed after a box saying why.
int StartChosenMode(bool launcherRan);
// What a user is told about a failed login (a negative login result), and whether it is an
// answer the program knows (a join the host or the network did not let through) or not.
struct SLoginFailure
{
    enum class EKind
    {
        Known,
        Unidentified,
    };
    const char* text;
    EKind kind;
};
SLoginFailure LoginFailure(int result);
// A login the host closed without an answer: it is reachable, and takes no login from this
// address for a while (it paces logins), none while as many players as one address may have
// play from it, or none at all just now. Its answer has no word for which.
inline constexpr const char* LoginClosedText =
    "The host closed the connection without answering the login: it may be busy. Try again in a moment. "
    "A host also takes only so many players from one address: if many play from your network, try again "
    "when one of them has left.";

// The longest a login waits for the host's answer.
constexpr unsigned kLoginWaitLimitMs = 60000;
// kLoginWaitLimitMs, or QV_LOGIN_WAIT_MS from the environment: tests shorten the wait.
unsigned LoginWaitLimitMs();
