// How a displaying host lays the 320 x 200 frame out, whatever draws it:
// the largest 4:3 box the output holds, centred with black bars; the frame
// scaled nearest-neighbour to the largest whole multiple that fits the box
// (crisp pixels), then smoothed linearly the rest of the way into it.
#pragma once

#include <vector>

namespace host {

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

// The 4:3 box in an output of out_w x out_h pixels.
Box FitBox(int out_w, int out_h);

// The whole multiple of 320 x 200 for a box: at least 1.
int CrispScale(const Box& box);

// One output pixel's linear sample of the crisp picture, in source pixels:
// s0 + (s1 - s0) x w / 256 (w = 0: s0 alone).
struct Tap {
  int s0, s1, w;
};

// The taps of a linear, edge-clamped sample of `size` source pixels each
// repeated `scale` times, stretched to `out` pixels.
std::vector<Tap> Taps(int size, int scale, int out);

}  // namespace host
