// Frame dumps: every frame shown as DIR/frame-NNNNN.png (the pass, five
// digits), packed and written by the worker pool in any order; each
// frame's name is fixed by its pass.
#pragma once

#include <memory>
#include <string>

#include "formats/sink.h"

namespace formats {

// Makes the folder (and those above it) if missing. Null with *error when
// it cannot be made.
std::unique_ptr<FrameSink> OpenFrameDump(const std::string& folder, std::string* error);

}  // namespace formats
