// Frames kept in memory a while and read back seldom (the frames a window
// keeps for its last seconds), packed with one scan rather than a deflate,
// eight bytes at a time: a frame is mostly colour 0 around a wire frame
// and, against the frame before, mostly what did not change (the black,
// the map). Not a file format: what a Packer makes only Unpack reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace formats {

class Packer {
 public:
  // `size` bytes at `bytes` (a multiple of 8) into *packed. With
  // `previous` (the `size` bytes packed before these) what changed since
  // it, which Unpack applies onto it; without, the bytes standing alone.
  void Pack(const std::uint8_t* bytes, const std::uint8_t* previous, std::size_t size,
            std::vector<std::uint8_t>* packed);

 private:
  std::vector<std::uint8_t> tokens_, codes_, others_;
};

// Whether `packed` stands alone (Pack was given no previous bytes).
bool StandsAlone(const std::vector<std::uint8_t>& packed);

// What Pack made of `size` bytes, into `out` (room for `size`; holding the
// previous bytes when `packed` does not stand alone). False when `packed`
// is not that; `out` is then undefined.
bool Unpack(const std::vector<std::uint8_t>& packed, std::uint8_t* out, std::size_t size);

}  // namespace formats
