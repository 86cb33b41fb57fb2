// The DAC's palette registers as the files and screens show them.
#pragma once

#include <cstdint>

namespace formats {

// A 6-bit DAC component (0..63) widened to 8 bits with its top bits
// repeated, so that 63 is full intensity: (c << 2) | (c >> 4). The DAC
// keeps only the low six bits of what it is given.
constexpr std::uint8_t WidenDac(std::uint8_t c) {
  c &= 0x3F;
  return static_cast<std::uint8_t>((c << 2) | (c >> 4));
}

}  // namespace formats
