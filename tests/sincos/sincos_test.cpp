// The fixed-point tables: entries as the float angle and truncation make
// them, and what the lookups read for angles outside 0..359.
#include <gtest/gtest.h>

#include "sincos/sincos.h"

namespace {

// The lookups read tables that InitTrigTables fills, so it runs once before the first test of the
// suite. A table entry read in a test body, such as sintable[8], is therefore already computed.
class Trig : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitTrigTables(); }
};

TEST_F(Trig, SampleEntries) {
  struct Case {
    int degrees;
    pc::int32 sin, cos;
    // False at 90 and 270, where the cosine entry is 0; the tangent entry is not compared there.
    bool tan_known;
    pc::int32 tan;
  };
  // The scale is 65535 and fractions are cut toward zero: sin 30 is 0.5 * 65535 = 32767.5, kept as
  // 32767, and sin 359 is about -1143.7, kept as -1143.
  const Case cases[] = {
      {0, 0, 65535, true, 0},
      {1, 1143, 65525, true, 1143},
      {30, 32767, 56754, true, 37836},
      {45, 46340, 46340, true, 65535},
      {60, 56754, 32767, true, 113509},
      {89, 65525, 1143, true, 3754502},
      {90, 65534, 0, false, 0},  // the float angle lies just past 90 degrees
      {91, 65525, -1143, true, -3754509},
      {135, 46340, -46340, true, -65534},
      {180, 0, -65534, true, 0},  // sine about -0.0057 truncates to 0, not -1
      {225, -46340, -46340, true, 65534},
      {269, -65525, -1143, true, 3754521},
      {270, -65534, 0, false, 0},
      {315, -46340, 46340, true, -65535},
      {359, -1143, 65525, true, -1143},
      {360, 0, 0, true, 0},  // never computed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    EXPECT_EQ(sintable[c.degrees], c.sin);
    EXPECT_EQ(costable[c.degrees], c.cos);
    if (c.tan_known) {
      EXPECT_EQ(tantable[c.degrees], c.tan);
    }
  }
}

TEST_F(Trig, EntriesStayInTheirRanges) {
  for (int i = 0; i < 360; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(sintable[i], -65534);
    EXPECT_LE(sintable[i], 65534);
    EXPECT_GE(costable[i], -65534);
    // Only the cosine of 0 reaches the full 65535.
    EXPECT_LE(costable[i], i == 0 ? 65535 : 65534);
    if (i != 90 && i != 270) {
      EXPECT_GE(tantable[i], -3754516);
      // The upper bound is the entry for 269 degrees itself, the steepest positive tangent.
      EXPECT_LE(tantable[i], 3754521);
    }
  }
}

TEST_F(Trig, LookupsOutsideZeroTo359) {
  using Lookup = pc::int32 (*)(pc::int16);
  struct Case {
    const char* name;
    Lookup lookup;
    pc::int16 angle;
    pc::int32 value;
  };
  // The remainder keeps the sign of the angle, and a negative one then loses it: -390 gives -30,
  // read as entry 30, and -32768 gives -8, read as entry 8. So VellTan(-45) is +65535. The Fast
  // forms index directly, which is why 360 reads the entry that is never computed.
  const Case cases[] = {
      {"VellSin", VellSin, 390, 32767},  // wraps
      {"VellSin", VellSin, 360, 0},      // index 0
      {"VellCos", VellCos, 360, 65535},
      {"VellSin", VellSin, -30, 32767},  // mirrored, not wrapped: sin(+30)
      {"VellSin", VellSin, -90, 65534},
      {"VellSin", VellSin, -390, 32767},  // toward zero, then mirrored
      {"VellCos", VellCos, -180, -65534},
      {"VellCos", VellCos, -30, 56754},
      {"VellSin", VellSin, -32768, sintable[8]},  // remainder -8
      {"VellSin", VellSin, 32767, sintable[7]},   // 32767 % 360 = 7
      {"VellTan", VellTan, 400, tantable[40]},
      {"VellTan", VellTan, -45, 65535},
      {"VellSinFast", VellSinFast, 90, 65534},
      {"VellSinFast", VellSinFast, 360, 0},
      {"VellCosFast", VellCosFast, 360, 0},  // the entry 360 itself, not index 0
      {"VellTanFast", VellTanFast, 360, 0},
      {"VellCosFast", VellCosFast, 0, 65535},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.lookup(c.angle), c.value) << c.name << "(" << c.angle << ")";
  }
}

}  // namespace
