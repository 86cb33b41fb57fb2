/*
 * Makes the terrain on a started machine without entering the frame loop, and writes its unscaled
 * heights as a grey PNG, returning 1 if the write fails.
 */
#include "cli/exports.h"

#include <cstdint>
#include <string>
#include <vector>

#include "formats/png.h"
#include "pc/machine.h"
#include "pc/pc.h"
#include "plasma/plasma.h"

namespace cli {

int ExportHeightmap(const Options& o) {
  constexpr int kMapSize = 150;
  // The generator as a run would seed it: the given seed, else the clock.
  pc::Setup setup;
  // The option's seed wins over the script's.
  setup.seed = o.seed ? o.seed : o.script.seed;
  pc::StartMachine(setup);
  pc::randomize();
  std::uint8_t** heights = GeneratePlasma(kMapSize);
  std::vector<std::uint8_t> pixels(kMapSize * kMapSize);
  for (int y = 0; y < kMapSize; ++y) {
    // The map is indexed column first, the picture row by row: heights[2][1] becomes pixel 152.
    for (int x = 0; x < kMapSize; ++x) pixels[y * kMapSize + x] = heights[x][y];
  }
  for (int x = 0; x < kMapSize; ++x) delete[] heights[x];
  delete[] heights;
  std::string error;
  if (!formats::WriteGrayPng(o.export_heightmap_path, pixels.data(), kMapSize, kMapSize, &error)) {
    pc::ReportError(error);
    return 1;
  }
  return 0;
}

}  // namespace cli
