// Line drawing into the off-screen buffer: the exact pixels of DrawLine's
// error-accumulator steps (arguments x1, x2, y1, y2), the two runs, and
// what ends and lengths off the screen do.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mode13h/guarded_screen.h"
#include "mode13h/mode13h.h"

namespace {

using testing_screen::GuardedScreen;
using testing_screen::Pixel;
using testing_screen::PixelSet;

std::string Show(const PixelSet& pixels) {
  std::ostringstream out;
  for (const Pixel& p : pixels) out << "(" << p.first << "," << p.second << ")";
  return out.str();
}

// The pixels of a line in closed form, k counting from 1: an x-major line
// (|dx| >= |dy|) has |dx| pixels, (x1 + (k - 1) sx, y1 + sy floor(k |dy| / |dx|));
// a y-major one |dy| + 1, (x1 + sx floor(k |dx| / |dy|), y1 + (k - 1) sy).
PixelSet ClosedForm(int x1, int x2, int y1, int y2) {
  const int dx = x2 - x1, dy = y2 - y1;
  const int sx = (dx > 0) - (dx < 0), sy = (dy > 0) - (dy < 0);
  const int adx = dx * sx, ady = dy * sy;
  PixelSet pixels;
  if (adx >= ady) {
    for (int k = 1; k <= adx; ++k) pixels.insert({x1 + (k - 1) * sx, y1 + sy * (k * ady / adx)});
  } else {
    for (int k = 1; k <= ady + 1; ++k)
      pixels.insert({x1 + sx * (k * adx / ady), y1 + (k - 1) * sy});
  }
  return pixels;
}

class LineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(screen_.entered()); }
  void TearDown() override { EXPECT_TRUE(screen_.GuardsIntact()); }

  static PixelSet Line(int x1, int x2, int y1, int y2) {
    GuardedScreen::Clear();
    DrawLine(x1, x2, y1, y2, 15);
    return GuardedScreen::Drawn();
  }

  GuardedScreen screen_;
};

TEST_F(LineTest, DrawsTheExactPixelsOfItsSteps) {
  struct Case {
    int x1, x2, y1, y2;
    PixelSet pixels;
    const char* why;
  };
  const Case cases[] = {
      {5, 5, 5, 5, {}, "length zero draws nothing"},
      {2, 7, 4, 4, {{2, 4}, {3, 4}, {4, 4}, {5, 4}, {6, 4}}, "x-major stops short of x2"},
      {7, 2, 4, 4, {{7, 4}, {6, 4}, {5, 4}, {4, 4}, {3, 4}}, "leftwards, not reaching x2 either"},
      {5, 5, 2, 6, {{5, 2}, {5, 3}, {5, 4}, {5, 5}, {5, 6}}, "y-major includes both ends"},
      {5, 5, 6, 2, {{5, 6}, {5, 5}, {5, 4}, {5, 3}, {5, 2}}, "upwards"},
      {0, 3, 0, 3, {{0, 1}, {1, 2}, {2, 3}}, "a diagonal steps y before its first pixel"},
      {3, 0, 3, 0, {{3, 2}, {2, 1}, {1, 0}}, "the same diagonal the other way"},
      {0, 4, 0, 1, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}, "the accumulator starts at 0, not half"},
      {0, 3, 0, 2, {{0, 0}, {1, 1}, {2, 2}}, "y reaches y2 at the last pixel"},
      {0, 1, 0, 3, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}, "y-major steps x before the pixel"},
      {10, 6, 3, 4, {{10, 3}, {9, 3}, {8, 3}, {7, 4}}, "x-major, x falling and y rising"},
      {6, 10, 4, 3, {{6, 4}, {7, 4}, {8, 4}, {9, 3}}, "x-major, x rising and y falling"},
      {1, 0, 3, 0, {{1, 3}, {1, 2}, {0, 1}, {0, 0}}, "y-major, both falling"},
      {0, 1, 0, 0, {{0, 0}}, "one pixel"},
      {0, 0, 0, 1, {{0, 0}, {0, 1}}, "two pixels"},
      {318, 319, 199, 198, {{318, 198}}, "a diagonal at the corner"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Show(Line(c.x1, c.x2, c.y1, c.y2)), Show(c.pixels))
        << "DrawLine(" << c.x1 << ", " << c.x2 << ", " << c.y1 << ", " << c.y2 << "): " << c.why;
  }
}

TEST_F(LineTest, StoresTheLowByteOfTheColour) {
  struct Case {
    int colour;
    std::uint8_t stored;
  };
  for (const Case c : {Case{300, 44}, Case{255, 255}, Case{-1, 255}, Case{256 + 87, 87}}) {
    GuardedScreen::Clear();
    DrawLine(10, 20, 10, 10, c.colour);
    DrawHorizLine(10, 11, 10, c.colour);
    DrawVertLine(10, 12, 10, c.colour);
    EXPECT_EQ(GuardedScreen::At(15, 10), c.stored) << "DrawLine, colour " << c.colour;
    EXPECT_EQ(GuardedScreen::At(15, 11), c.stored) << "DrawHorizLine, colour " << c.colour;
    EXPECT_EQ(GuardedScreen::At(10, 15), c.stored) << "DrawVertLine, colour " << c.colour;
  }
}

// Every segment inside the screen draws exactly its closed-form pixels, all
// of them within the rectangle its ends span.
TEST_F(LineTest, RandomSegmentsMatchTheClosedFormAndStayInTheirRectangle) {
  std::mt19937 random(20240601);
  std::uniform_int_distribution<int> any_x(0, 319), any_y(0, 199), near(-12, 12);
  for (int n = 0; n < 3000; ++n) {
    const int x1 = any_x(random), y1 = any_y(random);
    int x2, y2;
    if (n % 2 == 0) {
      x2 = any_x(random);
      y2 = any_y(random);
    } else {  // short segments: diagonals, near-diagonals and single steps
      x2 = std::clamp(x1 + near(random), 0, 319);
      y2 = std::clamp(y1 + near(random), 0, 199);
    }
    const PixelSet drawn = Line(x1, x2, y1, y2);
    const PixelSet expected = ClosedForm(x1, x2, y1, y2);
    ASSERT_EQ(drawn, expected) << "DrawLine(" << x1 << ", " << x2 << ", " << y1 << ", " << y2
                               << "): drew " << Show(drawn) << "\nexpected " << Show(expected);
    for (const Pixel& p : drawn) {
      ASSERT_TRUE(std::min(x1, x2) <= p.first && p.first <= std::max(x1, x2) &&
                  std::min(y1, y2) <= p.second && p.second <= std::max(y1, y2))
          << "DrawLine(" << x1 << ", " << x2 << ", " << y1 << ", " << y2 << ") left its rectangle";
    }
  }
}

TEST_F(LineTest, RunsCoverLengthPixelsFromTheirStart) {
  struct Case {
    bool horizontal;
    int x, y, length;
    int first_x, first_y, last_x, last_y;  // the run's ends, or -1 for none
  };
  const Case cases[] = {
      {true, 10, 20, 0, -1, -1, -1, -1},      {true, 10, 20, 1, 10, 20, 10, 20},
      {true, 10, 20, 5, 10, 20, 14, 20},      {true, 0, 199, 320, 0, 199, 319, 199},
      {false, 10, 20, 3, 10, 20, 10, 22},     {false, 10, 20, 0, -1, -1, -1, -1},
      {false, 319, 0, 200, 319, 0, 319, 199}, {false, 0, 0, 1, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    GuardedScreen::Clear();
    if (c.horizontal) {
      DrawHorizLine(c.x, c.y, c.length, 9);
    } else {
      DrawVertLine(c.x, c.y, c.length, 9);
    }
    PixelSet expected;
    if (c.first_x >= 0) {
      for (int y = c.first_y; y <= c.last_y; ++y) {
        for (int x = c.first_x; x <= c.last_x; ++x) expected.insert({x, y});
      }
    }
    EXPECT_EQ(GuardedScreen::Drawn(), expected)
        << (c.horizontal ? "DrawHorizLine(" : "DrawVertLine(") << c.x << ", " << c.y << ", "
        << c.length << ")";
  }
}

// Ends and runs off the screen draw only what lies on it and never write
// outside the buffer (the guards around it are checked after every test).
TEST_F(LineTest, OffScreenEndsAndRunsWriteOnlyOnTheScreen) {
  const int wild_lines[][4] = {
      {-1, 5, 5, 5},
      {5, 320, 5, 5},
      {5, 5, -1, 5},
      {5, 5, 5, 200},
      {-100, 400, -50, 300},
      {-5000, -4000, 10, 10},
      {0, 319, -300, 500},
      {160, 160, -40000, 40000},
      {INT_MIN, INT_MAX, 0, 0},
      {0, 0, INT_MIN, INT_MAX},
      {INT_MAX, INT_MIN, INT_MIN, INT_MAX},
      {-70000, 70000, 100, 100},
      {319, 320, 199, 200},
  };
  for (const auto& l : wild_lines) DrawLine(l[0], l[1], l[2], l[3], 1);
  const int wild_runs[][3] = {
      {-10, 5, 20},     {310, 5, 20},          {5, -1, 10},   {5, 200, 10},
      {0, 0, -5},       {0, 0, INT_MIN},       {0, 199, 321}, {INT_MIN, 3, INT_MAX},
      {300, 190, 1000}, {INT_MAX, 0, INT_MAX}, {-1, -1, 2},   {319, 199, 2},
  };
  for (const auto& r : wild_runs) {
    DrawHorizLine(r[0], r[1], r[2], 2);
    DrawVertLine(r[0], r[1], r[2], 3);
  }
  EXPECT_TRUE(screen_.GuardsIntact());

  // A line with one end off the screen draws the part of its steps that
  // lies on it; a run is cut at the edge of its row or column.
  GuardedScreen::Clear();
  DrawLine(-10, 10, 5, 5, 1);
  PixelSet expected;
  for (int x = 0; x < 10; ++x) expected.insert({x, 5});
  EXPECT_EQ(Show(GuardedScreen::Drawn()), Show(expected));

  GuardedScreen::Clear();
  DrawHorizLine(315, 7, 10, 1);
  expected.clear();
  for (int x = 315; x < 320; ++x) expected.insert({x, 7});
  EXPECT_EQ(Show(GuardedScreen::Drawn()), Show(expected))
      << "a run does not wrap into the next row";

  GuardedScreen::Clear();
  DrawVertLine(7, 195, 10, 1);
  expected.clear();
  for (int y = 195; y < 200; ++y) expected.insert({7, y});
  EXPECT_EQ(Show(GuardedScreen::Drawn()), Show(expected));
}

}  // namespace
