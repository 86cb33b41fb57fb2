#include "host/present.h"

#include <algorithm>

namespace host {

Box FitBox(int out_w, int out_h) {
  Box box;
  if (static_cast<long>(out_w) * 3 > static_cast<long>(out_h) * 4) {
    box.h = out_h;
    box.w = out_h * 4 / 3;
  } else {
    box.w = out_w;
    box.h = out_w * 3 / 4;
  }
  box.x = (out_w - box.w) / 2;
  box.y = (out_h - box.h) / 2;
  return box;
}

int CrispScale(const Box& box) { return std::max(1, std::min(box.w / 320, box.h / 200)); }

std::vector<Tap> Taps(int size, int scale, int out) {
  std::vector<Tap> taps(static_cast<std::size_t>(out));
  const int crisp = size * scale;
  for (int i = 0; i < out; ++i) {
    double u = (i + 0.5) * crisp / out - 0.5;
    u = std::clamp(u, 0.0, static_cast<double>(crisp - 1));
    const int c0 = static_cast<int>(u);
    const int c1 = std::min(c0 + 1, crisp - 1);
    Tap& t = taps[static_cast<std::size_t>(i)];
    t.s0 = c0 / scale;
    t.s1 = c1 / scale;
    t.w = t.s0 == t.s1 ? 0 : static_cast<int>((u - c0) * 256.0 + 0.5);
    if (t.w == 0) t.s1 = t.s0;
    if (t.w == 256) t.s0 = t.s1, t.w = 0;
  }
  return taps;
}

}  // namespace host
