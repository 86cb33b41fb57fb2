// Bytes kept in memory deflated (zlib, the one libpng loads), for what is
// held a while and read back seldom: the frames a window keeps for its
// last seconds. Not a file format: what Pack makes only Unpack reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace formats {

// `size` bytes at `bytes`, deflated fast into *packed; stored as they are
// when zlib cannot be had (libpng missing) or gains nothing.
void Pack(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>* packed);

// What Pack made of `size` bytes, back into `out` (room for `size`).
// False when `packed` is not that.
bool Unpack(const std::vector<std::uint8_t>& packed, std::uint8_t* out, std::size_t size);

}  // namespace formats
