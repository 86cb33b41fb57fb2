// Video memory to true colour: the conversion every displaying backend and
// the benchmarks share. A 256-entry table of 32-bit pixels, rebuilt only
// when a palette register has changed.
#pragma once

#include <cstdint>

namespace host {

struct RgbTable {
  // 0xAARRGGBB (SDL_PIXELFORMAT_ARGB8888; on little-endian memory B, G, R, A).
  std::uint32_t entries[256] = {};
  std::uint32_t generation = ~0u;

  // Rebuilds from 256 x RGB 6-bit registers when `palette_generation`
  // differs from the one last seen. Each 6-bit component c becomes
  // (c << 2) | (c >> 4), so 63 is full intensity.
  void Refresh(const std::uint8_t* palette, std::uint32_t palette_generation);
};

// 64000 palette indices to 64000 32-bit pixels through the table.
void ConvertFrame(const std::uint8_t* indices, const RgbTable& table, std::uint32_t* out);

}  // namespace host
