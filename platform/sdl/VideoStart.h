// Starting SDL's video for a window the user is meant to see.
#pragma once

#include <string>

namespace qv
{
// Starts SDL's video subsystem (counted: each success needs one StopVideo).
// Without a display SDL falls back to drawing off screen, where a window nobody sees would run
// for ever: that counts as a failure unless the user asked for such a driver by SDL_VIDEODRIVER.
bool StartVideo(std::string* error);
// Gives back what StartVideo took; when nothing holds the video any more, SDL has freed the
// cursors made meanwhile and they are forgotten.
void StopVideo();
} // namespace qv
