// The GIF clips' LZW compressor against giflib's own on any image: the
// first byte gives the colour table's bits (1..8), the second the width
// (1..256) and the third where the rows are cut as they are handed over;
// the rest are the pixels, as many whole rows as there are. The two must
// write the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/gif_lzw.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int bits = data[0] % 8 + 1;
  const int width = data[1] + 1;
  const std::size_t piece = data[2] + std::size_t{1};
  const int height =
      static_cast<int>(std::min<std::size_t>((size - 3) / static_cast<std::size_t>(width), 4096));
  if (height == 0) return 0;
  const std::uint8_t* pixels = data + 3;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

  std::vector<std::uint8_t> theirs;
  std::string error;
  Check(formats::GiflibLzw(pixels, width, height, bits, &theirs, &error));

  static formats::GifLzw lzw;  // kept from input to input, as a clip's encoder keeps one
  lzw.Begin(bits);
  for (std::size_t at = 0; at < count; at += piece)
    lzw.Add(pixels + at, std::min(piece, count - at));
  std::vector<std::uint8_t> ours;
  lzw.Finish(&ours);
  Check(ours == theirs);
  return 0;
}
