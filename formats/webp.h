// Lossless animated WebP clips of a flight (libwebp's WebPAnimEncoder):
// the same frames, times and loop as the GIF clip (formats/gif.h) at the
// same sizes, in a file about a third of the GIF's for a turning flight.
//
// Clip frame k is the frame shown after pass 2k of the clip, from
// round(2k * 100 / 70) cs (WebP counts milliseconds: ten times that) to
// the next frame's start; the last lasts two passes too. Clip pixel (c, r)
// is frame pixel (c / N, r * 200 / (240 N)) in the palette's colours, each
// 6-bit DAC component c widened to (c << 2) | (c >> 4), exactly: the
// encoding is lossless. A frame the same as the one before is stored, as
// WebPAnimEncoder does, as a longer showing of that one: what shows at
// every moment is the GIF's. The flight given (SetFlight) goes in the file's
// XMP chunk (formats/flight_note.h).
//
// Frames are encoded in order on one worker thread natively (a few queued
// at most, so a fast flight waits rather than grows), on the calling
// thread in the browser; the encoded frames are kept until Finish
// assembles the file and puts it in place through the temporary-then-
// rename writer.
#pragma once

#include <memory>
#include <string>

#include "formats/sink.h"

namespace formats {

// A WebP clip at `path`, opened; null with *error.
std::unique_ptr<FrameSink> OpenWebpClip(const std::string& path, const SinkOptions& clip,
                                        std::string* error);

}  // namespace formats
