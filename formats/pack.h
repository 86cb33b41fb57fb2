// Bytes kept in memory deflated (zlib, the one libpng loads), for what is
// held a while and read back seldom: the frames a window keeps for its
// last seconds. Not a file format: what a Packer makes only Unpack reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace formats {

class Packer {
 public:
  Packer();
  ~Packer();
  Packer(const Packer&) = delete;
  Packer& operator=(const Packer&) = delete;

  // `size` bytes at `bytes`, deflated fast into *packed; stored as they
  // are when zlib cannot be had (libpng missing) or gains nothing.
  void Pack(const std::uint8_t* bytes, std::size_t size, std::vector<std::uint8_t>* packed);

 private:
  struct Stream;  // zlib's, made once and reset for each Pack
  std::unique_ptr<Stream> stream_;
  std::vector<std::uint8_t> out_;
};

// What Pack made of `size` bytes, back into `out` (room for `size`).
// False when `packed` is not that.
bool Unpack(const std::vector<std::uint8_t>& packed, std::uint8_t* out, std::size_t size);

}  // namespace formats
