// The SDL window's display on Linux: X11 (or Wayland when named). With no
// driver asked for, a display must be named (DISPLAY or WAYLAND_DISPLAY),
// and X11 alone named forces SDL's x11 driver, with no Wayland probe to
// complain on standard error. Under X11 the event wait polls the display
// connection itself (host/window/sdl.cpp says why), and Xlib's handlers for a
// lost connection come from the libX11 SDL has loaded.
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <ctime>

#include "host/window/sdl_display.h"
#include "os/atomic_file.h"

namespace host {
namespace {

// Xlib's answer to a lost display connection (the window killed by the
// window manager, the X server gone) is to print its own line and exit
// the process, files and all. Told instead, the window ends the run as a
// closed one does, with its files written: Xlib then treats the dead
// connection as closed, and its calls return at once.
int QuietIoError(::Display*) { return 0; }

struct LostCall {
  void (*lost)(void*) = nullptr;
  void* context = nullptr;
};
LostCall g_lost;

void DisplayLost(::Display*, void*) {
  if (g_lost.lost != nullptr) g_lost.lost(g_lost.context);
}

// Xlib's handlers for a lost connection (1.7 or later has the exit
// handler; an older one exits as before).
void WatchConnection(::Display* display) {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
  if (x11 == nullptr) return;
  using SetIoError = XIOErrorHandler (*)(XIOErrorHandler);
  using SetIoErrorExit = void (*)(::Display*, XIOErrorExitHandler, void*);
  const auto set_error = reinterpret_cast<SetIoError>(dlsym(x11, "XSetIOErrorHandler"));
  const auto set_exit = reinterpret_cast<SetIoErrorExit>(dlsym(x11, "XSetIOErrorExitHandler"));
  if (set_error != nullptr && set_exit != nullptr) {
    set_error(QuietIoError);
    set_exit(display, DisplayLost, nullptr);
  }
  dlclose(x11);  // SDL's own reference keeps it loaded
}

}  // namespace

bool ChooseVideoDriver(std::string* error) {
  // With no display named, SDL would probe each driver (Wayland's prints
  // its own complaint) and settle on one that shows nothing.
  if (SDL_getenv("DISPLAY") == nullptr && SDL_getenv("WAYLAND_DISPLAY") == nullptr) {
    *error =
        "no display: set DISPLAY (or WAYLAND_DISPLAY) to the display to fly on, "
        "or use --headless";
    return false;
  }
  if (SDL_getenv("WAYLAND_DISPLAY") == nullptr) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  return true;
}

std::string NoDisplay(const char* why) {
  // The display named, or none at all, does not answer.
  const char* display = SDL_getenv("DISPLAY");
  const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
  if (display != nullptr) {
    return std::string("no display at DISPLAY=") + os::ShownPath(display) + " (" + why +
           "); set DISPLAY to a running display, or use --headless";
  }
  if (wayland != nullptr) {
    return std::string("no display at WAYLAND_DISPLAY=") + os::ShownPath(wayland) + " (" + why +
           "); set it to a running display, or use --headless";
  }
  return std::string("no display (") + why +
         "): set DISPLAY (or WAYLAND_DISPLAY) to the display to fly on, or use --headless";
}

std::string UnreachableDisplay() {
  return "cannot reach the display to open a window on; "
         "check DISPLAY or WAYLAND_DISPLAY, or use --headless";
}

int WatchDisplay(SDL_Window* window, void (*lost)(void*), void* context) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return -1;
  g_lost = {lost, context};
  WatchConnection(info.info.x11.display);
  return ConnectionNumber(info.info.x11.display);
}

void WaitReadable(int fd, std::chrono::nanoseconds wait) {
  pollfd readable{fd, POLLIN, 0};
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(wait);
  const timespec timeout{static_cast<time_t>(s.count()), static_cast<long>((wait - s).count())};
  ppoll(&readable, 1, &timeout, nullptr);  // a signal cuts it short (EINTR)
}

void WriteClockLine(int fd) {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const std::string line = std::to_string(std::int64_t{now.tv_sec} * 1000000000 + now.tv_nsec) +
                           "\n";
  if (write(fd, line.data(), line.size()) < 0) return;
}

}  // namespace host
