// What a mouse target answers to a button, wheel, drag or drop: 0 and 3 pass the event to
// the parent, 2 takes it without the capture, any other value takes it (with the capture).
#pragma once

using MouseResult = int;

constexpr MouseResult kMouseNotHandled = 0;
constexpr MouseResult kMouseHandled = 1;
constexpr MouseResult kMouseHandledNoCapture = 2;
constexpr MouseResult kMouseNoHandler = 3; // a control without a script handler

inline bool IsMouseHandled(MouseResult result)
{
    return result != kMouseNotHandled && result != kMouseNoHandler;
}
