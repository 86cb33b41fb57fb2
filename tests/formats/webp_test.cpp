// WebP clips from the writer alone, at each clip size: frames of every
// kind an encoder stores its own way (one colour, 2, 4, 16, 17 and 256
// colours, counts so uneven that prefix codes must be limited, rows that
// are the row above moved sideways, long runs), each frame's changed
// rectangle alone, and the ways a frame can equal the one before (the
// same pixels, other indices of the same colours) compose, in Pillow, to
// the frames given.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "formats/png.h"
#include "formats/webp.h"
#include "support/run.h"

namespace {

namespace fs = std::filesystem;

using Pixels = std::vector<std::uint8_t>;
using Palette = std::array<std::uint8_t, 768>;

void Fill(Pixels& p, int x0, int y0, int w, int h, auto&& pixel) {
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      p[static_cast<std::size_t>(y * 320 + x)] = static_cast<std::uint8_t>(pixel(x, y));
    }
  }
}

// The frames, each shown for two passes (the clip keeps one of them).
std::vector<std::pair<Pixels, Palette>> Frames() {
  std::mt19937 random(7);
  Palette first{};
  for (std::uint8_t& c : first) c = static_cast<std::uint8_t>(random() % 64);
  // Indices 250..255 are index 0's colour again.
  for (int i = 250; i < 256; ++i) {
    std::copy_n(first.begin(), 3, first.begin() + 3 * i);
  }
  Palette second = first;
  for (int i = 3 * 20; i < 3 * 30; ++i) second[static_cast<std::size_t>(i)] ^= 0x15;

  std::vector<std::pair<Pixels, Palette>> shown;
  Pixels p(64000, 0);
  shown.emplace_back(p, first);  // one colour everywhere
  Fill(p, 11, 7, 33, 21, [](int x, int y) { return 1 + ((x + y) & 1); });
  shown.emplace_back(p, first);  // two colours, an odd width
  shown.emplace_back(p, first);  // the same again
  Fill(p, 100, 50, 41, 13, [](int x, int) { return 3 + x % 4; });
  shown.emplace_back(p, first);  // four
  Fill(p, 200, 120, 33, 17, [&](int, int) { return 10 + random() % 16; });
  shown.emplace_back(p, first);  // sixteen
  Fill(p, 5, 150, 77, 30, [&](int, int) { return 30 + random() % 17; });
  shown.emplace_back(p, first);  // seventeen
  // Noise of 136 colours, and 13 more on 1, 1, 2, 3, 5 ... 233 pixels
  // (Fibonacci's numbers), scattered: a Huffman tree of such counts is
  // deeper than the format allows.
  Pixels skewed(64000);
  for (std::uint8_t& v : skewed) v = static_cast<std::uint8_t>(120 + random() % 136);
  std::size_t at = 0;
  for (std::size_t i = 0, a = 1, b = 1; i < 13; ++i, a = std::exchange(b, a + b)) {
    std::fill_n(skewed.begin() + static_cast<std::ptrdiff_t>(at), a, 100 + i);
    at += a;
  }
  std::shuffle(skewed.begin(), skewed.end(), random);
  shown.emplace_back(skewed, first);
  // Every index, each row the one above moved 9 to the left .. 9 to the
  // right: copies from up to nine pixels aside.
  Pixels row(320);
  for (std::uint8_t& v : row) v = static_cast<std::uint8_t>(random());
  for (int y = 0; y < 200; ++y) {
    const int shift = y % 19 - 9;
    std::rotate(row.begin(), row.begin() + (shift + 320) % 320, row.end());
    std::copy(row.begin(), row.end(), p.begin() + y * 320);
  }
  shown.emplace_back(p, first);
  shown.emplace_back(p, second);  // indices 20..29 recoloured
  std::replace(p.begin(), p.end(), std::uint8_t{0}, std::uint8_t{252});
  shown.emplace_back(p, second);  // other indices, the same colours
  return shown;
}

TEST(WebpClip, FramesOfEveryKindComposeToTheFramesGivenAtEachSize) {
  support::TempDir tmp;
  const auto shown = Frames();
  const fs::path frames = tmp.path() / "frames";
  fs::create_directories(frames);
  std::string error;
  for (std::size_t i = 0; i < 2 * shown.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05zu.png", i);
    ASSERT_TRUE(formats::WriteFramePng((frames / name).string(), shown[i / 2].first.data(),
                                       shown[i / 2].second.data(), &error))
        << error;
  }
  for (const int scale : {1, 2, 3}) {
    SCOPED_TRACE("scale " + std::to_string(scale));
    const fs::path clip = tmp.path() / ("clip" + std::to_string(scale) + ".webp");
    formats::SinkOptions options;
    options.scale = scale;
    auto writer = formats::OpenWebpClip(clip.string(), options, &error);
    ASSERT_NE(writer, nullptr) << error;
    for (std::uint32_t pass = 0; pass < 2 * shown.size(); ++pass) {
      ASSERT_TRUE(writer->Add(pass, shown[pass / 2].first.data(), shown[pass / 2].second.data()));
    }
    ASSERT_TRUE(writer->Finish(&error)) << error;

    int status = 0;
    const std::string report = support::CheckClip(
        {"--scale", std::to_string(scale), clip.string(), frames.string()}, &status);
    EXPECT_EQ(status, 0) << report;
    EXPECT_NE(report.find(std::to_string(shown.size()) + " clip frames, 0 problems"),
              std::string::npos)
        << report;
  }
}

}  // namespace
