#include "formats/thread_signals.h"

namespace formats {

void StartWithoutRunSignals(const std::function<void()>& start) { start(); }

}  // namespace formats
