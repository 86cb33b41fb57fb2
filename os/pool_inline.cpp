// The page's build has no threads: a pool there has no workers, and every
// task runs at once on the caller's thread.
#include "os/pool.h"

namespace os {

WorkerPool::WorkerPool(unsigned /*most*/, std::size_t /*queue_per_worker*/, unsigned /*least*/) {}

}  // namespace os
