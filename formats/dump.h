// Frame dumps: every frame shown as DIR/frame-NNNNN.png (the pass, with as
// many digits as the run's last pass takes and at least five, so that the
// names sort by pass), packed and written by the worker pool in any order;
// each frame's name is fixed by its pass. The folder is locked (flock) while
// its frames are written: a second run writing it at once is refused.
// After a failure the dump is the frames before the one that failed: none
// after it is left.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "formats/sink.h"

namespace formats {

// Makes the folder `name` (and those above it) if missing, for a run of at most
// `options.passes` passes (0: not known). Null with *error when it cannot be made
// or another run holds it.
std::unique_ptr<FrameSink> OpenFrameDump(const std::string& name, const SinkOptions& options,
                                         std::string* error);

// Whether `name` is a frame's name (of any width from five digits).
bool IsFrameName(const std::string& name);

}  // namespace formats
