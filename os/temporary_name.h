// The name of a named temporary, the same on every system: the target's
// name, cut to leave room where the folder takes only so long a name, then
// ".tmpPID-START-N": the run's process id and start time (each system
// tells them its own way, atomic_file_*.cpp) and a number of the run's
// own, so that the temporaries a killed run left are known by the runs
// after it.
#pragma once

#include <cstddef>
#include <string>

namespace os {

// `prefix` (the folder, with its separator) and the target's `name`,
// within `name_max` bytes where that leaves room for the suffix.
std::string TemporaryName(const std::string& prefix, const std::string& name, std::size_t name_max,
                          unsigned long long pid, unsigned long long start);

// The process id and start time a temporary's name carries, if it is one
// of ours.
bool TemporaryOfARun(const std::string& name, unsigned long long* pid, unsigned long long* start);

}  // namespace os
