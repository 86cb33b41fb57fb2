// The mesh in 16-bit arithmetic: perspective projection, construction over
// a window of the height map, window movement, translation and rotation
// about the pivot.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "landscape/fixture_map.h"
#include "landscape/landscape.h"
#include "sincos/sincos.h"

namespace {

using pc::int16;
using testing_map::FixtureMap;
using testing_map::Height;

// Both bounds are strict, so the accepted range is x -159..158 and y -99..98. With the centre at
// (160, 100), that is columns 1..318 and rows 1..198: a vertex on the outermost row or column
// counts as off the screen.
bool OnScreen(const vpoint& v) { return -160 < v.x && v.x < 159 && -100 < v.y && v.y < 99; }

// The expected arithmetic is tx times 200 and ty times -200, each product cut to its low 16 bits
// and only then divided by tz. The cut matters at tx 200: 40000 becomes -25536, and -25536 / 400 =
// -63.84 gives -63, where a wide product would give 100.
TEST(Project, SixteenBitProductsAndQuotientsTruncatedTowardZero) {
  struct Case {
    int16 tx, ty, tz;
    int16 x, y;
    const char* why;
  };
  const Case cases[] = {
      {38, -1, 35, 217, 5, "7600 / 35 = 217.1 and 200 / 35 = 5.7, truncated"},
      {-1, 0, 35, -5, 0, "-200 / 35 = -5.7 truncates toward zero"},
      {200, 0, 400, -63, 0, "200 x 200 keeps its low 16 bits, -25536"},
      {0, 200, 400, 0, 63, "-200 x 200 = -40000 keeps its low 16 bits, 25536"},
      {10, -10, -50, -40, -40, "behind the eye: mirrored through the centre"},
      {-7, 7, 2, -700, -700, "y is negated: a high vertex shows high"},
      {1, 1, -32768, 0, 0, "the most negative depth"},
  };
  for (const Case& c : cases) {
    // The base position stays at the origin and only tx, ty and tz are set, so a projection that
    // read x, y and z would miss the expected values.
    point p(0, 0, 0);
    p.tx = c.tx;
    p.ty = c.ty;
    p.tz = c.tz;
    const vpoint v = Project(p);
    EXPECT_EQ(v.x, c.x) << "(" << c.tx << ", " << c.ty << ", " << c.tz << "): " << c.why;
    EXPECT_EQ(v.y, c.y) << "(" << c.tx << ", " << c.ty << ", " << c.tz << "): " << c.why;
  }
  // Only the current position is read.
  point moved(100, 100, 1);
  // Reading the base (100, 100, 1) instead would give 200 x 100 / 1 = 20000, far from the 217
  // expected below.
  moved.tx = 38;
  moved.ty = -1;
  moved.tz = 35;
  EXPECT_EQ(Project(moved).x, 217);
}

// Neither a zero depth nor the one quotient that does not fit 16 bits may
// stop the program; a zero depth lands where no vertex is drawn.
TEST(Project, ZeroDepthAndTheOverflowingQuotientDoNotTrap) {
  point zero(0, 0, 0);
  for (const int16 t : {int16{0}, int16{1}, int16{-1}, int16{-32768}, int16{32767}}) {
    zero.tx = t;
    zero.ty = t;
    EXPECT_FALSE(OnScreen(Project(zero))) << "t = " << t;
  }
  // 200 x 4096 = 819200 is 32768 modulo 2^16: -32768 / -1 on both axes.
  point overflow(4096, 4096, -1);
  // The true quotient is 32768, one more than an int16 holds, and it wraps to -32768. The y
  // product, -819200, has the same low 16 bits, so both axes meet the case.
  const vpoint v = Project(overflow);
  EXPECT_EQ(v.x, -32768);
  EXPECT_EQ(v.y, -32768);
}

TEST(Point, ConstructorsAndTheFreeTranslateFillBothPositions) {
  const point p(3, -4, 5);
  EXPECT_EQ((std::array<int16, 6>{p.x, p.y, p.z, p.tx, p.ty, p.tz}),
            (std::array<int16, 6>{3, -4, 5, 3, -4, 5}));
  const point d;
  EXPECT_EQ((std::array<int16, 3>{d.x, d.y, d.z}), (std::array<int16, 3>{0, 0, 0}));
  const vpoint v;
  EXPECT_EQ(v.x, 0);
  EXPECT_EQ(v.y, 0);

  // From the base position; both sets of the result hold the moved one.
  point q(10, 20, 30);
  // Current and base positions now disagree, so the sums 11, 18 and 33 can come only from the base
  // (10, 20, 30).
  q.tx = 99;
  q.ty = 99;
  q.tz = 99;
  const point r = Translate(q, 1, -2, 3);
  EXPECT_EQ((std::array<int16, 6>{r.x, r.y, r.z, r.tx, r.ty, r.tz}),
            (std::array<int16, 6>{11, 18, 33, 11, 18, 33}));
  // Coordinates wrap at both ends of the 16-bit range instead of saturating: 32767 + 1 becomes
  // -32768, and -32768 - 1 becomes 32767.
  const point w = Translate(point(32767, -32768, 0), 1, -1, 0);
  EXPECT_EQ(w.x, -32768);
  EXPECT_EQ(w.y, 32767);
}

class MeshTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. fixture_ is built anew for each test and before
  // its body, so the global map is in place by the time a landscape reads it.
  static void SetUpTestSuite() { InitTrigTables(); }
  FixtureMap fixture_;
};

// The viewer's landscape: x -40..38 and z 35..113 in steps of 2, y the
// height under the vertex minus 30, pivot (0, 75).
TEST_F(MeshTest, ConstructorLaysTheGridOverTheWindowAndProjectsIt) {
  landscape scape(-40, -30, 35, 40, 40);
  EXPECT_EQ(scape.nx, 40);
  EXPECT_EQ(scape.nz, 40);
  EXPECT_EQ(scape.pivotx, 0);
  EXPECT_EQ(scape.pivotz, 75);
  EXPECT_EQ(scape.yoffset, -30);
  EXPECT_EQ(scape.mapx, 40);
  EXPECT_EQ(scape.mapy, 40);
  EXPECT_EQ(scape.angle, 0);
  struct Case {
    int i, j;
    int16 x, z;
  };
  // The vertices (1, 0) and (0, 1) show that the first index steps x and the second steps z. (20,
  // 20) lies exactly on the pivot, and the others are corners.
  for (const Case c : {Case{0, 0, -40, 35}, Case{39, 39, 38, 113}, Case{1, 0, -38, 35},
                       Case{0, 1, -40, 37}, Case{20, 20, 0, 75}, Case{39, 0, 38, 35}}) {
    const point& p = scape.pts[c.i][c.j];
    EXPECT_EQ(p.x, c.x) << c.i << "," << c.j;
    EXPECT_EQ(p.z, c.z) << c.i << "," << c.j;
  }
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 40; ++j) {
      const point& p = scape.pts[i][j];
      // The first index goes with mapx and the second with mapy. Height is not symmetric, so
      // swapping them would fail here.
      ASSERT_EQ(p.y, Height(40 + i, 40 + j) - 30) << i << "," << j;
      ASSERT_EQ(p.tx, p.x);
      ASSERT_EQ(p.ty, p.y);
      ASSERT_EQ(p.tz, p.z);
      // Construction already leaves valid projections, so a new mesh can be drawn without a call
      // to Project.
      const vpoint expected = Project(p);
      ASSERT_EQ(scape.vpts[i][j].x, expected.x) << i << "," << j;
      ASSERT_EQ(scape.vpts[i][j].y, expected.y) << i << "," << j;
    }
  }
}

// The window is 40 cells wide, so origin 110 reads up to index 149, the last of the 150 x 150 map,
// and 111 would reach 150. The far corner's height is 1 + (5 x 149 + 3 x 149) % 29 = 4, with a y
// offset of 0. Exit code 3 shows that the constructor returned.
TEST_F(MeshTest, ConstructorAcceptsOrigin110AndEndsTheRunAt111) {
  // Run apart too: a constructor that ended the run at 110 would end this
  // test's process with status 0 as well.
  EXPECT_EXIT(
      {
        landscape corner(0, 0, 50, 110, 110);
        std::fprintf(stderr, "built, far corner %d", corner.pts[39][39].y);
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "built, far corner 4$");
  // A refused origin ends the process with status 0 from inside the constructor, with nothing
  // written to stderr. Each axis is checked on its own.
  EXPECT_EXIT(landscape(0, 0, 50, 111, 0), ::testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(landscape(0, 0, 50, 0, 111), ::testing::ExitedWithCode(0), "^$");
  // A negative origin would read outside the map.
  EXPECT_EXIT(landscape(0, 0, 50, -1, 0), ::testing::ExitedWithCode(0), "^$");
}

// Move keeps each origin within 0..109, one short of the 110 the constructor accepts. A step is
// taken whole or not at all: from (109, 50) by (1, 1), y stays at 50 because x may not advance.
TEST_F(MeshTest, MoveShiftsTheWindowWithinItsStrictBounds) {
  struct Case {
    int16 from_x, from_y, dx, dy;
    int16 to_x, to_y;
  };
  const Case cases[] = {
      {109, 50, 1, 0, 109, 50}, {109, 50, 1, 1, 109, 50}, {0, 50, -1, 0, 0, 50},
      {108, 50, 1, 0, 109, 50}, {50, 109, 0, 1, 50, 109}, {50, 0, 0, -1, 50, 0},
      {50, 108, 0, 1, 50, 109}, {0, 0, -1, 1, 0, 0},      {50, 50, 1, -1, 51, 49},
      {1, 1, -1, -1, 0, 0},     {20, 30, 0, 1, 20, 31},
  };
  for (const Case& c : cases) {
    landscape scape(-40, -30, 35, c.from_x, c.from_y);
    scape.Move(c.dx, c.dy);
    EXPECT_EQ(scape.mapx, c.to_x) << "from " << c.from_x << "," << c.from_y << " by " << c.dx << ","
                                  << c.dy;
    EXPECT_EQ(scape.mapy, c.to_y) << "from " << c.from_x << "," << c.from_y << " by " << c.dx << ","
                                  << c.dy;
  }
}

TEST_F(MeshTest, MoveRewritesOnlyTheCurrentHeights) {
  landscape scape(-40, -30, 35, 40, 40);
  // Turning first makes tx and tz differ from x and z, so a Move that copied the base position
  // over the current one would be caught.
  scape.angle = 30;
  scape.Rotate();
  const point before = scape.pts[7][9];
  const vpoint projected = scape.vpts[7][9];
  scape.Move(1, 2);
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 40; ++j) {
      ASSERT_EQ(scape.pts[i][j].ty, Height(41 + i, 42 + j) - 30) << i << "," << j;
      ASSERT_EQ(scape.pts[i][j].y, Height(40 + i, 40 + j) - 30) << "base y keeps its height";
    }
  }
  const point& after = scape.pts[7][9];
  EXPECT_EQ((std::array<int16, 5>{after.x, after.z, after.tx, after.tz, after.y}),
            (std::array<int16, 5>{before.x, before.z, before.tx, before.tz, before.y}));
  // Move leaves the projections stale; the new heights reach the screen only after a call to
  // Project.
  EXPECT_EQ(scape.vpts[7][9].x, projected.x);
  EXPECT_EQ(scape.vpts[7][9].y, projected.y);
}

TEST_F(MeshTest, TranslateMovesBothPositionsThePivotAndTheHeightOffset) {
  landscape scape(-40, -30, 35, 40, 40);
  const vpoint projected = scape.vpts[3][4];
  // Vertex (3, 4) starts at x -34, z 43 and ends at -32, 36. The pivot takes the same x and z
  // shift, from (0, 75) to (2, 68), so later turns stay centred on the mesh.
  scape.Translate(2, 5, -7);
  EXPECT_EQ(scape.pivotx, 2);
  EXPECT_EQ(scape.pivotz, 68);
  EXPECT_EQ(scape.yoffset, -25);
  const point& p = scape.pts[3][4];
  const int16 y = static_cast<int16>(Height(43, 44) - 25);
  EXPECT_EQ((std::array<int16, 6>{p.x, p.y, p.z, p.tx, p.ty, p.tz}),
            (std::array<int16, 6>{-32, y, 36, -32, y, 36}));
  EXPECT_EQ(scape.vpts[3][4].x, projected.x) << "projections wait for Project";

  // The window move keeps the vertical shift.
  scape.Move(0, 1);
  // Move rebuilds ty from the map and yoffset, not from the old ty. Had Translate left yoffset at
  // -30, this step would drop the mesh by 5.
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 40; ++j) ASSERT_EQ(scape.pts[i][j].ty, Height(40 + i, 41 + j) - 25);
  }
}

// Offsets from the pivot (0, 75) of the viewer's mesh: vertex (i, j) has
// dx = 2i - 40 and dz = 2j - 40.
TEST_F(MeshTest, RotateTurnsBaseOffsetsWith32BitProductsAndAFlooringShift) {
  // With c and s the cosine and sine scaled by 65536, the turned offsets are (dx c + dz s) >> 16
  // and (dz c - dx s) >> 16. The largest table value is 65535, so 10 becomes 655350 >> 16 = 9,
  // while -10 floors from -9.9998 back to -10.
  struct Case {
    int16 angle;
    int i, j;
    int16 dx, dz;  // after the turn
    const char* why;
  };
  const Case cases[] = {
      {0, 25, 20, 9, 0, "x 10 at angle 0 loses a unit: 65535 / 65536"},
      {0, 15, 20, -10, 0, "x -10 keeps its value: the shift floors"},
      {0, 20, 25, 0, 9, "z 10 loses a unit too"},
      {0, 20, 15, 0, -10, "z -10"},
      {0, 20, 20, 0, 0, "the pivot's own vertex"},
      {360, 25, 20, 9, 0, "a full turn is angle 0"},
      {-360, 15, 20, -10, 0, "and so is a full turn back"},
      {90, 20, 25, 9, 0, "clockwise: the far side swings towards +x"},
      {90, 25, 20, 0, -10, "and the right side towards the eye"},
      {180, 25, 20, -10, 0, "a half turn"},
      {180, 15, 20, 9, 0, "a half turn of -10"},
      {30, 0, 39, -16, 52, "(-40 x 56754 + 38 x 32767) >> 16: products beyond 16 bits"},
      {45, 39, 39, 53, 0, "(38 x 46340 x 2) >> 16"},
      {45, 0, 0, -57, 0, "-3707200 >> 16 floors to -57"},
  };
  for (const Case& c : cases) {
    landscape scape(-40, -30, 35, 40, 40);
    scape.angle = c.angle;
    scape.Rotate();
    const point& p = scape.pts[c.i][c.j];
    // The pivot's x is 0, so tx is the turned offset itself; tz needs the pivot's 75 added.
    EXPECT_EQ(p.tx, c.dx) << "angle " << c.angle << ", vertex " << c.i << "," << c.j << ": "
                          << c.why;
    EXPECT_EQ(p.tz, 75 + c.dz) << "angle " << c.angle << ", vertex " << c.i << "," << c.j << ": "
                               << c.why;
  }
}

TEST_F(MeshTest, RotateStartsFromTheBaseEveryTimeAndTurnsAboutTheMovedPivot) {
  landscape scape(-40, -30, 35, 40, 40);
  const point start = scape.pts[25][20];
  // The 72 turns of 5 degrees add up to 360. If each turn started from the previous result, the
  // units lost to the shift would pile up; starting from the base, only the last turn's loss
  // remains.
  for (int step = 0; step < 72; ++step) {
    scape.angle = static_cast<int16>(scape.angle + 5);
    scape.Rotate();
  }
  // Back at angle 360: the positive offset stands one unit nearer the pivot.
  EXPECT_EQ(scape.pts[25][20].tx, 9);
  EXPECT_EQ(scape.pts[25][20].tz, 75);
  EXPECT_EQ(scape.pts[15][20].tx, -10);
  const point& p = scape.pts[25][20];
  EXPECT_EQ((std::array<int16, 3>{p.x, p.y, p.z}),
            (std::array<int16, 3>{start.x, start.y, start.z}));
  // The axis is vertical, so a turn leaves the current height as it was.
  EXPECT_EQ(p.ty, start.ty);
  scape.Rotate();
  EXPECT_EQ(scape.pts[25][20].tx, 9) << "the same angle twice gives the same result";

  // After Translate(0, 0, 10) the axis is at x 0, z 85.
  landscape moved(-40, -30, 35, 40, 40);
  moved.Translate(0, 0, 10);
  moved.angle = 90;
  moved.Rotate();
  // This vertex sits on the moved axis and must stay put. About the old axis at z 75 its offset
  // would be 10, and the quarter turn would carry it to x 9.
  EXPECT_EQ(moved.pts[20][20].tx, 0);
  EXPECT_EQ(moved.pts[20][20].tz, 85);
  // The offset of 10 along x swings towards the eye, to z 85 - 10 = 75; below, the offset of 10
  // along z becomes x 9.
  EXPECT_EQ(moved.pts[25][20].tx, 0);
  EXPECT_EQ(moved.pts[25][20].tz, 75);
  EXPECT_EQ(moved.pts[20][25].tx, 9);
  EXPECT_EQ(moved.pts[20][25].tz, 85);
}

TEST_F(MeshTest, ProjectRefreshesEveryProjection) {
  landscape scape(-40, -30, 35, 40, 40);
  // Translate and Rotate change the points, and Project then brings the stored projections up to
  // date, so it has to come last before drawing.
  scape.Translate(3, 0, -20);
  scape.angle = 10;
  scape.Rotate();
  scape.Project();
  for (int i = 0; i < 40; ++i) {
    for (int j = 0; j < 40; ++j) {
      const vpoint expected = Project(scape.pts[i][j]);
      ASSERT_EQ(scape.vpts[i][j].x, expected.x) << i << "," << j;
      ASSERT_EQ(scape.vpts[i][j].y, expected.y) << i << "," << j;
    }
  }
}

}  // namespace
