// What the command line writes without running the viewer.
#pragma once

#include "cli/options.h"

namespace cli {

// --export-heightmap: the terrain the run would fly over (same seed, same
// generator), as a 150 x 150 grey PNG of heights 0..255. Returns the exit
// status.
int ExportHeightmap(const Options& options);

}  // namespace cli
