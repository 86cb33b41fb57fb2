// A private virtual X server for one test, the viewer run as a child
// process under it, and the X tools (xdotool, xwininfo, import) that play
// the user.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace support {

// The X tools the window tests need that are not installed ("Xvfb,
// xdotool"), or "" when all are.
std::string MissingXTools();

// A window test that cannot run skips and says why; where CI is set in the
// environment it fails instead, so that a CI run never passes by skipping.
#define PS_CANNOT_RUN(why)                         \
  do {                                             \
    if (std::getenv("CI") != nullptr) {            \
      FAIL() << (why) << " (CI is set: required)"; \
    } else {                                       \
      GTEST_SKIP() << (why);                       \
    }                                              \
  } while (0)

// A display name no X server answers on: no socket and no lock file.
std::string UnusedDisplay();

// Xvfb on a free display number (-displayfd), 1280 x 1024 x 24, ended with
// the object. Sets DISPLAY for this process and its children.
class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;
  bool ok() const { return display_ >= 0; }
  int display() const { return display_; }

  // A window manager (evilwm), for what only one provides: fullscreen is a
  // request to it (_NET_WM_STATE). Returns "" once it manages the screen,
  // else why not: "evilwm is not installed" or "evilwm did not start".
  std::string StartWindowManager();

 private:
  pid_t pid_ = -1;
  pid_t wm_pid_ = -1;
  int display_ = -1;
};

// Runs a shell command; returns its standard output (trailing newline
// removed) and sets *status to its exit status.
std::string Shell(const std::string& command, int* status = nullptr);

// The viewer with a pipe on standard input, its output in files of `dir`,
// and `dir` (or `cwd`, when given) as its working folder, where a crash
// leaves its core file; started through support::Spawn, with
// the environment the test process has at the time.
class Viewer {
 public:
  Viewer(const std::filesystem::path& dir, const std::vector<std::string>& args,
         const std::filesystem::path& cwd = {});
  ~Viewer();
  Viewer(const Viewer&) = delete;
  Viewer& operator=(const Viewer&) = delete;

  // Answers the key wait with one byte, or closes standard input (EOF).
  void AnswerKeyWait(char byte = 'x');
  void CloseInput();
  void Signal(int sig);

  // The exit status (128 + signal if killed), waiting at most `seconds`;
  // -1 when it did not end in time (it is then killed).
  int Wait(double seconds = 20);

  std::string out() const;
  std::string err() const;
  pid_t pid() const { return pid_; }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int input_ = -1;
  int status_ = -1;
};

// The viewer's window (titled "plasmascape — seed N"), waiting for it to be
// mapped (at most 20 s); "" when none appeared.
std::string FindWindow();

// The window's title, from xdotool.
std::string WindowTitle(const std::string& id);

// The window's size in pixels, from xwininfo.
struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};
Size WindowSize(const std::string& id);

// Waits (at most `seconds`) until the window has the size.
bool WaitForSize(const std::string& id, Size size, double seconds = 10);

// A screenshot of the window as 8-bit RGB, through ImageMagick's import.
struct Rgb {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;  // row-major, 3 bytes a pixel
  const unsigned char* at(int x, int y) const {
    const std::size_t pixel = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                              static_cast<std::size_t>(x);
    return &pixels[3 * pixel];
  }
};
Rgb Screenshot(const std::string& id, const std::filesystem::path& dir);

// Asks the window to close, as a window manager's close button does.
bool CloseWindow(const std::string& id);

// xdotool with the given arguments; false if it failed.
bool Xdo(const std::string& args);

// Sleeps for `seconds`.
void Pause(double seconds);

// Polls `done` every 20 ms for at most `seconds`.
bool WaitUntil(double seconds, bool (*done)(const std::filesystem::path&),
               const std::filesystem::path& arg);

}  // namespace support
