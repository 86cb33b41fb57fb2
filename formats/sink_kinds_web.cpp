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

#define PS_BUILD_WRITER(native_, page_) (page_)
#include "formats/sink_kinds_table.inc"
#undef PS_BUILD_WRITER
