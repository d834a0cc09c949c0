// Where the launcher's dialogs run: one window with its drawing device; dialogs stack in it
// (a nested dialog is drawn over the one that opened it and takes the input).
#pragma once

#include "platform/ui/UiDialog.h"

#include <functional>

class CSocketWatchList;

class ILauncherHost
{
public:
    // Adds sockets to a wait of the loop.
    using SocketWatch = std::function<void(CSocketWatchList&)>;

    virtual ~ILauncherHost() = default;
    // Runs the dialog modally over the others; idle is called on every pass of the loop, and
    // the loop's wait ends as soon as one of the sockets watch adds can move bytes.
    // Returns the dialog's result, or cancelResult when the window is closed.
    virtual int RunModal(qv::ui::CUiDialog& dialog, int cancelResult, const std::function<void()>& idle = {},
                         const SocketWatch& watch = {}) = 0;
    // One pass of the loop with the dialog drawn on top and taking the input, for work that
    // runs outside a modal run (the download). False when the window is being closed.
    virtual bool Pump(qv::ui::CUiDialog& top) = 0;
    // Draws the dialogs now (after a long step that runs without the loop).
    virtual void Redraw() = 0;
};
