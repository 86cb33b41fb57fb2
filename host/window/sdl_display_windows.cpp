// The SDL window's display on Windows: SDL's own windows driver (under
// wine it draws through wine's X11 driver), which needs no display named;
// the event wait is SDL's own, so no connection is watched.
#include <io.h>
#include <windows.h>

#include <thread>

#include "host/window/sdl_display.h"

namespace host {

bool ChooseVideoDriver(std::string*) { return true; }

std::string NoDisplay(const char* why) {
  return std::string("no display (") + why + "); use --headless";
}

std::string UnreachableDisplay() {
  return "cannot reach the display to open a window on; use --headless";
}

int WatchDisplay(SDL_Window*, void (*)(void*), void*) { return -1; }

void WaitReadable(int, std::chrono::nanoseconds wait) { std::this_thread::sleep_for(wait); }

void WriteClockLine(int fd) {
  LARGE_INTEGER count{}, frequency{};
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  const long long ns = static_cast<long long>(static_cast<double>(count.QuadPart) * 1e9 /
                                              static_cast<double>(frequency.QuadPart));
  const std::string line = std::to_string(ns) + "\n";
  if (_write(fd, line.data(), static_cast<unsigned>(line.size())) < 0) return;
}

}  // namespace host
