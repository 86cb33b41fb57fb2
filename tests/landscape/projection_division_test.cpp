// Projection divides small depths by multiplying with a reciprocal instead
// of dividing. Its quotients must be those of the 16-bit division for every
// dividend the projection forms (200 x t and -200 x t, modulo 2^16) and
// every depth, on both sides of the table's edge and of zero.
#include <gtest/gtest.h>

#include <vector>

#include "landscape/landscape.h"

namespace {

using pc::int16;

vpoint Expected(int16 t, int16 depth) {
  vpoint v;
  v.x = pc::div16(pc::mul16(200, t), depth);
  v.y = pc::div16(pc::mul16(-200, t), depth);
  return v;
}

// Every t for depth d, x and y at once.
int Mismatches(int16 depth, int t_step) {
  int bad = 0;
  point p;
  p.tz = depth;
  for (int t = -32768; t <= 32767; t += t_step) {
    p.tx = static_cast<int16>(t);
    p.ty = static_cast<int16>(t);
    const vpoint got = Project(p);
    const vpoint want = Expected(p.tx, depth);
    if (got.x != want.x || got.y != want.y) {
      if (bad++ == 0) {
        ADD_FAILURE() << "t " << t << " depth " << depth << ": (" << got.x << ", " << got.y
                      << ") instead of (" << want.x << ", " << want.y << ")";
      }
    }
  }
  return bad;
}

TEST(ProjectionDivision, EveryDividendAtTheDepthsThatMatter) {
  // Powers of two (an exact reciprocal), the viewer's depths, the table's
  // last entries and the first depths past it, the extremes.
  const std::vector<int> depths = {1,   2,   3,    7,    8,    35,   113,  255,   256,
                                   511, 512, 1000, 1022, 1023, 1024, 1025, 32767, -32768};
  for (int d : depths) {
    EXPECT_EQ(Mismatches(static_cast<int16>(d), 1), 0) << "depth " << d;
    if (d != -32768) {
      EXPECT_EQ(Mismatches(static_cast<int16>(-d), 1), 0) << "depth " << -d;
    }
  }
}

TEST(ProjectionDivision, EveryDepthOfTheTableAndBeyond) {
  for (int d = -1100; d <= 1100; ++d) {
    if (d == 0) continue;
    EXPECT_EQ(Mismatches(static_cast<int16>(d), 61), 0) << "depth " << d;
  }
}

}  // namespace
