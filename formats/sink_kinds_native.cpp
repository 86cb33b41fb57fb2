// The native build's frame outputs: the clips (GIF, and WebP through the
// libwebp opened when the first is written), then the dump folder.
#include "formats/dump.h"
#include "formats/gif.h"
#include "formats/sink.h"
#include "formats/webp.h"

namespace formats {
namespace {

constexpr SinkKind kKinds[] = {
    {"--gif", ".gif", OpenGifClip},
    {"", ".webp", OpenWebpClip},
    {"--dump", "", OpenFrameDump},
};

}  // namespace

std::span<const SinkKind> SinkKinds() { return kKinds; }

}  // namespace formats
