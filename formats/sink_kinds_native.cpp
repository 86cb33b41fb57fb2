// The native build's frame outputs: the clips (GIF; WebP through the
// libwebp opened when the first is written; MP4 and WebM through FFmpeg's
// libraries, the same way), then the dump folder.
#include "formats/dump.h"
#include "formats/gif.h"
#include "formats/sink.h"
#include "formats/video.h"
#include "formats/webp.h"

namespace formats {
namespace {

constexpr unsigned kPictureScales = 1u << 1 | 1u << 2 | 1u << 3;
constexpr unsigned kVideoScales = 1u << 2 | 1u << 4;

constexpr SinkKind kKinds[] = {
    {"--gif", ".gif", OpenGifClip, kPictureScales, 2, false},
    {"", ".webp", OpenWebpClip, kPictureScales, 2, false},
    {"", ".mp4", OpenMp4Clip, kVideoScales, 4, true},
    {"", ".webm", OpenWebmClip, kVideoScales, 4, true},
    {"--dump", "", OpenFrameDump, 0, 0, false},
};

}  // namespace

std::span<const SinkKind> SinkKinds() { return kKinds; }

}  // namespace formats
