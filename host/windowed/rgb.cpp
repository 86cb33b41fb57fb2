#include "host/windowed/rgb.h"

#include <bit>
#include <cstring>

#include "formats/palette.h"
#include "pc/pc.h"

namespace host {

void RgbTable::Refresh(const std::uint8_t* palette, std::uint32_t palette_generation) {
  if (palette_generation == generation) return;
  generation = palette_generation;
  for (int i = 0; i < 256; ++i) {
    const auto widen = [](std::uint8_t c) { return std::uint32_t{formats::WidenDac(c)}; };
    entries[i] = 0xFF000000u | widen(palette[3 * i]) << 16 | widen(palette[3 * i + 1]) << 8 |
                 widen(palette[3 * i + 2]);
  }
}

void ConvertFrame(const std::uint8_t* indices, const RgbTable& table, std::uint32_t* out) {
  const std::uint32_t* entries = table.entries;
  // Eight indices per load and eight independent lookups per step: the
  // loop runs at the rate of the table loads and pixel stores.
  static_assert(pc::kScreenBytes % 8 == 0);
  static_assert(std::endian::native == std::endian::little, "index i + n is byte n of the load");
  for (int i = 0; i < pc::kScreenBytes; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, indices + i, sizeof v);
    out[i] = entries[v & 0xFF];
    out[i + 1] = entries[(v >> 8) & 0xFF];
    out[i + 2] = entries[(v >> 16) & 0xFF];
    out[i + 3] = entries[(v >> 24) & 0xFF];
    out[i + 4] = entries[(v >> 32) & 0xFF];
    out[i + 5] = entries[(v >> 40) & 0xFF];
    out[i + 6] = entries[(v >> 48) & 0xFF];
    out[i + 7] = entries[v >> 56];
  }
}

}  // namespace host
