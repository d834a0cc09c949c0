// When the main loop may draw its next frame: after a frame it waits one frame time (the
// display's rate, about 60 a second when the display does not say), so that something moving
// costs no more frames than the display shows.
#pragma once

#include <cstdint>

class CFrameClock
{
public:
    static constexpr int kDefaultRate = 60;

    // Frames a second of the display; 0 or less, or a rate no display has, means the default.
    explicit CFrameClock(int rate = kDefaultRate);

    // Milliseconds (rounded up) until a frame may be drawn at now (in microseconds); 0 when
    // one may be drawn now.
    int MsUntilNextFrame(uint64_t nowUs) const;
    // A frame was drawn at now: the next one waits a frame time from the last frame's time,
    // or from now when the loop fell behind by more than a frame.
    void FrameDrawn(uint64_t nowUs);
    uint64_t FrameTimeUs() const { return m_frameUs; }

private:
    uint64_t m_frameUs;
    uint64_t m_nextUs = 0;
};
