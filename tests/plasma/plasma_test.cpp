// The plasma generator: the number and order of its draws, corner seeding
// that wraps, displacement and clamping, cells that are never rewritten,
// the copy into the map, and the palette routine's DAC loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "pc/machine.h"
#include "pc/pc.h"
#include "plasma/plasma.h"

namespace {

using pc::int16;

// A working grid the test owns, set up as GeneratePlasma would.
class Grid {
 public:
  explicit Grid(int16 size) : cells_(static_cast<std::size_t>(size * size), 0) {
    GRIDSIZE = size;
    MASK = static_cast<int16>(size * size);
    grid = cells_.data();
  }
  ~Grid() { grid = nullptr; }
  Grid(const Grid&) = delete;
  Grid& operator=(const Grid&) = delete;

  std::uint8_t& at(int x, int y) { return cells_[static_cast<std::size_t>(x + y * GRIDSIZE)]; }
  std::vector<std::uint8_t>& cells() { return cells_; }

 private:
  std::vector<std::uint8_t> cells_;
};

// How many draws were taken since srand(seed): the next three values are
// looked up in the sequence replayed from the seed. -1 if not found.
int DrawsSince(pc::uint16 seed, int limit) {
  const int next[3] = {pc::rand(), pc::rand(), pc::rand()};
  pc::srand(seed);
  std::vector<int> seq;
  seq.reserve(static_cast<std::size_t>(limit) + 3);
  for (int i = 0; i < limit + 3; ++i) seq.push_back(pc::rand());
  for (int i = 0; i <= limit; ++i) {
    if (seq[i] == next[0] && seq[i + 1] == next[1] && seq[i + 2] == next[2]) return i;
  }
  return -1;
}

class Map {
 public:
  Map(pc::uint16 seed, int16 size) : size_(size) {
    pc::srand(seed);
    rows_ = GeneratePlasma(size);
  }
  ~Map() {
    for (int x = 0; x < size_; ++x) delete[] rows_[x];
    delete[] rows_;
  }
  Map(const Map&) = delete;
  Map& operator=(const Map&) = delete;
  std::uint8_t at(int x, int y) const { return rows_[x][y]; }

 private:
  int16 size_;
  std::uint8_t** rows_;
};

// Seeds found by replaying the generator offline. Corners are seeded in
// the order (0, 0), (149, 0), (149, 149), (0, 149), after the base level.
struct GenerateCase {
  const char* name;
  pc::uint16 seed;
  int draws;
  int zero_x, zero_y;  // the corner seeded 0, or -1
  bool stays_zero;
};

TEST(GeneratePlasma, DrawsAndCellsOfAFullMap) {
  const GenerateCase cases[] = {
      {"no corner seeded 0", 1, 16599, -1, -1, false},  // 1 + 4 + 16,594 midpoints
      {"(0, 0) seeded 0 stays 0", 332, 16599, 0, 0, true},
      {"(149, 149) seeded 0 stays 0", 108, 16599, 149, 149, true},
      {"(149, 0) seeded 0 is set again", 1797, 16600, 149, 0, false},
      {"(0, 149) seeded 0 is set again", 201, 16600, 0, 149, false},
  };
  for (const GenerateCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Map map(c.seed, 150);
    EXPECT_EQ(DrawsSince(c.seed, 17000), c.draws);
    EXPECT_EQ(GRIDSIZE, 150);
    EXPECT_EQ(MASK, 22500);
    EXPECT_EQ(grid, nullptr);
    int zeros = 0;
    for (int x = 0; x < 150; ++x) {
      for (int y = 0; y < 150; ++y) zeros += map.at(x, y) == 0;
    }
    EXPECT_EQ(zeros, c.stays_zero ? 1 : 0);
    if (c.stays_zero) {
      EXPECT_EQ(map.at(c.zero_x, c.zero_y), 0);
    } else if (c.zero_x == 149) {
      // Right midpoint of (147, 0)-(149, 1): the mean of 0 and (149, 1), d = 0.
      EXPECT_EQ(map.at(149, 0), std::max(1, map.at(149, 1) / 2));
    } else if (c.zero_x == 0) {
      // Bottom midpoint of (0, 147)-(1, 149): the mean of 0 and (1, 149).
      EXPECT_EQ(map.at(0, 149), std::max(1, map.at(1, 149) / 2));
    }
  }
}

// The copy puts grid index x + y * size at map[x][y].
TEST(GeneratePlasma, MapIsTheGridByColumn) {
  constexpr pc::uint16 kSeed = 4242;
  std::vector<std::uint8_t> cells;
  {
    Grid g(150);
    pc::srand(kSeed);
    BlankGrid(0, 0, 149, 149);
    NewLand(0, 0, 149, 149);
    cells = g.cells();
  }
  const Map map(kSeed, 150);
  EXPECT_EQ(map.at(1, 0), cells[1]);
  EXPECT_EQ(map.at(0, 1), cells[150]);
  for (int i = 0; i < 150 * 150; ++i) {
    ASSERT_EQ(map.at(i % 150, i / 150), cells[static_cast<std::size_t>(i)]) << "index " << i;
  }
}

TEST(GeneratePlasma, EdgesOfTheSizeRange) {
  // 181 x 181 is the largest square a 16-bit index holds.
  for (int16 size : {int16{6}, int16{7}, int16{181}}) {
    SCOPED_TRACE(size);
    const Map map(77, size);
    EXPECT_EQ(MASK, size * size);
    for (int x = 0; x < size; ++x) {
      for (int y = 0; y < size; ++y) {
        const bool corner = (x == 0 || x == size - 1) && (y == 0 || y == size - 1);
        if (!corner) {
          ASSERT_NE(map.at(x, y), 0) << x << "," << y;
        }
      }
    }
  }
}

// On a 2 x 2 grid NewLand seeds the corners and the subdivision stops at
// once, so every draw shows in a corner.
struct SeedCase {
  const char* name;
  std::array<std::uint8_t, 4> before;  // (0,0), (1,0), (1,1), (0,1)
  pc::uint16 seed;
  std::array<std::uint8_t, 4> after;
  int draws;
};

TEST(NewLand, SeedsTheCornersAroundALevel) {
  const SeedCase cases[] = {
      // Blank: one draw for the level, no 1-in-32 test, then four corners.
      {"level 10 + remainder 0 wraps to 226", {0, 0, 0, 0}, 16289, {226, 247, 233, 6}, 5},
      {"level 250 + remainder 79 wraps to 33", {0, 0, 0, 0}, 29003, {33, 4, 242, 6}, 5},
      {"level 40 + remainder 0 gives 0", {0, 0, 0, 0}, 20105, {0, 18, 38, 29}, 5},
      // Set corners: the test draw (346 % 32 = 26) keeps their mean, 61 / 3 = 20.
      {"mean of the set corners", {10, 20, 0, 31}, 1, {10, 20, 30, 31}, 2},
      // The test draw 0 % 32 = 0: a new level, 346 % 256 = 90.
      {"a test draw of 0 draws a new level", {10, 20, 0, 31}, 0, {10, 20, 100, 31}, 3},
      {"all set: only the test draw", {10, 20, 30, 40}, 1, {10, 20, 30, 40}, 1},
  };
  for (const SeedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Grid g(2);
    g.at(0, 0) = c.before[0];
    g.at(1, 0) = c.before[1];
    g.at(1, 1) = c.before[2];
    g.at(0, 1) = c.before[3];
    pc::srand(c.seed);
    NewLand(0, 0, 1, 1);
    EXPECT_EQ((std::array<std::uint8_t, 4>{g.at(0, 0), g.at(1, 0), g.at(1, 1), g.at(0, 1)}),
              c.after);
    EXPECT_EQ(DrawsSince(c.seed, 10), c.draws);
  }
}

// Displacement on the 150 grid (divisor 25). The seed gives the one draw r.
struct PixelCase {
  const char* name;
  int end1, end2;  // values at (x1, y1) and (x2, y2)
  int16 x, y, x1, y1, x2, y2;
  pc::uint16 seed;
  int16 value;
};

TEST(RandPixel, DisplacesAndClamps) {
  const PixelCase cases[] = {
      // 250 + (74 * 99) / 25 = 543
      {"clamped to 255", 250, 250, 74, 0, 0, 0, 148, 0, 378, 255},
      // 3 + (37 * -100) / 25 = -145; the mean of 3 and 4 is 3
      {"clamped to 1", 3, 4, 37, 0, 0, 0, 74, 0, 0, 1},
      // -37 / 25 is -1 toward zero, not -2
      {"division truncates toward zero", 100, 100, 37, 0, 0, 0, 74, 0, 144, 99},
      // d is 2, from the first end: 100 + 198 / 25
      {"distance from the first end only", 100, 100, 2, 0, 0, 0, 5, 0, 378, 107},
      // 100 + (5 * 99) / 25
      {"distance along a column", 100, 100, 0, 5, 0, 0, 0, 10, 378, 119},
      {"d = 0 gives the mean", 100, 101, 3, 3, 3, 3, 5, 3, 378, 100},
      {"d = 0 and mean 0 gives 1", 0, 1, 3, 3, 3, 3, 5, 3, 25, 1},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.name);
    Grid g(150);
    g.at(c.x1, c.y1) = static_cast<std::uint8_t>(c.end1);
    g.at(c.x2, c.y2) = static_cast<std::uint8_t>(c.end2);
    pc::srand(c.seed);
    EXPECT_EQ(RandPixel(c.x, c.y, c.x1, c.y1, c.x2, c.y2), c.value);
    EXPECT_EQ(g.at(c.x, c.y), c.value);
    EXPECT_EQ(DrawsSince(c.seed, 10), 1);
  }
}

// Subdivision on a 6 x 6 grid (divisor 1, so each draw shows as r).
struct SplitCase {
  const char* name;
  std::vector<std::array<int, 3>> set;  // x, y, value before
  int16 x1, y1, x2, y2;
  std::vector<std::array<int, 3>> want;  // x, y, value after
  int draws;
};

TEST(DoPlasma, FillsOnlyWhatIsUnset) {
  const std::vector<std::array<int, 3>> corners = {
      {0, 0, 100}, {2, 0, 100}, {2, 2, 100}, {0, 2, 100}};
  std::vector<std::array<int, 3>> midpoints = corners;
  midpoints.insert(midpoints.end(), {{1, 0, 40}, {2, 1, 80}, {1, 2, 120}, {0, 1, 200}});
  std::vector<std::array<int, 3>> with_centre = midpoints;
  with_centre.push_back({1, 1, 7});

  const SplitCase cases[] = {
      // Seed 1 draws 346, 130, 10982, 1090: r = 46, 30, 82, -10.
      {"top, right, bottom, left, then the centre",
       corners,
       0,
       0,
       2,
       2,
       {{1, 0, 146}, {2, 1, 130}, {1, 2, 182}, {0, 1, 90}, {1, 1, 137}},
       4},
      {"set midpoints draw nothing", midpoints, 0, 0, 2, 2, {{1, 1, 110}}, 0},  // 440 >> 2
      {"a set centre is kept", with_centre, 0, 0, 2, 2, {{1, 1, 7}}, 0},
      {"one cell apart both ways: nothing", corners, 0, 0, 1, 1, {}, 0},
      // Two columns wide, still subdivided down its length.
      {"a thin rectangle is subdivided",
       {{0, 0, 100}, {1, 0, 100}, {1, 4, 100}, {0, 4, 100}},
       0,
       0,
       1,
       4,
       {{0, 1, 212},
        {1, 1, 136},
        {0, 2, 160},
        {1, 2, 192},
        {0, 3, 86},
        {1, 3, 163},
        {0, 0, 100},
        {1, 4, 100}},
       6},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    Grid g(6);
    for (const auto& [x, y, v] : c.set) g.at(x, y) = static_cast<std::uint8_t>(v);
    std::vector<std::uint8_t> expected = g.cells();
    for (const auto& [x, y, v] : c.want)
      expected[static_cast<std::size_t>(x + 6 * y)] = static_cast<std::uint8_t>(v);
    pc::srand(1);
    DoPlasma(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(g.cells(), expected);
    EXPECT_EQ(DrawsSince(1, 10), c.draws);
  }
}

TEST(BlankGrid, ClearsTheInclusiveRectangleOnly) {
  Grid g(6);
  for (std::uint8_t& c : g.cells()) c = 9;
  BlankGrid(1, 2, 3, 4);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 6; ++x) {
      const bool inside = x >= 1 && x <= 3 && y >= 2 && y <= 4;
      EXPECT_EQ(g.at(x, y), inside ? 0 : 9) << x << "," << y;
    }
  }
}

// ---- SetPalette ----

std::vector<std::pair<pc::uint16, std::uint8_t>> g_writes;

void Record(pc::uint16 port, std::uint8_t value) { g_writes.emplace_back(port, value); }

std::array<int, 3> Register(int index) {
  pc::outportb(pc::kDacReadIndex, static_cast<std::uint8_t>(index));
  const int r = pc::inportb(pc::kDacData);
  const int g = pc::inportb(pc::kDacData);
  const int b = pc::inportb(pc::kDacData);
  return {r, g, b};
}

TEST(SetPalette, LoadsRegisters1To255InItsOrder) {
  pc::outportb(pc::kDacWriteIndex, 0);
  for (std::uint8_t v : {11, 22, 33}) pc::outportb(pc::kDacData, v);

  g_writes.clear();
  pc::ObservePortWrites(Record);
  SetPalette();
  pc::ObservePortWrites(nullptr);

  // Each register: its number to 3C8h, then red, green, blue to 3C9h.
  ASSERT_EQ(g_writes.size(), 255u * 4);
  std::vector<int> order;
  for (std::size_t i = 0; i < g_writes.size(); i += 4) {
    ASSERT_EQ(g_writes[i].first, pc::kDacWriteIndex) << i;
    for (std::size_t c = 1; c < 4; ++c) ASSERT_EQ(g_writes[i + c].first, pc::kDacData) << i;
    order.push_back(g_writes[i].second);
  }
  EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 8),
            (std::vector<int>{16, 32, 48, 1, 17, 33, 49, 2}));
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < 255; ++i) ASSERT_EQ(sorted[static_cast<std::size_t>(i)], i + 1);

  EXPECT_EQ(Register(0), (std::array<int, 3>{11, 22, 33}));
  const std::pair<int, std::array<int, 3>> samples[] = {
      {1, {0, 0, 3}},     {15, {0, 0, 40}},    {16, {10, 10, 10}},  {31, {40, 25, 20}},
      {32, {41, 26, 20}}, {40, {9, 50, 3}},    {48, {3, 63, 3}},    {63, {60, 63, 60}},
      {79, {0, 0, 26}},   {127, {40, 42, 40}}, {191, {20, 21, 20}}, {192, {0, 0, 3}},
      {208, {3, 3, 3}},   {255, {3, 3, 3}},
  };
  for (const auto& [reg, rgb] : samples) EXPECT_EQ(Register(reg), rgb) << "register " << reg;
}

}  // namespace
