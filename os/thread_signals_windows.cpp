#include "os/thread_signals.h"

namespace os {

void StartWithoutRunSignals(const std::function<void()>& start) { start(); }

}  // namespace os
