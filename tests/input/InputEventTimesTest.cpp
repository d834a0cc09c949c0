// Input events' own times: a button's from the X server's event SDL hands on ahead of its own,
// on the program's clock; SDL's stamp where there is none.
#include "platform/input/InputEventTimes.h"

#include <gtest/gtest.h>
// After the test framework, whose names X's macros (None...) would take.
#include <SDL_syswm.h>

#include <deque>
#include <vector>

using namespace qv;

namespace
{
constexpr uint64_t kNow = 500'000;  // the program's clock as the events are looked at
constexpr uint32_t kTicks = 10'000; // SDL's, read with it

// The events of a queue, each as SDL stamps it (stamp: SDL's ticks when it took the event in).
struct CQueue
{
    std::deque<SDL_SysWMmsg> messages; // the window-system events the SDL events point at
    std::vector<SDL_Event> events;

    void X(int type, uint32_t server, uint32_t stamp, unsigned button = 1, bool sent = false)
    {
        SDL_SysWMmsg& m = messages.emplace_back();
        m.subsystem = SDL_SYSWM_X11;
        m.msg.x11.event.type = type;
        m.msg.x11.event.xany.send_event = sent;
        if (type == ButtonPress || type == ButtonRelease)
        {
            m.msg.x11.event.xbutton.time = server;
            m.msg.x11.event.xbutton.button = button;
        }
        else
            m.msg.x11.event.xmotion.time = server;
        SDL_Event& e = events.emplace_back();
        e.type = SDL_SYSWMEVENT;
        e.syswm.timestamp = stamp;
        e.syswm.msg = &m;
    }
    void Sdl(bool down, uint32_t stamp, uint8_t button = SDL_BUTTON_LEFT)
    {
        SDL_Event& e = events.emplace_back();
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.timestamp = stamp;
        e.button.button = button;
    }
    // A click X stamped at server, its release 12 ms later, that SDL took in as they came from
    // stamp on.
    void Click(uint32_t server, uint32_t stamp)
    {
        X(ButtonPress, server, stamp);
        Sdl(true, stamp);
        X(ButtonRelease, server + 12, stamp + 12);
        Sdl(false, stamp + 12);
    }
    // The times of SDL's button events.
    std::vector<uint64_t> ButtonTimes()
    {
        CInputEventTimes times;
        std::vector<uint64_t> out;
        for (const SDL_Event& e : events)
        {
            const uint64_t time = times.TimeOf(e, kNow, kTicks);
            if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP)
                out.push_back(time);
        }
        return out;
    }
};
} // namespace

// Two clicks 80 ms apart, the second taken in after a frame of 700 ms: 80 ms apart still. A
// button whose X event SDL did not pass on as a click of its own does not lend its time, nor
// does a click another program sent (xdotool's bear the time 0), and the server's clock
// wrapping past 32 bits goes on counting.
TEST(InputEventTimes, AButtonsTimeIsWhenTheServerSawIt)
{
    const uint64_t taken = kNow - kTicks; // the program's clock at SDL's tick 0
    struct
    {
        const char* what;
        void (*queue)(CQueue&);
        std::vector<uint64_t> times;
    } cases[] = {
        {"two clicks either side of a slow frame",
         [](CQueue& q)
         {
             q.X(MotionNotify, 990, 9'000);
             q.Click(1'000, 9'010);
             q.X(MotionNotify, 1'050, 9'700);
             q.Click(1'080, 9'710);
         },
         // The motion at 990, taken in at 9,000, sets the offset; the later taking does not move it.
         {taken + 9'000 + 10, taken + 9'000 + 22, taken + 9'000 + 90, taken + 9'000 + 102}},
        {"no window-system events: SDL's stamps",
         [](CQueue& q)
         {
             q.Sdl(true, 9'000);
             q.Sdl(false, 9'700);
         },
         {taken + 9'000, taken + 9'700}},
        {"a press SDL took as no click",
         [](CQueue& q)
         {
             q.X(ButtonPress, 1'000, 9'000);
             q.X(MotionNotify, 1'010, 9'000);
             q.Sdl(true, 9'500);
         },
         {taken + 9'500}},
        {"a click another program sent, of its own time",
         [](CQueue& q)
         {
             q.Click(1'000, 9'000);
             q.X(ButtonPress, 0, 9'600, 1, true);
             q.Sdl(true, 9'600);
         },
         {taken + 9'000, taken + 9'012, taken + 9'600}},
        {"the wheel is no button",
         [](CQueue& q)
         {
             q.X(ButtonPress, 1'000, 9'000, 4);
             q.Sdl(true, 9'500);
         },
         {taken + 9'500}},
        {"the server's clock wraps",
         [](CQueue& q)
         {
             q.Click(0xFFFF'FFF0u, 9'000);
             q.Click(0x10u, 9'600);
         },
         {taken + 9'000, taken + 9'012, taken + 9'032, taken + 9'044}},
    };
    for (const auto& c : cases)
    {
        CQueue q;
        c.queue(q);
        EXPECT_EQ(q.ButtonTimes(), c.times) << c.what;
    }
}
