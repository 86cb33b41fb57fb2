#include "formats/video_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "formats/palette.h"

namespace formats {
namespace {

constexpr int kFrameW = 320;
constexpr int kFrameH = 200;

struct Yuv {
  std::uint8_t y, u, v;
};

std::uint8_t Clamped(double value, double lo, double hi) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, lo, hi)));
}

std::array<Yuv, 256> YuvColours(const std::uint8_t* palette) {
  constexpr double kr = 0.2126, kb = 0.0722, kg = 1.0 - kr - kb;
  std::array<Yuv, 256> out{};
  for (std::size_t i = 0; i < 256; ++i) {
    const double r = WidenDac(palette[3 * i]);
    const double g = WidenDac(palette[3 * i + 1]);
    const double b = WidenDac(palette[3 * i + 2]);
    const double luma = kr * r + kg * g + kb * b;  // 0..255
    out[i].y = Clamped(16.0 + luma * 219.0 / 255.0, 16, 235);
    out[i].u = Clamped(128.0 + (b - luma) / (2.0 * (1.0 - kb)) * 224.0 / 255.0, 16, 240);
    out[i].v = Clamped(128.0 + (r - luma) / (2.0 * (1.0 - kr)) * 224.0 / 255.0, 16, 240);
  }
  return out;
}

}  // namespace

void FillYuv420(const std::uint8_t* pixels, const std::uint8_t* palette, int scale,
                std::uint8_t* const* planes, const int* strides) {
  const std::array<Yuv, 256> colours = YuvColours(palette);
  const int half = scale / 2;
  for (int y = 0; y < kFrameH; ++y) {
    const std::uint8_t* row = pixels + static_cast<std::ptrdiff_t>(y * kFrameW);
    std::uint8_t* luma = planes[0] + static_cast<std::ptrdiff_t>(y * scale) * strides[0];
    std::uint8_t* cb = planes[1] + static_cast<std::ptrdiff_t>(y * half) * strides[1];
    std::uint8_t* cr = planes[2] + static_cast<std::ptrdiff_t>(y * half) * strides[2];
    for (int x = 0; x < kFrameW; ++x) {
      const Yuv c = colours[row[x]];
      std::memset(luma + x * scale, c.y, static_cast<std::size_t>(scale));
      std::memset(cb + x * half, c.u, static_cast<std::size_t>(half));
      std::memset(cr + x * half, c.v, static_cast<std::size_t>(half));
    }
    for (int k = 1; k < scale; ++k) {
      std::memcpy(luma + static_cast<std::ptrdiff_t>(k) * strides[0], luma,
                  static_cast<std::size_t>(kFrameW * scale));
    }
    for (int k = 1; k < half; ++k) {
      std::memcpy(cb + static_cast<std::ptrdiff_t>(k) * strides[1], cb,
                  static_cast<std::size_t>(kFrameW * half));
      std::memcpy(cr + static_cast<std::ptrdiff_t>(k) * strides[2], cr,
                  static_cast<std::size_t>(kFrameW * half));
    }
  }
}

}  // namespace formats
