// The console key wait on a POSIX terminal. The terminal is in raw mode
// (no line buffering, no echo) only while one read is pending, and is put
// back before that read returns, at exit, and when a signal cuts the wait
// short. On a terminal the wait says on standard error what it waits for.
// Ctrl+C keeps its meaning: the terminal still turns it into SIGINT, which
// ends the wait like the other run-ending signals (Ctrl+\ too). Ctrl+Z
// stops the process with the terminal as it was, and fg gives the wait its
// raw mode back; started in the background, the wait stops until fg
// instead of setting a terminal that is not its own.
#include "host/window/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "host/host.h"
#include "host/run_signals.h"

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

volatile std::sig_atomic_t g_stop_asked = 0;

extern "C" void OnStop(int) { g_stop_asked = 1; }

// Whether this process may set the terminal's modes without being stopped
// for it (SIGTTOU): it is in the terminal's foreground, or the terminal is
// not its controlling one.
bool InForeground() {
  const pid_t foreground = tcgetpgrp(STDIN_FILENO);
  return foreground < 0 || foreground == getpgrp();
}

enum class Wait { kReadable, kSignal, kStop };

// Waits until standard input is readable, one of the run-ending signals
// arrives, or the stop key (SIGTSTP) is pressed. Those signals stay
// blocked except inside ppoll, so one that comes just before the wait
// still ends it.
Wait WaitReadable() {
  sigset_t block, old;
  sigemptyset(&block);
  for (int sig : kRunSignals) sigaddset(&block, sig);
  sigaddset(&block, SIGTSTP);
  sigprocmask(SIG_BLOCK, &block, &old);
  Wait result = Wait::kSignal;
  while (PendingSignal() == 0) {
    if (g_stop_asked != 0) {
      result = Wait::kStop;
      break;
    }
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    const int n = ppoll(&fd, 1, nullptr, &old);
    if (n > 0 || (n < 0 && errno != EINTR)) {
      result = Wait::kReadable;  // an error: let read() report it
      break;
    }
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  return result;
}

}  // namespace

int ReadTerminalKey() {
  const bool terminal = isatty(STDIN_FILENO) != 0;
  if (terminal) {
    // Standard output keeps exactly the program's own texts.
    std::cerr << "press any key to fly; Escape ends the flight" << std::endl;
  }
  // The stop key: the terminal back as it was while stopped, raw again
  // after fg (the shell sets its own modes meanwhile).
  struct sigaction stop {
  }, saved_stop{};
  stop.sa_handler = OnStop;
  sigemptyset(&stop.sa_mask);
  stop.sa_flags = 0;  // no SA_RESTART: the wait returns
  const bool handle_stop = terminal && sigaction(SIGTSTP, nullptr, &saved_stop) == 0 &&
                           saved_stop.sa_handler != SIG_IGN;
  if (handle_stop) sigaction(SIGTSTP, &stop, nullptr);
  g_stop_asked = 0;
  int result = -1;
  for (;;) {
    if (terminal && !T().raw) {
      // In the background (`plasmascape &`) the terminal is not ours to
      // set: the process stops as any reader of the terminal would, until
      // fg; one that cannot be stopped (an orphaned group) waits.
      if (!InForeground()) {
        std::raise(SIGTTIN);
        if (!InForeground()) {
          const timespec tick{0, 100 * 1000 * 1000};
          nanosleep(&tick, nullptr);
          if (PendingSignal() != 0) {
            result = -2;
            break;
          }
          continue;
        }
      }
      EnterRawMode();
    }
    const Wait wait = WaitReadable();
    if (wait == Wait::kSignal) {
      result = -2;
      break;
    }
    if (wait == Wait::kStop) {
      // Stopped with the terminal as it was; on SIGCONT the loop puts raw
      // mode back.
      g_stop_asked = 0;
      RestoreTerminal();
      std::signal(SIGTSTP, SIG_DFL);
      std::raise(SIGTSTP);
      if (handle_stop) sigaction(SIGTSTP, &stop, nullptr);
      continue;
    }
    unsigned char byte = 0;
    const ssize_t n = read(STDIN_FILENO, &byte, 1);
    if (n == 1) {
      result = byte;
      break;
    }
    if (n == 0 || errno != EINTR) break;  // end of input or an error: counts as a key
  }
  if (handle_stop) sigaction(SIGTSTP, &saved_stop, nullptr);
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
