/*
 * Turns frames of palette indices into 32-bit pixels through a table that Refresh rebuilds only
 * when the palette generation differs, so Refresh must run before ConvertFrame.
 */
#include "pc/rgb.h"

#include "pc/pc.h"

namespace pc {

void RgbTable::Refresh(const std::uint8_t* palette, std::uint32_t palette_generation) {
  if (palette_generation == generation) return;
  generation = palette_generation;
  for (int i = 0; i < 256; ++i) {
    const auto widen = [](std::uint8_t c) -> std::uint32_t {
      c &= 0x3F;
      // Repeating the top two bits at the bottom stretches 0..63 over the full 0..255: 63 gives
      // 252 | 3 = 255.
      return static_cast<std::uint32_t>((c << 2) | (c >> 4));
    };
    entries[i] = 0xFF000000u | widen(palette[3 * i]) << 16 | widen(palette[3 * i + 1]) << 8 |
                 widen(palette[3 * i + 2]);
  }
}

void ConvertFrame(const std::uint8_t* indices, const RgbTable& table, std::uint32_t* out) {
  const std::uint32_t* entries = table.entries;
  for (int i = 0; i < kScreenBytes; ++i) out[i] = entries[indices[i]];
}

}  // namespace pc
