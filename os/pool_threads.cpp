// The pool's workers natively: one core left to the flight, where there
// are more than two.
#include <algorithm>

#include "os/cores.h"
#include "os/pool.h"
#include "os/thread_signals.h"

namespace os {

WorkerPool::WorkerPool(unsigned most, std::size_t queue_per_worker, unsigned least) {
  // The cores the run may use (taskset narrows them), not the machine's:
  // more workers than cores only take turns. On two, both work: a flight
  // that its outputs cannot keep up with waits for them, and its core
  // would idle.
  const unsigned cores = UsableCores();
  most = std::max(1u, most);
  const unsigned workers = std::max(std::clamp(cores - 1, std::min({2u, cores, most}), most),
                                    std::min(least, most));
  capacity_ = std::max<std::size_t>(1, queue_per_worker * workers);
  // The run's signals go to the main thread, whose handler ends the run;
  // the workers never take them.
  StartWithoutRunSignals([&] {
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { Work(); });
  });
}

}  // namespace os
