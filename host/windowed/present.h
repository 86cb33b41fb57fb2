// How a displaying host shows the 320 x 200 frame, whatever draws it: the
// look, described once (LookFor) and applied by every path that draws, the
// window's GPU renderer and BoxScaler on the CPU (the window without a GPU,
// the page). Today's look: the largest 4:3 box the output holds, centred
// with black bars; the frame scaled nearest-neighbour to the largest whole
// multiple that fits the box (crisp pixels), then smoothed linearly the
// rest of the way into it. A new look is a new field here, and its pass in
// BoxScaler and in the GPU path beside it.
// Not described here: the colours (host/windowed/rgb.h), and what a path does when
// its device lacks a step (the renderer without render targets draws the
// frame into the box nearest-neighbour).
#pragma once

#include <cstdint>
#include <vector>

namespace host {

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
};

// The 4:3 box in an output of out_w x out_h pixels.
Box FitBox(int out_w, int out_h);

// The whole multiple of 320 x 200 for a box: at least 1.
int CrispScale(const Box& box);

// How the crisp picture is filtered into the box.
enum class Filter {
  kNearest,  // each output pixel the crisp pixel under its centre
  kLinear,   // a linear, edge-clamped blend of the two nearest, across and down
};

// The look: what every path that draws the frame applies, in this order.
struct Look {
  Box box;                          // where the picture goes; the rest of the output is black
  int crisp = 1;                    // the frame scaled nearest-neighbour by this whole multiple
  Filter finish = Filter::kLinear;  // the crisp picture filtered into the box
};

// The look in an output of out_w x out_h pixels.
Look LookFor(int out_w, int out_h);

// The look when the output is the box itself (the page's canvas).
Look LookInBox(const Box& box);

// One output pixel's sample of the crisp picture, in source pixels:
// s0 + (s1 - s0) x w / 256 (w = 0: s0 alone).
struct Tap {
  int s0, s1, w;
};

// The taps of `size` source pixels each repeated `scale` times, stretched
// to `out` pixels through `filter`.
std::vector<Tap> Taps(int size, int scale, int out, Filter filter = Filter::kLinear);

// The look computed on the CPU at the box's own size, for a host that has
// no GPU to draw with (the window without one, the page): video memory
// through a table of 32-bit pixels, each source row stretched across by
// the column taps, then each output row a copy of one stretched row or a
// blend of two. Inside a block of the multiple nothing is blended, so most
// rows and columns are plain copies.
// Whether a frame differs from the one last presented: its pixels, its
// palette, the output's size. Comparing the 64000 bytes costs a few
// microseconds; presenting an unchanged frame again costs the whole
// upload and present, for a picture the screen already shows. What the
// screen may have lost (an expose, a resize, a fullscreen switch, a lost
// device) makes the next frame count as new (Invalidate).
class FrameChange {
 public:
  // True, and the frame taken as presented, when it differs.
  bool Changed(const std::uint8_t* indices, std::uint32_t palette_generation, int w, int h);
  // Whether the frame differs from the one presented, whatever the size:
  // asked without taking it.
  bool Differs(const std::uint8_t* indices, std::uint32_t palette_generation) const;
  void Invalidate() { valid_ = false; }

 private:
  std::vector<std::uint8_t> last_;
  std::uint32_t palette_ = 0;
  int w_ = 0, h_ = 0;
  bool valid_ = false;
};

class BoxScaler {
 public:
  // The look to apply (its box's size in output pixels, at least 1 x 1);
  // the taps are made again only when it changes.
  void Resize(const Look& look);
  // The look of a box of w x h output pixels (LookInBox).
  void Resize(int w, int h);
  int width() const { return w_; }
  int height() const { return h_; }

  // Writes the box: height() rows of width() pixels, `pitch` bytes apart,
  // from 320 x 200 `indices` through `table` (256 pixels; each 8-bit
  // channel is blended alone, so any channel order works).
  void Scale(const std::uint8_t* indices, const std::uint32_t* table, std::uint8_t* out, int pitch);

 private:
  int w_ = 0, h_ = 0;
  int crisp_ = 0;
  Filter finish_ = Filter::kLinear;
  std::vector<Tap> columns_, rows_;
  std::vector<std::uint32_t> wide_rows_;  // 200 rows of width() pixels
};

// a + (b - a) x w / 256 on each 8-bit channel, two channels at a time.
// Inlined even where the rest is optimized for size: it runs for every
// blended pixel of every frame.
[[gnu::always_inline]] inline std::uint32_t Blend(std::uint32_t a, std::uint32_t b, int w) {
  const std::uint32_t wb = static_cast<std::uint32_t>(w);
  const std::uint32_t wa = 256 - wb;
  const std::uint32_t rb = (((a & 0x00FF00FFu) * wa + (b & 0x00FF00FFu) * wb) >> 8) & 0x00FF00FFu;
  const std::uint32_t ag = (((a >> 8) & 0x00FF00FFu) * wa + ((b >> 8) & 0x00FF00FFu) * wb) &
                           0xFF00FF00u;
  return rb | ag;
}

}  // namespace host
