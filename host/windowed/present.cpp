#include "host/windowed/present.h"

#include <algorithm>
#include <cstring>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace host {
namespace {

// Row b blended into row a with weight w, into out: Blend on every pixel,
// four at a time where the page's SIMD allows (the same arithmetic on
// 16-bit lanes: 255 x 256 fits).
void BlendRow(const std::uint32_t* a, const std::uint32_t* b, int w, std::uint32_t* out,
              std::size_t n) {
  std::size_t x = 0;
#if defined(__wasm_simd128__)
  const v128_t wb = wasm_i16x8_splat(static_cast<std::int16_t>(w));
  const v128_t wa = wasm_i16x8_splat(static_cast<std::int16_t>(256 - w));
  for (; x + 4 <= n; x += 4) {
    const v128_t va = wasm_v128_load(a + x);
    const v128_t vb = wasm_v128_load(b + x);
    const v128_t lo = wasm_u16x8_shr(
        wasm_i16x8_add(wasm_i16x8_mul(wasm_u16x8_extend_low_u8x16(va), wa),
                       wasm_i16x8_mul(wasm_u16x8_extend_low_u8x16(vb), wb)),
        8);
    const v128_t hi = wasm_u16x8_shr(
        wasm_i16x8_add(wasm_i16x8_mul(wasm_u16x8_extend_high_u8x16(va), wa),
                       wasm_i16x8_mul(wasm_u16x8_extend_high_u8x16(vb), wb)),
        8);
    wasm_v128_store(out + x, wasm_u8x16_narrow_i16x8(lo, hi));
  }
#endif
  for (; x < n; ++x) out[x] = Blend(a[x], b[x], w);
}

}  // namespace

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

Look LookFor(int out_w, int out_h) { return LookInBox(FitBox(out_w, out_h)); }

Look LookInBox(const Box& box) { return Look{box, CrispScale(box), Filter::kLinear}; }

std::vector<Tap> Taps(int size, int scale, int out, Filter filter) {
  std::vector<Tap> taps(static_cast<std::size_t>(out));
  const int crisp = size * scale;
  for (int i = 0; i < out; ++i) {
    if (filter == Filter::kNearest) {
      const int c = std::min(static_cast<int>((i + 0.5) * crisp / out), crisp - 1);
      taps[static_cast<std::size_t>(i)] = Tap{c / scale, c / scale, 0};
      continue;
    }
    double u = (i + 0.5) * crisp / out - 0.5;
    u = std::clamp(u, 0.0, static_cast<double>(crisp - 1));
    const int c0 = static_cast<int>(u);
    const int c1 = std::min(c0 + 1, crisp - 1);
    Tap& t = taps[static_cast<std::size_t>(i)];
    t.s0 = c0 / scale;
    t.s1 = c1 / scale;
    // u - c0 is in [0, 1): the weight is rounded as the pixels always were.
    t.w = t.s0 == t.s1
              ? 0
              : static_cast<int>((u - c0) * 256.0 + 0.5);  // NOLINT(bugprone-incorrect-roundings)
    if (t.w == 0) t.s1 = t.s0;
    if (t.w == 256) t.s0 = t.s1, t.w = 0;
  }
  return taps;
}

void BoxScaler::Resize(const Look& look) {
  const int w = std::max(look.box.w, 1);
  const int h = std::max(look.box.h, 1);
  const int crisp = std::max(look.crisp, 1);
  if (w == w_ && h == h_ && crisp == crisp_ && look.finish == finish_) return;
  w_ = w;
  h_ = h;
  crisp_ = crisp;
  finish_ = look.finish;
  columns_ = Taps(320, crisp, w, finish_);
  rows_ = Taps(200, crisp, h, finish_);
  wide_rows_.assign(static_cast<std::size_t>(200) * static_cast<std::size_t>(w), 0);
}

void BoxScaler::Resize(int w, int h) {
  Resize(LookInBox(Box{0, 0, std::max(w, 1), std::max(h, 1)}));
}

void BoxScaler::Scale(const std::uint8_t* indices, const std::uint32_t* table, std::uint8_t* out,
                      int pitch) {
  const std::size_t w = static_cast<std::size_t>(w_);
  const Tap* columns = columns_.data();
  std::uint32_t* wide_rows = wide_rows_.data();
  std::uint32_t line[320];
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) line[x] = table[indices[y * 320 + x]];
    std::uint32_t* wide = wide_rows + static_cast<std::size_t>(y) * w;
    for (std::size_t x = 0; x < w; ++x) {
      const Tap& t = columns[x];
      wide[x] = t.w == 0 ? line[t.s0] : Blend(line[t.s0], line[t.s1], t.w);
    }
  }
  for (int y = 0; y < h_; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * pitch);
    const Tap& t = rows_[static_cast<std::size_t>(y)];
    const std::uint32_t* a = wide_rows + static_cast<std::size_t>(t.s0) * w;
    if (t.w == 0) {
      std::memcpy(row, a, w * 4);
      continue;
    }
    BlendRow(a, wide_rows + static_cast<std::size_t>(t.s1) * w, t.w, row, w);
  }
}

namespace {
constexpr std::size_t kFrameBytes = std::size_t{320} * 200;
}  // namespace

bool FrameChange::Differs(const std::uint8_t* indices, std::uint32_t palette_generation) const {
  return !valid_ || palette_ != palette_generation ||
         std::memcmp(last_.data(), indices, kFrameBytes) != 0;
}

bool FrameChange::Changed(const std::uint8_t* indices, std::uint32_t palette_generation, int w,
                          int h) {
  if (!Differs(indices, palette_generation) && w_ == w && h_ == h) return false;
  last_.assign(indices, indices + kFrameBytes);
  palette_ = palette_generation;
  w_ = w;
  h_ = h;
  valid_ = true;
  return true;
}

}  // namespace host
