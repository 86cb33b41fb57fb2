// The kept frames: any passes of the span fed back as they were given,
// frames packed against the ones before included, and the ring no larger
// than the span; as bytes for the page's second instance: what Write
// makes, Read gives back run for run; bytes cut or altered where a length
// or a pass range is are refused rather than read as other frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/sink.h"
#include "host/windowed/frame_ring.h"

namespace {

// Pass p's frame: a line that moves, standing still from pass 400 to 599.
std::vector<std::uint8_t> FrameOf(std::uint32_t pass) {
  const std::uint32_t k = pass >= 400 && pass < 600 ? 400 : pass;
  std::vector<std::uint8_t> f(host::FrameRing::kFrame, 0);
  for (std::size_t x = 0; x < 320; ++x) f[k % 200 * 320 + x] = static_cast<std::uint8_t>(1 + k % 7);
  f[host::FrameRing::kPixels + k % 768] = 63;
  return f;
}

class Frames : public formats::FrameSink {
 public:
  bool Add(std::uint32_t pass, const std::uint8_t* pixels, const std::uint8_t* palette) override {
    passes.push_back(pass);
    frames.emplace_back(pixels, pixels + host::FrameRing::kPixels);
    frames.back().insert(frames.back().end(), palette, palette + host::FrameRing::kPalette);
    return true;
  }
  bool Failed(std::string*) override { return false; }
  bool Finish(std::string*) override { return true; }
  std::vector<std::uint32_t> passes;
  std::vector<std::vector<std::uint8_t>> frames;
};

TEST(FrameRing, AnyPassesOfTheSpanComeBackAsGiven) {
  constexpr std::uint32_t kSpan = 300, kPasses = 1000;
  host::FrameRing ring(kSpan);
  for (std::uint32_t pass = 0; pass < kPasses; ++pass) {
    ring.Add(pass, FrameOf(pass).data(), FrameOf(pass).data() + host::FrameRing::kPixels);
    ASSERT_LE(ring.frames(), kSpan + host::FrameRing::kFramesApart) << pass;
  }
  struct Case {
    const char* name;
    std::uint32_t first, last;
  };
  const Case cases[] = {
      {"the whole span", kPasses - kSpan, kPasses - 1},
      {"from inside it to one pass before the end", 777, 998},
      {"the last pass", kPasses - 1, kPasses - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Frames got;
    std::string error;
    ASSERT_TRUE(host::FrameRing::Feed(ring.Runs(c.first, c.last), c.first, c.last, &got, &error))
        << error;
    ASSERT_EQ(got.passes.size(), c.last - c.first + 1);
    for (std::uint32_t pass = c.first; pass <= c.last; ++pass) {
      ASSERT_EQ(got.passes[pass - c.first], pass);
      ASSERT_TRUE(got.frames[pass - c.first] == FrameOf(pass)) << pass;
    }
  }
  Frames got;
  std::string error;
  EXPECT_FALSE(host::FrameRing::Feed(ring.Runs(100, 999), 100, 999, &got, &error));
  EXPECT_NE(error.find("were not kept"), std::string::npos) << error;
}

TEST(FrameRing, WrittenRunsReadBackAndDamagedBytesAreRefused) {
  host::FrameRing ring(100);
  std::vector<std::uint8_t> pixels(host::FrameRing::kPixels), palette(host::FrameRing::kPalette);
  for (std::uint32_t pass = 0; pass < 10; ++pass) {
    pixels[0] = static_cast<std::uint8_t>(pass / 4 + 1);  // three runs: 0-3, 4-7, 8-9
    ring.Add(pass, pixels.data(), palette.data());
  }
  const std::vector<host::FrameRing::Run> runs = ring.Runs(0, 9);
  ASSERT_EQ(runs.size(), 3u);
  std::vector<std::uint8_t> bytes;
  host::FrameRing::Write(runs, &bytes);
  std::vector<host::FrameRing::Run> back;
  ASSERT_TRUE(host::FrameRing::Read(bytes.data(), bytes.size(), &back));
  ASSERT_EQ(back.size(), runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(back[i].first, runs[i].first) << i;
    EXPECT_EQ(back[i].last, runs[i].last) << i;
    EXPECT_EQ(*back[i].frame, *runs[i].frame) << i;
  }

  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>*)> damage;
  };
  const std::size_t end = bytes.size();
  const Case cases[] = {
      {"cut inside a run's words", [](auto* b) { b->resize(7); }},
      {"cut inside a frame", [end](auto* b) { b->resize(end - 1); }},
      {"a frame's size past the end", [](auto* b) { (*b)[11] = 0x7F; }},
      {"a last pass before its first", [](auto* b) { (*b)[0] = 5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> damaged = bytes;
    c.damage(&damaged);
    EXPECT_FALSE(host::FrameRing::Read(damaged.data(), damaged.size(), &back));
  }
}

}  // namespace
