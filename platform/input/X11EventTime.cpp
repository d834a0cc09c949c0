// Times off X's events.
#include "platform/input/X11EventTime.h"

#include <SDL_syswm.h>

namespace qv
{
std::optional<SX11EventTime> X11EventTimeOf(const SDL_Event& event)
{
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11)
        return std::nullopt;
    const XEvent& x = event.syswm.msg->msg.x11.event;
    // An event another program sent bears the time it chose (xdotool's is none, 0).
    if (x.xany.send_event)
        return std::nullopt;
    switch (x.type)
    {
    case ButtonPress:
    case ButtonRelease:
        // X's buttons 1 to 3 are SDL's left, middle and right; the wheel's are no button of SDL's.
        if (x.xbutton.button >= Button1 && x.xbutton.button <= Button3)
            return SX11EventTime{uint32_t(x.xbutton.time), uint8_t(x.xbutton.button), x.type == ButtonPress};
        return SX11EventTime{uint32_t(x.xbutton.time)};
    case MotionNotify:
        return SX11EventTime{uint32_t(x.xmotion.time)};
    case KeyPress:
    case KeyRelease:
        return SX11EventTime{uint32_t(x.xkey.time)};
    case EnterNotify:
    case LeaveNotify:
        return SX11EventTime{uint32_t(x.xcrossing.time)};
    case PropertyNotify:
        return SX11EventTime{uint32_t(x.xproperty.time)};
    default:
        return std::nullopt;
    }
}
} // namespace qv
