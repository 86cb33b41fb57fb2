// The browser build's frame outputs: the GIF clip; the WebP clip, whose
// encoder is the page's second module, fetched the first time one is
// recorded (formats/webp_relay.h); MP4 and WebM, encoded by the browser
// through the page's video script (formats/video_relay.h); then the dump
// folder.
#include "formats/dump.h"
#include "formats/gif.h"
#include "formats/sink.h"
#include "formats/video_relay.h"
#include "formats/webp_relay.h"

namespace formats {
namespace {

constexpr unsigned kPictureScales = 1u << 1 | 1u << 2 | 1u << 3;
constexpr unsigned kVideoScales = 1u << 2 | 1u << 4;

constexpr SinkKind kKinds[] = {
    {"--gif", ".gif", OpenGifClip, kPictureScales, 2, false},
    {"", ".webp", OpenRelayedWebpClip, kPictureScales, 2, false},
    {"", ".mp4", OpenRelayedMp4Clip, kVideoScales, 4, true},
    {"", ".webm", OpenRelayedWebmClip, kVideoScales, 4, true},
    {"--dump", "", OpenFrameDump, 0, 0, false},
};

}  // namespace

std::span<const SinkKind> SinkKinds() { return kKinds; }

}  // namespace formats
