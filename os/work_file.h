// The work file a video clip's container is made in (formats/video.cpp): a
// temporary of its own, read and written at any place, that no one else
// sees and that goes with the run however it ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace os {

// A new, empty work file for the clip written to `target`, on a disk
// rather than in memory: unnamed in the target's folder where the system
// has unnamed files and the folder takes them (the clip's file goes there
// anyway), else in the system's folder for temporary files. Null with
// *reason (the system's words) when none can be made.
std::FILE* OpenWorkFile(const std::string& target, std::string* reason);

// `file` put at byte `at` (past 2 GB too); false with errno set.
bool SeekWorkFile(std::FILE* file, std::int64_t at);

}  // namespace os
