// Threads that leave the run's signals to the main thread, whose handler
// ends the run.
#pragma once

#include <functional>

namespace os {

// Calls `start`, and the threads it starts never take the run's signals
// (SIGINT, SIGTERM, SIGHUP). On Windows, where a console's Ctrl+C and
// close come on a thread of their own, `start` is simply called.
void StartWithoutRunSignals(const std::function<void()>& start);

}  // namespace os
