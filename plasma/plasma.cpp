#include "plasma/plasma.h"

#include <cstddef>

using pc::int16;

int16 GRIDSIZE;
int16 MASK;
std::uint8_t* grid;

namespace {

// Cell (x, y) of the working grid: index (x + y * GRIDSIZE) % MASK, in
// 16-bit arithmetic. Every coordinate the generator forms is on the grid,
// so the index is 0..MASK - 1 before the remainder, which then changes
// nothing: the division is done only for an index outside that range.
// (The terrain's start-up is mostly these look-ups.)
std::uint8_t& Cell(int16 x, int16 y) {
  int16 index = pc::add16(x, pc::mul16(y, GRIDSIZE));
  if (index < 0 || index >= MASK) index = pc::rem16(index, MASK);
  return grid[static_cast<pc::uint16>(index)];
}

// rand() % m, as the 16-bit remainder of a value 0..32767.
int16 Draw(int16 m) { return pc::rem16(static_cast<int16>(pc::rand()), m); }

int16 Abs(int16 v) { return v < 0 ? pc::wrap16(-std::int32_t{v}) : v; }

// Loads one palette register the way the DAC is programmed: index to 3C8h,
// then red, green and blue to 3C9h, with interrupts off in between.
void LoadRegister(int reg, int16 red, int16 green, int16 blue) {
  pc::disable();
  pc::outportb(pc::kDacWriteIndex, static_cast<std::uint8_t>(reg));
  pc::outportb(pc::kDacData, static_cast<std::uint8_t>(red));
  pc::outportb(pc::kDacData, static_cast<std::uint8_t>(green));
  pc::outportb(pc::kDacData, static_cast<std::uint8_t>(blue));
  pc::enable();
}

}  // namespace

std::uint8_t** GeneratePlasma(int16 size) {
  auto** result = new std::uint8_t*[static_cast<std::size_t>(size)];
  for (int i = 0; i < size; ++i) result[i] = new std::uint8_t[static_cast<std::size_t>(size)];
  grid = new std::uint8_t[static_cast<std::size_t>(size) * static_cast<std::size_t>(size)];
  GRIDSIZE = size;
  MASK = pc::mul16(GRIDSIZE, GRIDSIZE);
  const int16 last = pc::sub16(size, 1);
  BlankGrid(0, 0, last, last);
  NewLand(0, 0, last, last);
  for (int y = 0; y < size; ++y) {
    const std::uint8_t* row = grid + static_cast<std::ptrdiff_t>(y) * size;
    for (int x = 0; x < size; ++x) result[x][y] = row[x];
  }
  delete[] grid;
  grid = nullptr;
  return result;
}

void BlankGrid(int16 x1, int16 y1, int16 x2, int16 y2) {
  for (int16 y = y1; y <= y2; ++y) {
    for (int16 x = x1; x <= x2; ++x) Cell(x, y) = 0;
  }
}

void NewLand(int16 x1, int16 y1, int16 x2, int16 y2) {
  const int16 cx[4] = {x1, x2, x2, x1};
  const int16 cy[4] = {y1, y1, y2, y2};
  int16 sum = 0;
  int16 count = 0;
  for (int c = 0; c < 4; ++c) {
    const std::uint8_t v = Cell(cx[c], cy[c]);
    if (v != 0) {
      sum = pc::add16(sum, v);
      ++count;
    }
  }
  // No corner set, or one time in 32, a new level is drawn; the one-in-32
  // draw is taken only when some corner is set.
  const int16 level = (sum == 0 || Draw(32) == 0) ? Draw(256) : pc::div16(sum, count);
  // Not clamped: level - 40 .. level + 39 wraps into a byte, and can be 0.
  for (int c = 0; c < 4; ++c) {
    std::uint8_t& cell = Cell(cx[c], cy[c]);
    if (cell == 0) {
      cell = static_cast<std::uint8_t>(pc::sub16(pc::add16(Draw(80), level), 40) & 0xFF);
    }
  }
  DoPlasma(x1, y1, x2, y2);
}

void DoPlasma(int16 x1, int16 y1, int16 x2, int16 y2) {
  if (pc::sub16(x2, x1) <= 1 && pc::sub16(y2, y1) <= 1) return;
  const int16 mx = static_cast<int16>(pc::add16(x1, x2) >> 1);
  const int16 my = static_cast<int16>(pc::add16(y1, y2) >> 1);

  // In this order: a midpoint may coincide with one set just before it.
  int16 top = Cell(mx, y1);
  if (top == 0) top = RandPixel(mx, y1, x1, y1, x2, y1);
  int16 right = Cell(x2, my);
  if (right == 0) right = RandPixel(x2, my, x2, y1, x2, y2);
  int16 bottom = Cell(mx, y2);
  if (bottom == 0) bottom = RandPixel(mx, y2, x1, y2, x2, y2);
  int16 left = Cell(x1, my);
  if (left == 0) left = RandPixel(x1, my, x1, y1, x1, y2);

  std::uint8_t& centre = Cell(mx, my);
  if (centre == 0) {
    centre =
        static_cast<std::uint8_t>(pc::add16(pc::add16(top, right), pc::add16(bottom, left)) >> 2);
  }

  DoPlasma(x1, y1, mx, my);
  DoPlasma(mx, y1, x2, my);
  DoPlasma(x1, my, mx, y2);
  DoPlasma(mx, my, x2, y2);
}

int16 RandPixel(int16 x, int16 y, int16 x1, int16 y1, int16 x2, int16 y2) {
  const int16 mean = static_cast<int16>((Cell(x1, y1) + Cell(x2, y2)) >> 1);
  const int16 d = pc::add16(Abs(pc::sub16(x, x1)), Abs(pc::sub16(y, y1)));
  const int16 r = pc::sub16(Draw(200), 100);
  int16 value = pc::add16(mean, pc::div16(pc::mul16(d, r), pc::div16(GRIDSIZE, 6)));
  if (value < 1) value = 1;
  if (value > 255) value = 255;
  Cell(x, y) = static_cast<std::uint8_t>(value);
  return value;
}

int16 max(int16 a, int16 b) { return a < b ? b : a; }
int16 min(int16 a, int16 b) { return a > b ? b : a; }

void SetPalette() {
  for (int16 i = 0; i < 4; ++i) {
    const int16 s = static_cast<int16>(3 - i);
    for (int16 j = 0; j <= 60; j = static_cast<int16>(j + 4)) {
      const int16 k = static_cast<int16>(j / 4);
      const int base = 64 * i + k;
      if (i != 0 || j != 0) {
        LoadRegister(base, 0, 0, max(static_cast<int16>((2 * j) / 3 * s / 3), 3));
      }
      LoadRegister(base + 16, max(static_cast<int16>((j / 2 + 10) * s / 3), 3),
                   max(static_cast<int16>((j / 4 + 10) * s / 3), 3),
                   max(static_cast<int16>((j / 6 + 10) * s / 3), 3));
      LoadRegister(
          base + 32, max(static_cast<int16>(max(static_cast<int16>(41 - j), 0) * s / 3), 3),
          max(static_cast<int16>(min(static_cast<int16>((3 * j) / 4 + 26), 63) * s / 3), 3),
          max(static_cast<int16>(max(static_cast<int16>(20 - j), 0) * s / 3), 3));
      LoadRegister(base + 48, max(static_cast<int16>(j * s / 3), 3),
                   max(static_cast<int16>(63 * s / 3), 3), max(static_cast<int16>(j * s / 3), 3));
    }
  }
}
