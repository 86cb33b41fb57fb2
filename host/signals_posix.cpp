// The run's signals on a POSIX system, caught with sigaction.
#include <csignal>

#include "host/host.h"
#include "host/run_signals.h"

namespace host {
namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnSignal(int sig) {
  if (g_signal == 0) g_signal = sig;
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked console read returns EINTR
  for (int sig : kRunSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

int PendingSignal() { return g_signal; }

bool ReaderWentAway() { return g_signal == SIGPIPE; }

}  // namespace host
