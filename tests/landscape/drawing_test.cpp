// Drawing the mesh: which edges the wire frame draws and in whose colour,
// the on-screen test of its ends, the point cloud, the top-down map with
// the window's outline, the viewer's palette, and one whole frame of the
// viewer's landscape for a fixed seed.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "landscape/fixture_map.h"
#include "landscape/landscape.h"
#include "mode13h/guarded_screen.h"
#include "mode13h/mode13h.h"
#include "pc/machine.h"
#include "plasma/plasma.h"
#include "sincos/sincos.h"

namespace {

using pc::int16;
using testing_map::FixtureMap;
using testing_map::Height;
using testing_screen::GuardedScreen;

// Far off the screen on both axes.
constexpr int16 kAway = -1000;

void ParkAll(landscape& scape) {
  for (int i = 0; i < scape.nx; ++i) {
    for (int j = 0; j < scape.nz; ++j) {
      scape.vpts[i][j].x = kAway;
      scape.vpts[i][j].y = kAway;
    }
  }
}

// Places vertex (i, j) at screen position (sx, sy).
void Place(landscape& scape, int i, int j, int sx, int sy) {
  scape.vpts[i][j].x = static_cast<int16>(sx - 160);
  scape.vpts[i][j].y = static_cast<int16>(sy - 100);
}

class DrawingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitTrigTables(); }
  void SetUp() override { ASSERT_TRUE(screen_.entered()); }
  void TearDown() override { EXPECT_TRUE(screen_.GuardsIntact()); }

  FixtureMap fixture_;
  GuardedScreen screen_;
};

// A vertex on screen column 0 or 319 or row 0 or 199 counts as off the
// screen, one a pixel further in as on it; both ends of a line are tested.
TEST_F(DrawingTest, OnScreenTestOfEitherEndDecidesWhetherALineIsDrawn) {
  struct Case {
    int16 vx, vy;
    bool on;
  };
  const Case cases[] = {
      {-160, 0, false},  {-159, 0, true},    {159, 0, false},  {158, 0, true},    {0, -100, false},
      {0, -99, true},    {0, 99, false},     {0, 98, true},    {-159, -99, true}, {158, 98, true},
      {32767, 0, false}, {0, -32768, false}, {-161, 0, false}, {0, 100, false},
  };
  landscape scape(-40, -30, 35, 40, 40);
  for (const Case& c : cases) {
    // The vertex (1, 1) under test, its neighbour back along z at the centre.
    ParkAll(scape);
    scape.vpts[1][1].x = c.vx;
    scape.vpts[1][1].y = c.vy;
    Place(scape, 1, 0, 160, 100);
    GuardedScreen::Clear();
    scape.DisplayLines();
    EXPECT_EQ(!GuardedScreen::Drawn().empty(), c.on) << "vertex at " << c.vx << "," << c.vy;

    // The far end under test: the neighbour back along z, then along x.
    for (const int neighbour : {0, 1}) {
      ParkAll(scape);
      Place(scape, 1, 1, 160, 100);
      const int i = neighbour == 0 ? 1 : 0;
      const int j = neighbour == 0 ? 0 : 1;
      scape.vpts[i][j].x = c.vx;
      scape.vpts[i][j].y = c.vy;
      GuardedScreen::Clear();
      scape.DisplayLines();
      EXPECT_EQ(!GuardedScreen::Drawn().empty(), c.on)
          << "neighbour (" << i << "," << j << ") at " << c.vx << "," << c.vy;
    }

    // The point cloud draws the first row and column too.
    ParkAll(scape);
    scape.vpts[0][0].x = c.vx;
    scape.vpts[0][0].y = c.vy;
    GuardedScreen::Clear();
    scape.DisplayPoints();
    const testing_screen::PixelSet drawn = GuardedScreen::Drawn();
    if (c.on) {
      ASSERT_EQ(drawn.size(), 1u) << "point at " << c.vx << "," << c.vy;
      EXPECT_EQ(*drawn.begin(), (testing_screen::Pixel{c.vx + 160, c.vy + 100}));
      EXPECT_EQ(GuardedScreen::At(c.vx + 160, c.vy + 100), 3 * Height(40, 40));
    } else {
      EXPECT_TRUE(drawn.empty()) << "point at " << c.vx << "," << c.vy;
    }
  }
}

// The mesh laid out as a lattice, vertex (i, j) at screen (1 + 7i, 1 + 4j):
// each edge is a short straight run whose middle pixel no other edge
// touches, so that pixel tells whether the edge was drawn and in whose
// colour.
class LatticeTest : public DrawingTest {
 protected:
  static int X(int i) { return 1 + 7 * i; }
  static int Y(int j) { return 1 + 4 * j; }

  static void Lay(landscape& scape) {
    for (int i = 0; i < 40; ++i) {
      for (int j = 0; j < 40; ++j) Place(scape, i, j, X(i), Y(j));
    }
  }

  // The middle of the edge from (i, j) back to (i, j - 1), and back to
  // (i - 1, j).
  static std::uint8_t AlongZ(int i, int j) { return GuardedScreen::At(X(i), Y(j) - 2); }
  static std::uint8_t AlongX(int i, int j) { return GuardedScreen::At(X(i) - 3, Y(j)); }

  // Expects every edge drawn from a vertex with i >= 1 and j >= 1, in the
  // colour of the map cell under that vertex, unless `lost` is one of its
  // ends; and the edges of the first row and column never drawn.
  static void ExpectEdges(const landscape& scape, int lost_i = -1, int lost_j = -1) {
    const auto colour = [&](int i, int j) { return 3 * Height(scape.mapx + i, scape.mapy + j); };
    const auto is_lost = [&](int i, int j) { return i == lost_i && j == lost_j; };
    for (int i = 0; i < 40; ++i) {
      for (int j = 1; j < 40; ++j) {
        const bool drawn = i >= 1 && !is_lost(i, j) && !is_lost(i, j - 1);
        ASSERT_EQ(AlongZ(i, j), drawn ? colour(i, j) : 0)
            << "edge (" << i << "," << j << ")-(" << i << "," << j - 1 << ")";
      }
    }
    for (int i = 1; i < 40; ++i) {
      for (int j = 0; j < 40; ++j) {
        const bool drawn = j >= 1 && !is_lost(i, j) && !is_lost(i - 1, j);
        ASSERT_EQ(AlongX(i, j), drawn ? colour(i, j) : 0)
            << "edge (" << i << "," << j << ")-(" << i - 1 << "," << j << ")";
      }
    }
  }
};

TEST_F(LatticeTest, DrawsTheEdgesBackAlongZAndXFromEveryVertexPastTheFirstRowAndColumn) {
  landscape scape(-40, 0, 35, 7, 11);
  Lay(scape);
  scape.DisplayLines();
  ExpectEdges(scape);
  // (1, 1) draws to (1, 0), in its own colour.
  EXPECT_EQ(AlongZ(1, 1), 3 * Height(8, 12));
  EXPECT_EQ(AlongX(1, 0), 0);
  EXPECT_EQ(AlongZ(0, 1), 0);
}

// The colour is the height of the window cell under the vertex: the
// vertex's own height (ty) moves with the mesh, the colour does not; it
// moves with the window.
TEST_F(LatticeTest, ColoursFollowTheWindowNotTheVertexHeight) {
  landscape scape(-40, 0, 35, 7, 11);
  scape.Translate(0, 5, 0);
  Lay(scape);
  scape.DisplayLines();
  ExpectEdges(scape);

  scape.Move(1, 1);
  ASSERT_EQ(scape.mapx, 8);
  Lay(scape);
  GuardedScreen::Clear();
  scape.DisplayLines();
  ExpectEdges(scape);
}

TEST_F(LatticeTest, AVertexOffTheScreenTakesItsFourEdgesWithIt) {
  landscape scape(-40, -30, 35, 40, 40);
  Lay(scape);
  scape.vpts[5][5].x = 159;  // screen column 319
  scape.DisplayLines();
  ExpectEdges(scape, 5, 5);
}

// Each line runs from the vertex to its neighbour: an x-major line leaves
// out its far end column, so the vertex's own pixel is drawn and the
// neighbour's is not.
TEST_F(DrawingTest, LinesRunFromTheVertexToItsNeighbour) {
  landscape scape(-40, -30, 35, 40, 40);
  ParkAll(scape);
  Place(scape, 1, 1, 170, 105);
  Place(scape, 1, 0, 140, 100);
  scape.DisplayLines();
  EXPECT_NE(GuardedScreen::At(170, 105), 0);
  EXPECT_EQ(GuardedScreen::At(140, 100), 0);
  EXPECT_NE(GuardedScreen::At(141, 100), 0);
  EXPECT_EQ(GuardedScreen::Drawn().size(), 30u);

  ParkAll(scape);
  GuardedScreen::Clear();
  Place(scape, 1, 1, 100, 50);
  Place(scape, 0, 1, 130, 52);
  scape.DisplayLines();
  EXPECT_NE(GuardedScreen::At(100, 50), 0);
  EXPECT_EQ(GuardedScreen::At(130, 52), 0);
  EXPECT_EQ(GuardedScreen::Drawn().size(), 30u);
}

TEST_F(DrawingTest, MapDrawsEveryCellAndOutlinesTheWindowInBlack) {
  struct Case {
    int16 mapx, mapy;
  };
  for (const Case c : {Case{40, 40}, Case{0, 0}, Case{110, 110}, Case{109, 3}}) {
    landscape scape(-40, -30, 35, 40, 40);
    scape.mapx = c.mapx;
    scape.mapy = c.mapy;
    FillVirtual(static_cast<char>(200));
    scape.Map();
    const int left = c.mapx, top = c.mapy, right = c.mapx + 40, bottom = c.mapy + 40;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        // Runs along the window's first row and column, and one past its
        // last ones; the far corner (right, bottom) is left out.
        const bool outline = ((y == top || y == bottom) && left <= x && x < right) ||
                             ((x == left || x == right) && top <= y && y < bottom);
        const int expected = outline ? 0 : (x < 150 && y < 150) ? 3 * Height(x, y) : 200;
        ASSERT_EQ(GuardedScreen::At(x, y), expected)
            << "window at " << c.mapx << "," << c.mapy << ", pixel " << x << "," << y;
      }
    }
  }
}

TEST(Palette, SetPalleteLoadsTheTerrainRampsIntoRegisters0To107) {
  for (int r = 0; r < 256; ++r) SetDAC(static_cast<char>(r), 63, 1, 63);
  SetPallete();
  struct Case {
    int reg;
    int red, green, blue;
  };
  const Case cases[] = {
      {0, 0, 0, 0},      {1, 0, 0, 54},    {2, 0, 0, 54},    {3, 0, 0, 54},    {4, 8, 0, 0},
      {6, 12, 0, 0},     {26, 52, 0, 0},   {27, 54, 0, 0},   {40, 54, 26, 0},  {53, 54, 52, 0},
      {54, 54, 54, 0},   {57, 54, 54, 6},  {80, 54, 54, 52}, {81, 54, 54, 54}, {87, 54, 54, 54},
      {107, 54, 54, 54}, {108, 63, 1, 63}, {255, 63, 1, 63},
  };
  const std::uint8_t* dac = pc::Palette();
  for (const Case& c : cases) {
    EXPECT_EQ(dac[3 * c.reg], c.red) << "register " << c.reg;
    EXPECT_EQ(dac[3 * c.reg + 1], c.green) << "register " << c.reg;
    EXPECT_EQ(dac[3 * c.reg + 2], c.blue) << "register " << c.reg;
  }
  for (int r = 108; r < 256; ++r) {
    ASSERT_EQ(dac[3 * r] * 10000 + dac[3 * r + 1] * 100 + dac[3 * r + 2], 630163)
        << "register " << r;
  }
}

// ---- the viewer's landscape -------------------------------------------------

// The viewer's terrain for seed 4242: generated, rescaled to 1..29, and the
// mesh built as the viewer builds it.
class ViewerFrameTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitTrigTables(); }

  void SetUp() override {
    ASSERT_TRUE(screen_.entered());
    saved_map_ = map;
    pc::srand(4242);
    map = GeneratePlasma(150);
    for (int x = 0; x < 150; ++x) {
      for (int y = 0; y < 150; ++y) map[x][y] = static_cast<std::uint8_t>(map[x][y] / 9 + 1);
    }
  }

  void TearDown() override {
    for (int x = 0; x < 150; ++x) delete[] map[x];
    delete[] map;
    map = saved_map_;
    EXPECT_TRUE(screen_.GuardsIntact());
  }

  static bool BorderUntouched() {
    for (int x = 0; x < 320; ++x) {
      if (GuardedScreen::At(x, 0) != 0 || GuardedScreen::At(x, 199) != 0) return false;
    }
    for (int y = 0; y < 200; ++y) {
      if (GuardedScreen::At(0, y) != 0 || GuardedScreen::At(319, y) != 0) return false;
    }
    return true;
  }

  GuardedScreen screen_;
  std::uint8_t** saved_map_ = nullptr;
};

TEST_F(ViewerFrameTest, TheLastVertexAndItsTwoLinesAndTheMapOutline) {
  // The three cells under vertex (39, 39) and its neighbours back along z
  // and x.
  ASSERT_EQ(map[79][79], 20);
  ASSERT_EQ(map[79][78], 21);
  ASSERT_EQ(map[78][79], 20);
  landscape scape(-40, -30, 35, 40, 40);
  FillVirtual(0);
  scape.Map();
  scape.DisplayLines();

  // (39, 39) = (38, -10, 113) projects to (7600 / 113, 2000 / 113) = (67, 17),
  // screen (227, 117); (39, 38) = (38, -9, 111) to (68, 16), screen (228, 116);
  // (38, 39) = (36, -10, 113) to (63, 17), screen (223, 117). Both lines are
  // drawn last, in colour 3 x 20: the diagonal to (228, 116) is one pixel,
  // (227, 116); the run to (223, 117) covers 227 down to 224.
  for (const int x : {227, 226, 225, 224}) EXPECT_EQ(GuardedScreen::At(x, 117), 60) << x;
  EXPECT_EQ(GuardedScreen::At(227, 116), 60);

  // The outline: black runs at y 40 and 80 over x 40..79, at x 40 and 80
  // over y 40..79; the corner (80, 80) keeps its map colour.
  for (int k = 40; k < 80; ++k) {
    EXPECT_EQ(GuardedScreen::At(k, 40), 0) << k;
    EXPECT_EQ(GuardedScreen::At(k, 80), 0) << k;
    EXPECT_EQ(GuardedScreen::At(40, k), 0) << k;
    EXPECT_EQ(GuardedScreen::At(80, k), 0) << k;
  }
  EXPECT_EQ(GuardedScreen::At(80, 80), 3 * map[80][80]);
  EXPECT_EQ(GuardedScreen::At(39, 40), 3 * map[39][40]);
  EXPECT_EQ(GuardedScreen::At(40, 39), 3 * map[40][39]);
  EXPECT_EQ(GuardedScreen::At(81, 79), 3 * map[81][79]);

  FillVirtual(0);
  scape.DisplayLines();
  EXPECT_TRUE(BorderUntouched());
  EXPECT_GT(GuardedScreen::Drawn().size(), 2000u) << "most of the mesh is on the screen";
}

// The mesh brought towards the eye, through it and past it (the S key),
// while it turns: vertices at depth 0 and behind the eye never put a line on
// the screen's outermost rows and columns, nor outside the buffer.
TEST_F(ViewerFrameTest, NearAndBehindTheEyeNothingTouchesTheBorder) {
  landscape scape(-40, -30, 35, 40, 40);
  for (int pass = 0; pass < 160; ++pass) {
    scape.Translate(pass % 7 == 0 ? 1 : 0, 0, -1);
    if (pass % 3 == 0) {
      scape.angle = static_cast<int16>(scape.angle + 5);
      scape.Rotate();
    }
    scape.Project();
    FillVirtual(0);
    scape.DisplayLines();
    ASSERT_TRUE(BorderUntouched()) << "pass " << pass;
    ASSERT_TRUE(screen_.GuardsIntact()) << "pass " << pass;
  }
}

}  // namespace
