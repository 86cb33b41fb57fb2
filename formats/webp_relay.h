// WebP clips in the browser build. libwebp is not in the page's module
// (the page's first visit would be half as big again): it is in a second,
// small module, the page's WebP encoder (web/webp_module.cpp, the same
// WebP writer as the native build's, formats/webp.h), which the page
// fetches the first time a WebP clip is recorded and hands to the module
// as its psWebp hook (null until then).
//
// This writer relays the clip to that encoder: each frame is copied as it
// comes and encoded in a task of its own while the flight waits for its
// next retrace (a few frames queued at most), the flight copied at
// SetFlight, and the file the encoder makes copied back at Finish and put
// at `path` through the temporary-then-rename writer. What the file holds
// is what formats/webp.h says: the native writer's frames, exactly.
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
