// Writes the same pictures through formats/png.h wherever it is built:
// natively and, under node, as WebAssembly (the browser's libpng and zlib).
// png_match.mjs compares the two byte for byte.
//   png_probe DIR   writes DIR/frame.png and DIR/map.png, prints what fails
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/png.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "plasmascape: name the folder to write into: png_probe DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  // Smooth bands, flat runs and noise, so that every filter and the
  // matcher have work to do.
  std::vector<std::uint8_t> frame(320 * 200);
  std::uint32_t seed = 12345;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      seed = seed * 1103515245u + 12345u;
      std::uint8_t v = static_cast<std::uint8_t>(x + y);
      if (y >= 120) v = static_cast<std::uint8_t>(seed >> 24);
      if (y >= 60 && y < 80) v = 7;
      frame[static_cast<std::size_t>(y * 320 + x)] = v;
    }
  }
  std::vector<std::uint8_t> palette(768);
  for (int i = 0; i < 768; ++i)
    palette[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 7) & 63);
  std::vector<std::uint8_t> map(129 * 65);
  for (int i = 0; i < 129 * 65; ++i)
    map[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i % 129) * (i / 129));

  int failures = 0;
  std::string error;
  if (!formats::WriteFramePng(dir + "/frame.png", frame.data(), palette.data(), &error)) {
    std::printf("frame: %s\n", error.c_str());
    ++failures;
  }
  if (!formats::WriteGrayPng(dir + "/map.png", map.data(), 129, 65, &error)) {
    std::printf("map: %s\n", error.c_str());
    ++failures;
  }
  // libpng rejects the header and unwinds out of the writer: the error
  // comes back and no file is left.
  if (formats::WriteGrayPng(dir + "/empty.png", map.data(), 0, 0, &error)) {
    std::printf("empty: written\n");
    ++failures;
  } else {
    std::printf("empty: %s\n", error.c_str());
  }
  return failures == 0 ? 0 : 1;
}
