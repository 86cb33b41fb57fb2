// The plasma terrain generator: recursive midpoint displacement over a
// square working grid, in 16-bit integer arithmetic, drawing from the
// run-time library's generator in a fixed order, so one seed gives one map.
#pragma once

#include <cstdint>

#include "pc/pc.h"

// Side of the grid being generated and its square (16-bit); kept after
// generation.
extern pc::int16 GRIDSIZE;
extern pc::int16 MASK;
// The working grid, MASK bytes; 0 marks a cell not set yet. Exists only
// while GeneratePlasma runs.
extern std::uint8_t* grid;

// A size x size map: size pointers, entry x to the size bytes of column x,
// so map[x][y] is the height at column x, row y. size must be 6..181. The
// caller owns the result.
std::uint8_t** GeneratePlasma(pc::int16 size);

void BlankGrid(pc::int16 x1, pc::int16 y1, pc::int16 x2, pc::int16 y2);
void NewLand(pc::int16 x1, pc::int16 y1, pc::int16 x2, pc::int16 y2);
void DoPlasma(pc::int16 x1, pc::int16 y1, pc::int16 x2, pc::int16 y2);
pc::int16 RandPixel(pc::int16 x, pc::int16 y, pc::int16 x1, pc::int16 y1, pc::int16 x2,
                    pc::int16 y2);

pc::int16 max(pc::int16 a, pc::int16 b);
pc::int16 min(pc::int16 a, pc::int16 b);

// Loads palette registers 1..255 with four shaded colour ramps, straight
// through the DAC ports. The viewer uses its own palette instead.
void SetPalette();
