#include <pthread.h>
#include <signal.h>

#include "os/thread_signals.h"

namespace os {

void StartWithoutRunSignals(const std::function<void()>& start) {
  sigset_t run_signals, saved;
  sigemptyset(&run_signals);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&run_signals, sig);
  pthread_sigmask(SIG_BLOCK, &run_signals, &saved);
  start();
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

}  // namespace os
