// The window's and the page's shared retrace grid and 4:3 layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "host/pacer.h"
#include "host/windowed/present.h"

namespace {

TEST(RetracePacer, KeepsTheGridAndDropsWhatALatePassMissed) {
  struct Step {
    double now;
    double expected;  // the wait's end
  };
  // Period 10 from t0 = 100.
  const std::vector<Step> steps = {
      {100, 110},                // on time: the next grid point
      {110.5, 120}, {125, 130},  // a wait that starts inside its period
      {152, 152},                // the pass took 22: the retrace due at 140 has begun, no wait
      {153, 160},                // the grid resumes at 160
      {195, 195},                // late by several periods: the count resumes at 190
      {196, 200},
  };
  host::RetracePacer pacer;
  pacer.Start(100, 10);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.now);
    EXPECT_DOUBLE_EQ(pacer.Next(s.now), s.expected);
  }
}

// The look every drawing path applies: the box, its whole multiple, the
// linear finish.
TEST(Layout, BoxScaleAndBars) {
  struct Case {
    int out_w = 0, out_h = 0;
    host::Box box;
    int scale = 0;
  };
  const Case cases[] = {
      {960, 720, {0, 0, 960, 720}, 3},     // the window at --scale 3
      {1280, 720, {160, 0, 960, 720}, 3},  // wide: bars left and right
      {640, 800, {0, 160, 640, 480}, 2},   // tall: bars above and below
      {300, 200, {17, 0, 266, 200}, 1},    // smaller than one frame: at least 1
      {1920, 1080, {240, 0, 1440, 1080}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.out_w << "x" << c.out_h);
    const host::Look look = host::LookFor(c.out_w, c.out_h);
    EXPECT_EQ(look.box.x, c.box.x);
    EXPECT_EQ(look.box.y, c.box.y);
    EXPECT_EQ(look.box.w, c.box.w);
    EXPECT_EQ(look.box.h, c.box.h);
    EXPECT_EQ(look.crisp, c.scale);
    EXPECT_EQ(look.finish, host::Filter::kLinear);
  }
}

TEST(Layout, TapsOfAWholeMultipleAreCrispAndEdgesClamp) {
  // 320 pixels at scale 3 onto 960: every output pixel is one source pixel.
  for (const host::Tap& t : host::Taps(320, 3, 960)) EXPECT_EQ(t.w, 0);
  // Onto 1000: a blend only where two source pixels meet; the first and
  // last output pixels are the edge pixels themselves.
  const std::vector<host::Tap> taps = host::Taps(320, 3, 1000);
  EXPECT_EQ(taps.front().s0, 0);
  EXPECT_EQ(taps.front().w, 0);
  EXPECT_EQ(taps.back().s0, 319);
  EXPECT_EQ(taps.back().w, 0);
  for (const host::Tap& t : taps) {
    EXPECT_TRUE(t.w == 0 ? t.s1 == t.s0 : t.s1 == t.s0 + 1);
    EXPECT_LT(t.w, 256);
  }
}

// The box computed on the CPU equals, pixel for pixel, a sample in both
// directions of the whole-multiple picture (across first, then down, each
// rounded as the scaler rounds), whatever the box: a whole multiple, a
// fraction across and down, smaller than one frame; linear, or the crisp
// pixel under each output pixel's centre.
TEST(Layout, BoxScalerIsTheTapsAppliedAcrossThenDown) {
  std::vector<std::uint8_t> indices(320 * 200);
  for (int i = 0; i < 320 * 200; ++i)
    indices[i] = static_cast<std::uint8_t>((i * 7 + i / 320 * 13) & 0xFF);
  std::uint32_t table[256];
  for (int i = 0; i < 256; ++i)
    table[i] = 0xFF000000u | (static_cast<std::uint32_t>(i * 0x010307) & 0xFFFFFFu);
  struct Case {
    int w, h;
    host::Filter finish;
  };
  const Case cases[] = {
      {960, 600, host::Filter::kLinear},   {1066, 800, host::Filter::kLinear},
      {1000, 750, host::Filter::kLinear},  {250, 187, host::Filter::kLinear},
      {1066, 800, host::Filter::kNearest}, {250, 187, host::Filter::kNearest},
  };
  for (const auto& [w, h, finish] : cases) {
    SCOPED_TRACE(testing::Message()
                 << w << "x" << h << (finish == host::Filter::kNearest ? " nearest" : ""));
    host::Look look = host::LookInBox(host::Box{0, 0, w, h});
    look.finish = finish;
    host::BoxScaler scaler;
    scaler.Resize(look);
    const int pitch = w * 4 + 8;  // rows apart by more than their pixels
    std::vector<std::uint8_t> out(static_cast<std::size_t>(pitch) * h, 0xEE);
    scaler.Scale(indices.data(), table, out.data(), pitch);
    const int scale = host::CrispScale(host::Box{0, 0, w, h});
    const auto columns = host::Taps(320, scale, w, finish);
    const auto rows = host::Taps(200, scale, h, finish);
    int wrong = 0;
    for (int y = 0; y < h && wrong < 5; ++y) {
      const host::Tap& r = rows[y];
      for (int x = 0; x < w && wrong < 5; ++x) {
        const host::Tap& c = columns[x];
        const auto across = [&](int sy) {
          return host::Blend(table[indices[sy * 320 + c.s0]], table[indices[sy * 320 + c.s1]], c.w);
        };
        std::uint32_t want = host::Blend(across(r.s0), across(r.s1), r.w);
        if (finish == host::Filter::kNearest) {
          // The frame pixel under the output pixel's centre, unmixed.
          const int sx = static_cast<int>((x + 0.5) * 320 / w);
          const int sy = static_cast<int>((y + 0.5) * 200 / h);
          want = table[indices[sy * 320 + sx]];
        }
        std::uint32_t got;
        std::memcpy(&got, &out[static_cast<std::size_t>(y) * pitch + x * 4], 4);
        if (got != want) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " not " << want;
          ++wrong;
        }
      }
      EXPECT_EQ(out[static_cast<std::size_t>(y) * pitch + w * 4], 0xEE)
          << "row " << y << " overran";
    }
  }
}

}  // namespace

// A frame is presented again only when something the screen shows
// differs, or the screen may have lost it.
TEST(FrameChange, OnlyWhatDiffersIsPresentedAgain) {
  std::vector<std::uint8_t> frame(64000, 7);
  host::FrameChange change;
  EXPECT_TRUE(change.Changed(frame.data(), 1, 960, 720)) << "the first frame";
  EXPECT_FALSE(change.Changed(frame.data(), 1, 960, 720)) << "the same frame";
  struct Case {
    const char* what;
    void (*alter)(std::vector<std::uint8_t>& pixels, std::uint32_t& palette, int& w,
                  host::FrameChange& change);
  };
  const Case cases[] = {
      {"a pixel", [](auto& p, auto&, auto&, auto&) { p[63999] = 8; }},
      {"the palette", [](auto&, auto& g, auto&, auto&) { ++g; }},
      {"the size", [](auto&, auto&, auto& w, auto&) { w = 961; }},
      {"an expose", [](auto&, auto&, auto&, auto& c) { c.Invalidate(); }},
  };
  std::uint32_t palette = 1;
  int w = 960;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.alter(frame, palette, w, change);
    EXPECT_TRUE(change.Changed(frame.data(), palette, w, 720));
    EXPECT_FALSE(change.Changed(frame.data(), palette, w, 720));
  }
}
