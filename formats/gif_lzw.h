// A GIF image's LZW data, byte for byte as giflib's own compressor
// (EGifPutLine) writes it, in less than half its time: no hashing, one
// lookup a pixel in a table whose column comes from the pixels alone (the
// string's own last pixel again, or which other), so that each lookup
// waits only for the one before it; a run of one pixel after a string's
// first is gone over sixteen pixels a lookup, where the table has the
// string that long; and only the entries made since the last clear are
// emptied at the next.
//
// giflib's stream, which the clip files keep: a clear code first; the
// code width grows after a code is written once the next free code does
// not fit in it; when the next free code would be 4095, the code just
// written is followed by a clear and the table starts again; the last
// string's code, then the end code; the bits packed from the lowest up,
// in sub-blocks of 255 bytes and a last shorter one, then an empty one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace formats {

class GifLzw {
 public:
  GifLzw();
  ~GifLzw();
  GifLzw(const GifLzw&) = delete;
  GifLzw& operator=(const GifLzw&) = delete;

  // Starts an image whose colour table has 2^bits entries (1..8); the
  // pixels' bits above those are dropped, as giflib drops them.
  void Begin(int bits);

  // The image's next pixels, in order; rows may be given whole or in parts.
  void Add(const std::uint8_t* pixels, std::size_t n);

  // Ends the image: appends to *out the code size byte, the sub-blocks and
  // the empty one that ends them.
  void Finish(std::vector<std::uint8_t>* out);

 private:
  void AddPiece(const std::uint8_t* pixels, std::size_t n);
  void Room(std::size_t pixels);
  void Clear();

  static constexpr unsigned kNoCode = 0xFFFF;

  // The table: the code of string `code` and then `pixel`, 0 for none, at
  // (column << 12 | code): column 0 for the string's own last pixel again
  // (most of a scaled clip's pixels: 8 KiB that stay in the nearest
  // cache), pixel + 1 for any other. Which column a pixel takes depends
  // on the pixels alone, not on the string, so that finding it is no
  // part of the wait from one lookup to the next.
  // Zeroed by the system as it is first touched: a clip's frames of few
  // colours never touch most of it.
  struct Free {
    void operator()(std::uint16_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint16_t[], Free> next_;
  std::vector<std::uint32_t> made_;  // the entries set since the last clear: [0, made_count_)
  std::size_t made_count_ = 0;
  // For each code: how many of its string's last pixels are the same, the
  // code where that run of them began (its first), and, in a run longer
  // than a jump, the code a jump shorter.
  std::vector<std::uint16_t> run_, start_, back_;
  std::vector<std::uint8_t> bytes_;  // the packed codes, before the sub-blocks: [0, codes_.used)
  // How the codes are packed so far; a copy of it in locals while pixels
  // go by.
  struct Codes {
    std::size_t used = 0;       // whole bytes in bytes_
    std::uint64_t pending = 0;  // bits not yet whole bytes, lowest first
    unsigned pending_bits = 0;
    unsigned code_bits = 9;
    unsigned limit = 512;  // 1 << code_bits
  };
  // Appends `code` to `codes`' bytes, `free` the next code the table gives.
  static void Put(Codes& codes, std::uint8_t* bytes, unsigned code, unsigned free);
  Codes codes_;
  int bits_ = 8;
  unsigned mask_ = 0xFF;
  unsigned clear_ = 256;
  unsigned free_ = 258;        // the next code the table gives
  unsigned string_ = kNoCode;  // the string so far
  unsigned last_ = 0;          // its last pixel
};

// The same image data made by giflib's own compressor (EGifPutLine, one
// row of `width` at a time), for comparing the two: appends to *out what
// GifLzw::Finish would. False with *error when giflib cannot be opened or
// fails.
bool GiflibLzw(const std::uint8_t* pixels, int width, int height, int bits,
               std::vector<std::uint8_t>* out, std::string* error);

}  // namespace formats
