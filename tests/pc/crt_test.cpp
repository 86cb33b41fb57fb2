// The run-time library the program was written against: its generator,
// its default number format and the 16-bit arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"

namespace {

std::vector<int> Draws(int n) {
  std::vector<int> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(pc::rand());
  return out;
}

// Expected values worked out by hand from state = state * 22695477 + 1
// (mod 2^32), result = bits 16..30. Seed 0 steps to state 1 first, so its
// sequence is seed 1's, one draw late.
TEST(Rand, SequenceFromTheSeed) {
  struct Case {
    pc::uint16 seed;
    std::vector<int> draws;
  };
  const Case cases[] = {
      {1, {346, 130, 10982, 1090, 11656, 7117}},
      {0, {0, 346, 130, 10982}},
      {12345, {15301, 24996, 10921, 23577}},
      {65535, {19674, 22826, 13739, 4027}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    pc::srand(c.seed);
    EXPECT_EQ(Draws(static_cast<int>(c.draws.size())), c.draws);
  }
}

TEST(Rand, StaysInRangeAndUsesBitThirty) {
  // Bit 31 of the state must not leak into the result, and bit 30 must.
  pc::srand(4321);
  bool high = false;
  for (int i = 0; i < 100000; ++i) {
    const int r = pc::rand();
    ASSERT_GE(r, 0);
    ASSERT_LE(r, pc::kRandMax);
    high = high || r >= 16384;
  }
  EXPECT_TRUE(high);
}

TEST(Rand, RandomizeSeedsWithTheLowSixteenBitsOfTheTime) {
  // Retry if the second changes under us.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const pc::int32 before = pc::time();
    pc::randomize();
    const std::vector<int> drawn = Draws(3);
    if (pc::time() != before) continue;
    const auto seed = static_cast<pc::uint16>(static_cast<pc::uint32>(before) & 0xFFFFu);
    EXPECT_EQ(pc::LastSeed(), seed);
    pc::srand(seed);
    EXPECT_EQ(Draws(3), drawn);
    return;
  }
  FAIL() << "the clock kept changing second";
}

std::string Shown(double v) { return pc::Text(pc::Number{v}); }

TEST(Number, PrintsAsTheRateLineDoes) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1234 * 18.2 / 321, "69.965109"},  // six places, rounded
      {700 * 18.2 / 182, "70"},          // no point when nothing follows it
      {4 * 18.2 / 1, "72.8"},
      {70.5, "70.5"},
      {70.123456789, "70.123457"},
      {1.0000004, "1"},          // rounds to 1.000000
      {0.0001, "0.0001"},        // lowest fixed value
      {9999999.5, "9999999.5"},  // highest range of fixed
      {0.00009, "9e-05"},        // below 0.0001: scientific
      {1.5e-7, "1.5e-07"},
      {10000000.0, "1e+07"},  // 10^7 and up: scientific
      {12345678.9, "1.234568e+07"},
      {1e100, "1e+100"},  // the exponent grows past two digits
      {0.0, "0e+00"},     // 0 is below 0.0001
      {-70.5, "-70.5"},
      {-0.00005, "-5e-05"},
      {-12345678.9, "-1.234568e+07"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Shown(c.value), c.text) << "value " << c.value;
  }
}

// The 16-bit rules where the host's int would give another answer.
TEST(Int16, WrapsTruncatesAndShiftsAsThe16BitMachine) {
  EXPECT_EQ(pc::wrap16(40000), -25536);
  EXPECT_EQ(pc::wrap16(-32769), 32767);
  EXPECT_EQ(pc::add16(32767, 1), -32768);
  EXPECT_EQ(pc::sub16(-32768, 1), 32767);
  EXPECT_EQ(pc::mul16(300, 300), 24464);  // 90000 mod 2^16
  EXPECT_EQ(pc::mul16(181, 181), 32761);  // the largest square that fits
  EXPECT_EQ(pc::mul16(182, 182), -32412);
  EXPECT_EQ(pc::div16(-32768, -1), -32768);  // the one quotient that does not fit
  EXPECT_EQ(pc::div16(-7, 2), -3);           // toward zero, not -4
  EXPECT_EQ(pc::rem16(-7, 2), -1);           // sign of the dividend
  EXPECT_EQ(pc::rem16(-32768, 360), -8);
  EXPECT_EQ(pc::rem16(7, -2), 1);
  EXPECT_EQ(pc::sar32(-1, 16), -1);  // arithmetic: toward minus infinity
  EXPECT_EQ(pc::sar32(-65537, 16), -2);
  EXPECT_EQ(pc::sar32(65535 * 40, 16), 39);
  EXPECT_EQ(pc::mul32(65535, 65537), -1);  // 2^32 - 1 wraps
  EXPECT_EQ(pc::add32(2147483647, 1), -2147483647 - 1);
}

}  // namespace
