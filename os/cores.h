// The cores this process may run on: those its affinity mask allows
// (taskset, a container's CPU set), not every core the machine has.
#pragma once

namespace os {

// At least 1.
unsigned UsableCores();

}  // namespace os
