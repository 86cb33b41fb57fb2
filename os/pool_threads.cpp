// The pool's workers natively: one core left to the flight.
#include <algorithm>

#include "os/pool.h"
#include "os/thread_signals.h"

namespace os {

WorkerPool::WorkerPool(unsigned most, std::size_t queue_per_worker) {
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const unsigned workers = std::clamp(cores - 1, 1u, std::max(1u, most));
  capacity_ = std::max<std::size_t>(1, queue_per_worker * workers);
  // The run's signals go to the main thread, whose handler ends the run;
  // the workers never take them.
  StartWithoutRunSignals([&] {
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
  });
}

}  // namespace os
