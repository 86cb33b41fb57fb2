// The window system under the SDL window, each system's own
// (sdl_display_posix.cpp: X11 or Wayland; sdl_display_windows.cpp): the
// video driver SDL is given, what a run is told when there is no display,
// and the display connection that the event wait sleeps on.
#pragma once

#include <SDL.h>

#include <chrono>
#include <string>

namespace host {

// With no driver named in SDL_VIDEODRIVER: picks the one SDL starts;
// false with *error (one line) when there is no display to fly on.
bool ChooseVideoDriver(std::string* error);

// The line for SDL_Init's failure (`why`, SDL's own words), and for a
// display SDL could not reach (it settled on one that shows nothing).
std::string NoDisplay(const char* why);
std::string UnreachableDisplay();

// The descriptor of the window's display connection, or -1 where the
// event wait is SDL's own. Its loss is watched for: `lost(context)` is
// called once it is gone, and the run ends as a closed window does.
int WatchDisplay(SDL_Window* window, void (*lost)(void*), void* context);

// Sleeps until descriptor `fd` (WatchDisplay's) is readable or `wait`
// passes; a signal cuts it short.
void WaitReadable(int fd, std::chrono::nanoseconds wait);

// The monotonic clock in nanoseconds, as one line on descriptor `fd`.
void WriteClockLine(int fd);

}  // namespace host
