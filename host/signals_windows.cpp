// The run's signals on Windows: the console's control events, taken by a
// handler that the system calls on a thread of its own. Ctrl+C and
// Ctrl+Break count as SIGINT; closing the console, logging off and
// shutting down as SIGTERM, and for those the system ends the process as
// soon as the handler returns (or after a few seconds): the handler waits
// there, so the main thread writes the run's files and its exit ends the
// process with the run's status.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "host/host.h"

namespace host {
namespace {

std::atomic<int> g_signal{0};

BOOL WINAPI OnControl(DWORD event) {
  const bool ending = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT ||
                      event == CTRL_SHUTDOWN_EVENT;
  int expected = 0;
  g_signal.compare_exchange_strong(expected, ending ? SIGTERM : SIGINT);
  if (ending) Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void InstallSignalHandlers() {
  // Started with Ctrl+C ignored (a parent's CREATE_NEW_PROCESS_GROUP, or
  // SetConsoleCtrlHandler(nullptr, TRUE) inherited), it stays ignored; the
  // handler still takes Ctrl+Break and the close.
  SetConsoleCtrlHandler(OnControl, TRUE);
}

int PendingSignal() { return g_signal.load(); }

bool ReaderWentAway() { return false; }

}  // namespace host
