// A frame as a video encoder takes it: yuv420p, each of the 320 x 200
// pixels an N x N block (N even, so that each chroma sample is one
// pixel's), each 6-bit DAC component widened as in the PNG frames and
// then BT.709 at the limited (TV) range. The native writer (video.cpp)
// and the page's (video_relay.cpp) fill their pictures with it, so the two
// encode the same samples.
#pragma once

#include <cstdint>

namespace formats {

// Fills the three planes (Y, Cb, Cr; `strides` bytes from one row to the
// next) of a (320 N) x (200 N) picture from 64000 palette indices and the
// palette (256 x RGB at 0..63).
void FillYuv420(const std::uint8_t* pixels, const std::uint8_t* palette, int scale,
                std::uint8_t* const* planes, const int* strides);

}  // namespace formats
