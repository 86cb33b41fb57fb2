/*
 * Gives window tests an X server of their own, runs the binary on it and drives its window with
 * command-line tools. XServer puts its display into the environment of the test process, from
 * which the tools, XOpenDisplay and the binary all take it, so it has to be constructed before
 * they are used. Viewer starts the binary through Spawn, and the window id found by FindWindow is
 * what the size, title, screenshot and closing helpers work on. Waiting is done mostly by polling
 * against a deadline.
 */
#include "support/xserver.h"

#include "support/run.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace support {
namespace {

bool OnPath(const char* tool) {
  const char* path = std::getenv("PATH");
  // Falls back to the usual system folders when PATH is unset.
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (access((std::filesystem::path(dir) / tool).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// waitpid with a deadline; the status, or -1 on time-out.
int WaitPid(pid_t pid, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    int status = 0;
    // WNOHANG returns 0 while the child still runs, which leads to another round 10 ms later.
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
      return -1;
    }
    // A negative result means there is nothing to wait for, such as a child already reaped; it
    // gives -1 just as the time-out does.
    if (r < 0 || std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

std::string MissingXTools() {
  std::string missing;
  // The result is a readable list such as "Xvfb, import", empty when all are found. The window
  // manager is not among them; StartWindowManager reports its absence itself.
  for (const char* tool : {"Xvfb", "xdotool", "xwininfo", "import"}) {
    if (!OnPath(tool)) missing += (missing.empty() ? "" : ", ") + std::string(tool);
  }
  return missing;
}

std::string UnusedDisplay() {
  // The search starts from the pid, so test processes running side by side mostly begin at
  // different numbers: pid 4321 starts at 100 + 321 = 421. Both the socket and the lock file must
  // be absent.
  for (int n = 100 + getpid() % 1000;; ++n) {
    const std::string number = std::to_string(n);
    std::error_code ec;
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + number, ec) &&
        !std::filesystem::exists("/tmp/.X" + number + "-lock", ec)) {
      return ":" + number;
    }
  }
}

XServer::XServer() {
  int fds[2];
  // A plain pipe without close-on-exec: Xvfb must inherit the write end, on which -displayfd makes
  // it report the display number it chose.
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's copy closed, an Xvfb that ends early gives end of file below instead of an
  // endless wait.
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // No number means that Xvfb did not come up; the environment is then left as it was.
  if (number.empty()) return;
  display_ = std::stoi(number);
  setenv("DISPLAY", (":" + number).c_str(), 1);
  // Keeps a client that prefers Wayland from opening its window on the desktop's compositor
  // instead of this server.
  unsetenv("WAYLAND_DISPLAY");
}

// Returns an empty string once the window manager is in charge, otherwise the reason it is not.
std::string XServer::StartWindowManager() {
  if (!OnPath("evilwm")) return "evilwm is not installed";
  wm_pid_ = fork();
  if (wm_pid_ == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    // A bare X server has no font path beyond the built-in "fixed", and
    // evilwm ends at once when its default font is missing.
    execlp("evilwm", "evilwm", "-fn", "fixed", static_cast<char*>(nullptr));
    _exit(127);
  }
  // A window mapped before it manages the screen would go unmanaged; it
  // announces itself on the root window.
  for (int i = 0; i < 250; ++i) {
    if (Shell("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") !=
        std::string::npos) {
      return "";
    }
    int status = 0;
    if (waitpid(wm_pid_, &status, WNOHANG) == wm_pid_) {
      // The process has been reaped, so the destructor must not signal this pid.
      wm_pid_ = -1;
      return "evilwm did not start (it ended with status " +
             std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return "evilwm did not start (no _NET_SUPPORTING_WM_CHECK after 5 s)";
}

// The window manager goes first, being a client of the server. SIGTERM lets Xvfb remove its socket
// and lock file; SIGKILL follows only if it has not ended within 5 s.
XServer::~XServer() {
  if (wm_pid_ > 0) {
    kill(wm_pid_, SIGTERM);
    WaitPid(wm_pid_, 5);
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    if (WaitPid(pid_, 5) < 0) {
      kill(pid_, SIGKILL);
      WaitPid(pid_, 5);
    }
  }
}

// Returns standard output with trailing newlines removed, as the shell's own command substitution
// does. Standard error is not captured unless the command redirects it. The status is -1 when the
// command could not be started or did not exit normally.
std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int s = pclose(p);
  if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Standard output and standard error go to files in `dir`, so out() and err() can be read while
// the program still runs. Standard input is a pipe whose write end stays in input_, so a read by
// the program waits until AnswerKeyWait or CloseInput.
Viewer::Viewer(const std::filesystem::path& dir, const std::vector<std::string>& args,
               const std::filesystem::path& cwd)
    : dir_(dir) {
  int fds[2];
  // Close-on-exec keeps the write end out of the binary; if it held a copy, CloseInput could not
  // produce end of file.
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  const int out = open((dir / "stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                       0644);
  const int err = open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                       0644);
  Launch launch;
  launch.args = args;
  // Without a folder of its own the program works in `dir`, where a core file would then land too.
  launch.cwd = cwd.empty() ? dir : cwd;
  launch.stdin_fd = fds[0];
  launch.core_dumps = true;
  pid_ = Spawn(launch, out, err);
  close(out);
  close(err);
  close(fds[0]);
  input_ = fds[1];
}

Viewer::~Viewer() {
  if (input_ >= 0) close(input_);
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    WaitPid(pid_, 5);
  }
}

void Viewer::AnswerKeyWait(char byte) {
  if (input_ >= 0) (void)!write(input_, &byte, 1);
}

void Viewer::CloseInput() {
  if (input_ >= 0) close(input_);
  // Stops the destructor from closing the same number again, which might by then belong to another
  // file.
  input_ = -1;
}

void Viewer::Signal(int sig) {
  // Once Wait has stored an exit status the pid is reaped and may be reused, so no signal is sent.
  if (pid_ > 0 && status_ < 0) kill(pid_, sig);
}

// An exit status is remembered, and later calls return it at once. A program that outlasts the
// deadline is killed and reaped, and the call returns -1.
int Viewer::Wait(double seconds) {
  if (status_ >= 0 || pid_ <= 0) return status_;
  status_ = WaitPid(pid_, seconds);
  if (status_ < 0) {
    kill(pid_, SIGKILL);
    WaitPid(pid_, 5);
    status_ = -2;
    return -1;
  }
  return status_;
}

std::string Viewer::out() const { return ReadFile(dir_ / "stdout.txt"); }
std::string Viewer::err() const { return ReadFile(dir_ / "stderr.txt"); }

std::string FindWindow() {
  // Polled rather than xdotool's --sync: while SDL makes the window it
  // creates and destroys others (a GL probe, the window it re-creates for
  // its renderer), and a search that meets one as it goes ends on
  // BadWindow with nothing found.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    const std::string ids = Shell("xdotool search --onlyvisible --name '^plasmascape' 2>/dev/null");
    // xdotool prints one id per line; the first is taken when several windows match.
    if (!ids.empty()) return ids.substr(0, ids.find('\n'));
    Pause(0.05);
  }
  return "";
}

std::string WindowTitle(const std::string& id) {
  return Shell("xdotool getwindowname " + id + " 2>/dev/null");
}

Size WindowSize(const std::string& id) {
  std::istringstream info(Shell("xwininfo -id " + id + " 2>/dev/null"));
  Size size;
  std::string line;
  while (std::getline(info, line)) {
    // For "  Width: 640" the text after the colon is " 640", whose leading space stoi skips. The
    // "Border width:" line has a small w and does not match. If the window is gone there is no
    // output and the size keeps its defaults.
    if (line.find("Width:") != std::string::npos)
      size.width = std::stoi(line.substr(line.find(':') + 1));
    if (line.find("Height:") != std::string::npos)
      size.height = std::stoi(line.substr(line.find(':') + 1));
  }
  return size;
}

bool WaitForSize(const std::string& id, Size size, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (WindowSize(id) == size) return true;
    Pause(0.05);
  }
  return false;
}

Rgb Screenshot(const std::string& id, const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / "window.ppm";
  Shell("import -window " + id + " -depth 8 ppm:" + file.string() + " 2>/dev/null");
  Rgb image;
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int maxval = 0;
  in >> magic >> image.width >> image.height >> maxval;
  // Exactly one whitespace byte separates the header from the pixels; skipping more could swallow
  // pixel bytes that look like blanks.
  in.get();
  if (magic != "P6" || maxval != 255) return Rgb{};
  image.pixels.resize(static_cast<std::size_t>(image.width) *
                      static_cast<std::size_t>(image.height) * 3);
  in.read(reinterpret_cast<char*>(image.pixels.data()),
          static_cast<std::streamsize>(image.pixels.size()));
  // Fewer bytes than width * height * 3 set the fail state, so a truncated picture comes back
  // empty.
  if (!in) return Rgb{};
  return image;
}

// Sends the window the message a window manager's close button would, so the program is asked to
// close and no window manager is needed.
bool CloseWindow(const std::string& id) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  // The id is decimal text, as xdotool prints it.
  event.xclient.window = std::stoul(id);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XCloseDisplay(display);  // flushes
  // True says that the event was sent, not that the program has acted on it.
  return sent != 0;
}

bool Xdo(const std::string& args) {
  int status = 0;
  Shell("xdotool " + args + " 2>/dev/null", &status);
  return status == 0;
}

void Pause(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

bool WaitUntil(double seconds, bool (*done)(const std::filesystem::path&),
               const std::filesystem::path& arg) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done(arg)) return true;
    Pause(0.02);
  }
  // One last look after the deadline, so the condition is tested at least once even with zero
  // seconds.
  return done(arg);
}

}  // namespace support
