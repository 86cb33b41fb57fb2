// The console key wait on a POSIX terminal. The terminal is in raw mode
// (no line buffering, no echo) only while one read is pending, and is put
// back before that read returns, at exit, and when a signal cuts the wait
// short. On a terminal the wait says on standard error what it waits for.
// Ctrl+C keeps its meaning: the terminal still turns it into
// SIGINT, which ends the wait like SIGTERM and SIGHUP.
#include "host/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "host/host.h"

namespace host {
namespace {

struct TerminalState {
  termios saved{};
  bool raw = false;
  bool atexit_registered = false;
};

TerminalState& T() {
  static TerminalState state;
  return state;
}

void RestoreAtExit() { RestoreTerminal(); }

void EnterRawMode() {
  TerminalState& t = T();
  if (tcgetattr(STDIN_FILENO, &t.saved) != 0) return;
  if (!t.atexit_registered) {
    std::atexit(RestoreAtExit);
    t.atexit_registered = true;
  }
  termios raw = t.saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHONL | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0) t.raw = true;
}

// Waits until standard input is readable or one of the run-ending signals
// arrives. The signals stay blocked except inside ppoll, so one that comes
// just before the wait still ends it. Returns false for a signal.
bool WaitReadable() {
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : kRunSignals) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &old);
  bool readable = false;
  while (PendingSignal() == 0) {
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int n = ppoll(&fd, 1, nullptr, &old);
    if (n > 0) {
      readable = true;
      break;
    }
    if (n < 0 && errno != EINTR) {
      readable = true;  // let read() report it
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return readable;
}

}  // namespace

int ReadTerminalKey() {
  if (isatty(STDIN_FILENO)) {
    // Standard output keeps exactly the program's own texts.
    std::cerr << "press any key to fly; Escape ends the flight" << std::endl;
    EnterRawMode();
  }
  int result = -1;
  for (;;) {
    if (!WaitReadable()) {
      result = -2;
      break;
    }
    unsigned char byte = 0;
    const ssize_t n = read(STDIN_FILENO, &byte, 1);
    if (n == 1) {
      result = byte;
      break;
    }
    if (n == 0 || errno != EINTR) break;  // end of input or an error: counts as a key
  }
  RestoreTerminal();
  return result;
}

void RestoreTerminal() {
  TerminalState& t = T();
  if (!t.raw) return;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &t.saved);
  t.raw = false;
}

}  // namespace host
