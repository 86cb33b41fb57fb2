// WebP clips in the browser build. libwebp is not in the page's module
// (the page's first visit would be half as big again): it is in a second,
// small module, the page's WebP encoder (web/webp_module.cpp, the same
// WebP writer as the native build's, formats/webp.h), which the page
// fetches the first time a WebP clip is recorded and hands to the module
// as its psWebp hook (null until then).
//
// This writer relays the clip to that encoder: each frame and the flight
// are copied into the encoder's memory as they come, the file it makes
// is copied back at Finish and put at `path` through the temporary-then-
// rename writer. What the file holds is what formats/webp.h says, byte
// for byte the native writer's for the same frames.
#pragma once

#include <memory>
#include <string>

#include "formats/sink.h"

namespace formats {

// A WebP clip at `path`, opened in the page's encoder; null with *error
// (one line) when it cannot be, the encoder not fetched among the reasons.
std::unique_ptr<FrameSink> OpenRelayedWebpClip(const std::string& path, const SinkOptions& clip,
                                               std::string* error);

}  // namespace formats
