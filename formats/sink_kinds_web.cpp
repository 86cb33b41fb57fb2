// The browser build's frame outputs: the GIF clip; the WebP clip, whose
// encoder is the page's second module, fetched the first time one is
// recorded (formats/webp_relay.h); then the dump folder.
#include "formats/dump.h"
#include "formats/gif.h"
#include "formats/sink.h"
#include "formats/webp_relay.h"

namespace formats {
namespace {

constexpr SinkKind kKinds[] = {
    {"--gif", ".gif", OpenGifClip},
    {"", ".webp", OpenRelayedWebpClip},
    {"--dump", "", OpenFrameDump},
};

}  // namespace

std::span<const SinkKind> SinkKinds() { return kKinds; }

}  // namespace formats
