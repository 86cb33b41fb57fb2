// The choice of backend, the run's signals and the key script's delivery:
// what every backend uses the same way.
#include "host/host.h"

#include <csignal>
#include <cstdint>

#include "host/backends.h"
#if !defined(__EMSCRIPTEN__)
#include "host/sdl_loader.h"
#endif

namespace host {
namespace {

volatile std::sig_atomic_t g_signal = 0;

extern "C" void OnSignal(int sig) {
  if (g_signal == 0) g_signal = sig;
}

}  // namespace

std::unique_ptr<pc::Backend> MakeBackend(const Config& config, std::string* error) {
  switch (config.display) {
    case Display::kHeadless:
      return MakeHeadlessBackend(config, error);
    case Display::kWindow:
#if defined(__EMSCRIPTEN__)
      *error = "this build has no window; it runs in a page";
      return nullptr;
#else
      if (!LoadWindowLibrary(error)) return nullptr;
      return MakeSdlBackend(config, error);
#endif
    case Display::kWeb:
#if defined(__EMSCRIPTEN__)
      return MakeWebBackend(config, error);
#else
      *error = "this build has no browser backend";
      return nullptr;
#endif
  }
  return nullptr;
}

std::unique_ptr<pc::Backend> StartHeadlessMachine() {
  Config config;
  config.display = Display::kHeadless;
  config.frames = UINT32_MAX;
  std::string error;
  std::unique_ptr<pc::Backend> backend = MakeHeadlessBackend(config, &error);
  pc::Setup setup;
  setup.backend = backend.get();
  pc::StartMachine(setup);
  return backend;
}

void InstallSignalHandlers() {
  g_signal = 0;
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked console read returns EINTR
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old{};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &sa, nullptr);
  }
}

int PendingSignal() { return g_signal; }

void ScriptFeed::Deliver() {
  const std::uint32_t pass = pc::Retraces();
  while (next_ < events_.size() && events_[next_].pass < pass) ++next_;
  while (next_ < events_.size() && events_[next_].pass == pass) pc::QueueScanCode(events_[next_++].byte);
  pc::DeliverScanCodes();
}

}  // namespace host
