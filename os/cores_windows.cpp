// The process's affinity mask (GetProcessAffinityMask, which `start
// /affinity` narrows) within its processor group; the machine's count
// where it cannot be read.
#include <windows.h>

#include <algorithm>
#include <bit>
#include <thread>

#include "os/cores.h"

namespace os {

unsigned UsableCores() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace os
