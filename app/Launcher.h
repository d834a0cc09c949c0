// The launcher as start-up runs it: the remembered values are read, the dialogs run until
// the user starts a mode or closes them, and the values are saved again.
#pragma once

// The dialogs themselves: Run returns 0 after a successful Start (the launcher state holds
// the mode and its data), -1 when the user closed the launcher, kLauncherCannotOpen when its
// window cannot be made.
constexpr int kLauncherCannotOpen = -2;

class ILauncherDialogs
{
public:
    virtual ~ILauncherDialogs() = default;
    virtual int Run() = 0;
};

void SetLauncherDialogs(ILauncherDialogs* dialogs);

// 0 after a successful Start, -1 when the launcher was closed (or has no dialogs),
// kLauncherCannotOpen when it could not be shown.
int RunLauncher();
