// A lossless WebP image (the VP8L bitstream a WebP file's "VP8L" chunk
// holds) of a picture in at most 256 colours, made for the clips' frames:
// wire on a plain ground, every frame pixel N clip pixels wide and rows
// repeated. One pass: the colours used become the image's colour table,
// and each pixel is a literal index or a copy of the run to its left, of
// the row above or of an earlier stretch found by a small hash, with one
// set of prefix codes for the image. On a turning flight's frames it is
// about three times as fast as libwebp's fastest lossless settings
// (method 0), whose files are a sixth larger, and within a twentieth of
// the size of its method 2 at six times the speed.
#pragma once

#include <cstdint>
#include <vector>

namespace formats {

// The image of `width` x `height` pixels (1..16384 each), pixel (x, y)
// being colours[indices[y * width + x]] (ARGB, alpha 0xFF), appended to
// *out.
void EncodeIndexedVp8l(const std::uint8_t* indices, int width, int height,
                       const std::uint32_t* colours, std::vector<std::uint8_t>* out);

}  // namespace formats
