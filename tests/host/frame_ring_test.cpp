// The kept frames as bytes for the page's second instance: what Write
// makes, Read gives back run for run; bytes cut or altered where a length
// or a pass range is are refused rather than read as other frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/windowed/frame_ring.h"

namespace {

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
