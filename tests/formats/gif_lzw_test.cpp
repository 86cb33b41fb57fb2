// The GIF clips' LZW compressor against giflib's own, byte for byte, on
// images made to reach each of the stream's turns: the table filling at
// 4096 codes and starting again, the code width growing, one pixel, one
// colour, every colour, the table widening past 32 colours mid-image, each
// colour table size, pixels beyond it, and long runs of one colour (which
// the compressor jumps over) after images of fewer bits.
#include "formats/gif_lzw.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Image {
  int width;
  int height;
  int bits;
  Bytes pixels;
};

Image Make(int width, int height, int bits, const std::function<int(int, int, int)>& pixel) {
  Image image{width, height, bits, Bytes(static_cast<std::size_t>(width * height))};
  for (int i = 0; i < width * height; ++i) {
    image.pixels[static_cast<std::size_t>(i)] =
        static_cast<std::uint8_t>(pixel(i % width, i / width, i));
  }
  return image;
}

// Where two byte strings part, for the message.
std::string FirstDifference(const Bytes& ours, const Bytes& theirs) {
  std::size_t at = 0;
  while (at < ours.size() && at < theirs.size() && ours[at] == theirs[at]) ++at;
  return "sizes " + std::to_string(ours.size()) + " and " + std::to_string(theirs.size()) +
         ", first difference at byte " + std::to_string(at);
}

TEST(GifLzwTest, WritesGiflibsBytesForEveryKindOfImage) {
  std::mt19937 random(7);
  auto noise = [&](int levels) {
    return [&random, levels](int, int, int) {
      return static_cast<int>(random() % static_cast<unsigned>(levels));
    };
  };
  struct Case {
    const char* name;
    Image image;
  };
  const std::vector<Case> cases = {
      {"one pixel", Make(1, 1, 8, [](int, int, int) { return 200; })},
      {"one pixel, two colours", Make(1, 1, 1, [](int, int, int) { return 1; })},
      {"one colour, a clip's whole frame", Make(960, 720, 8, [](int, int, int) { return 7; })},
      {"every colour in a row", Make(256, 3, 8, [](int x, int, int) { return x; })},
      {"every colour, shuffled rows",
       Make(256, 64, 8, [](int x, int y, int) { return (x * 97 + y * 31) % 256; })},
      // Noise fills the table within a few thousand pixels: many clears.
      {"noise of 256 colours", Make(300, 200, 8, noise(256))},
      {"noise of 2 colours", Make(333, 77, 1, noise(2))},
      {"noise of 4 colours", Make(100, 90, 2, noise(4))},
      {"noise of 8 colours", Make(129, 65, 3, noise(8))},
      {"noise of 16 colours", Make(64, 64, 4, noise(16))},
      {"noise of 32 colours", Make(250, 40, 5, noise(32))},
      {"noise of 64 colours", Make(97, 103, 6, noise(64))},
      {"noise of 128 colours", Make(200, 50, 7, noise(128))},
      // giflib drops the bits above the table's: pixel 13 of a 4-colour
      // image is colour 1.
      {"pixels beyond a small table", Make(120, 40, 2, noise(256))},
      {"pixels beyond a 2-colour table", Make(50, 50, 1, noise(256))},
      // Long runs of colours whose numbers the small tables before gave
      // to strings: each pixel's own string is a run of one again.
      {"long runs after a small table",
       Make(960, 40, 8, [](int x, int y, int) { return 4 + (x / 48 + y) % 200; })},
      // Twenty colours for a while, then sixty: the table widens with
      // codes in it.
      {"more than 32 colours after a while",
       Make(
           320, 100, 8,
           [&random](int, int y, int) { return static_cast<int>(random() % (y < 30 ? 20 : 60)); })},
      // A scaled mesh: runs, lines, the same row again.
      {"a mesh scaled up", Make(640, 480, 8,
                                [](int x, int y, int) {
                                  const int fx = x / 2, fy = y * 200 / 480;
                                  return (fx % 23 == 0 || fy % 17 == 0) ? 40 + (fx + fy) % 12 : 3;
                                })},
      // Just short of the table's end and just past it.
      {"runs that grow the table slowly",
       Make(4000, 3, 8, [](int x, int y, int) { return ((x + y) / 5) % 3 + 100; })},
  };
  formats::GifLzw lzw;  // one compressor for all, as a clip's encoder keeps one
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Image& image = c.image;
    Bytes theirs;
    std::string error;
    ASSERT_TRUE(formats::GiflibLzw(image.pixels.data(), image.width, image.height, image.bits,
                                   &theirs, &error))
        << error;
    Bytes ours;
    lzw.Begin(image.bits);
    for (int y = 0; y < image.height; ++y) {
      lzw.Add(&image.pixels[static_cast<std::size_t>(y * image.width)],
              static_cast<std::size_t>(image.width));
    }
    lzw.Finish(&ours);
    EXPECT_TRUE(ours == theirs) << FirstDifference(ours, theirs);
  }
}

// The stream does not depend on how the pixels are handed over: rows cut
// anywhere, or the whole image at once.
TEST(GifLzwTest, TheBytesDoNotDependOnWhereThePixelsAreCut) {
  std::mt19937 random(11);
  const Image image = Make(500, 40, 8, [&random](int x, int, int) {
    return x % 7 == 0 ? static_cast<int>(random() % 40) : static_cast<int>(x / 9 % 5);
  });
  Bytes theirs;
  std::string error;
  ASSERT_TRUE(
      formats::GiflibLzw(image.pixels.data(), image.width, image.height, 8, &theirs, &error))
      << error;
  formats::GifLzw lzw;
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{3}, std::size_t{255}, image.pixels.size()}) {
    SCOPED_TRACE(piece);
    lzw.Begin(8);
    for (std::size_t at = 0; at < image.pixels.size(); at += piece) {
      lzw.Add(&image.pixels[at], std::min(piece, image.pixels.size() - at));
    }
    Bytes ours;
    lzw.Finish(&ours);
    EXPECT_TRUE(ours == theirs) << FirstDifference(ours, theirs);
  }
}

}  // namespace
