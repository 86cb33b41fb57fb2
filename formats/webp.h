// Lossless animated WebP clips of a flight: the same frames, times and
// loop as the GIF clip (formats/gif.h) at the same sizes, in a file about
// three eighths of the GIF's for a turning flight.
//
// Clip frame k is the frame shown after pass 2k of the clip, from
// round(2k * 100 / 70) cs (WebP counts milliseconds: ten times that) to
// the next frame's start; the last lasts two passes too. Clip pixel (c, r)
// is frame pixel (c / N, r * 200 / (240 N)) in the palette's colours, each
// 6-bit DAC component c widened to (c << 2) | (c >> 4), exactly: the
// encoding is lossless. The first frame is the whole canvas; each after it
// is the rectangle whose colours changed (its corner at even coordinates,
// as the format wants), drawn over the canvas without blending. A frame
// whose colours are all those of the one before is stored as a longer
// showing of that one: what shows at every moment is the GIF's. The
// flight given (SetFlight) goes in the file's XMP chunk
// (formats/flight_note.h).
//
// Each frame is encoded by libwebp's lossless encoder (WebPEncode, its
// fast settings: method 1, quality 0) on worker threads natively (up to
// sixteen, however few the cores, since each waits on its memory in the
// system; a few frames queued at most, so a fast flight waits rather than
// grows), on the calling thread in the
// browser. Each frame encoded goes to the file as soon as those before it
// have, in the container libwebpmux would assemble around them (the same
// bytes), so a clip's memory does not grow with its length; the header's
// size and flags are mended at the end and the file put in place through
// the temporary-then-rename writer. A clip written straight into a pipe or
// a device, which cannot be gone back over, keeps its bytes until the end.
#pragma once

#include <memory>
#include <string>

#include "formats/sink.h"

namespace formats {

// A WebP clip at `path`, opened; null with *error.
std::unique_ptr<FrameSink> OpenWebpClip(const std::string& path, const SinkOptions& clip,
                                        std::string* error);

}  // namespace formats
