// The native build's frame outputs: the clips (GIF; WebP through the
// libwebp opened when the first is written; MP4 and WebM through FFmpeg's
// libraries, the same way), then the dump folder.
#include "formats/dump.h"
#include "formats/gif.h"
#include "formats/sink.h"
#include "formats/video.h"
#include "formats/webp.h"

#define PS_BUILD_WRITER(native_, page_) (native_)
#include "formats/sink_kinds_table.inc"
#undef PS_BUILD_WRITER
