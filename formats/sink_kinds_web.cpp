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

// Each clip kind's row with this build's writer, then the dump folder.
constexpr SinkKind kKinds[] = {
#define PS_CLIP_KIND(name_, label_, extension_, mime_, option_, picture_, scales_, default_, \
                     rate_, about_, native_, page_, page_encoder_)                           \
  {.option = (option_),                                                                      \
   .extension = (extension_),                                                                \
   .open = (page_),                                                                          \
   .scales = ScaleBits(scales_),                                                             \
   .default_scale = (default_),                                                              \
   .video = (rate_),                                                                         \
   .name = (name_),                                                                          \
   .label = (label_),                                                                        \
   .mime = (mime_),                                                                          \
   .picture = PictureKind::k##picture_},
#include "formats/clip_kinds.inc"
#undef PS_CLIP_KIND
    {.option = "--dump",
     .extension = "",
     .open = OpenFrameDump,
     .scales = 0,
     .default_scale = 0,
     .video = false,
     .name = "",
     .label = "",
     .mime = "",
     .picture = PictureKind::kNone},
};
static_assert(kKinds[kClipKindCount].open == OpenFrameDump);

}  // namespace

std::span<const SinkKind> SinkKinds() { return kKinds; }

}  // namespace formats
