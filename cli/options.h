// The command line: the classic viewer with no option, plus the options a
// port adds around it (seed, headless runs, key scripts, files, window).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "pc/host.h"
#include "pc/keyscript.h"

namespace app {

struct Options {
  std::optional<std::uint16_t> seed;
  bool headless = false;
  std::optional<std::uint32_t> frames;
  std::string keys_path;
  pc::KeyScript script;
  std::string dump_dir;
  std::string screenshot_path;
  std::string record_path;
  std::string export_heightmap_path;
  int scale = 3;
  bool fullscreen = false;
  bool vsync = false;
};

// Parses argv. Returns nullopt when the program should go on with
// `options`; otherwise the exit status to end with at once: 0 after --help
// or --version (printed on `out`), 2 after one line on `err` for bad input.
std::optional<int> ParseOptions(int argc, const char* const* argv, Options* options,
                                std::ostream& out, std::ostream& err);

// The machine's configuration for a run with these options.
pc::RunConfig MakeRunConfig(const Options& options);

}  // namespace app
