// 16-bit integer arithmetic of the machine the program was written for.
//
// There `int` is 16 bits and `long` 32 bits: sums, differences and products
// are reduced modulo 2^16 (or 2^32) in two's complement, division and
// remainder truncate toward zero, and a right shift of a signed value is
// arithmetic. Each helper below says which of these rules applies where it
// is used. None of them has undefined behaviour for any argument: the
// arithmetic is done in a wider or unsigned type and narrowed, which C++20
// defines as modular.
#pragma once

#include <cstdint>

namespace pc {

using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;

// Low 16 bits of v, read as two's complement.
constexpr int16 wrap16(std::int64_t v) noexcept {
  return static_cast<int16>(static_cast<uint16>(static_cast<std::uint64_t>(v)));
}

// Low 32 bits of v, read as two's complement.
constexpr int32 wrap32(std::int64_t v) noexcept {
  return static_cast<int32>(static_cast<uint32>(static_cast<std::uint64_t>(v)));
}

constexpr int16 add16(int16 a, int16 b) noexcept { return wrap16(std::int32_t{a} + b); }
constexpr int16 sub16(int16 a, int16 b) noexcept { return wrap16(std::int32_t{a} - b); }
constexpr int16 mul16(int16 a, int16 b) noexcept { return wrap16(std::int32_t{a} * b); }

// 16-bit signed division, truncating toward zero. The one quotient that does
// not fit, -32768 / -1, is reduced to 16 bits (-32768). Division by zero has
// no value; callers that can meet it test the divisor first, and this
// returns 0 rather than trap.
constexpr int16 div16(int16 a, int16 b) noexcept {
  return b == 0 ? int16{0} : wrap16(std::int32_t{a} / b);
}

// 16-bit signed remainder, with the sign of the dividend (a = (a/b)*b + a%b).
constexpr int16 rem16(int16 a, int16 b) noexcept {
  return b == 0 ? int16{0} : wrap16(std::int32_t{a} % b);
}

// Arithmetic right shift: rounds toward minus infinity (-1 >> 16 is -1).
constexpr int32 sar32(int32 v, int s) noexcept { return v >> s; }

constexpr int32 add32(int32 a, int32 b) noexcept { return wrap32(std::int64_t{a} + b); }
constexpr int32 sub32(int32 a, int32 b) noexcept { return wrap32(std::int64_t{a} - b); }
// 32-bit product keeping its low 32 bits.
constexpr int32 mul32(int32 a, int32 b) noexcept { return wrap32(std::int64_t{a} * b); }

}  // namespace pc
