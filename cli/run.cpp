#include "cli/run.h"

#include <iostream>

#include "cli/flight.h"
#include "cli/options.h"

namespace cli {

int Run(int argc, const char* const* argv) {
  Options o;
  if (const auto status = ParseOptions(argc, argv, &o, std::cout, std::cerr)) return *status;
  if (const auto status = CheckOutputs(o, std::cerr)) return *status;
  if (!o.export_heightmap_path.empty()) return ExportHeightmap(o);
  return Fly(o);
}

}  // namespace cli
