// The affinity mask of the process (sched_getaffinity), which taskset and
// a container's CPU set narrow; the machine's count where it cannot be
// read.
#include <sched.h>

#include <algorithm>
#include <thread>

#include "os/cores.h"

namespace os {

unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace os
