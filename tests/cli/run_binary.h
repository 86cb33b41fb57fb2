// Running the real binary from the app suite: standard input at /dev/null,
// no display, its standard output and standard error gathered through
// files in `io` (a folder apart from the one under test).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace app_test {

struct Outcome {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// Runs plasmascape with `args` in the folder `cwd`.
Outcome RunBinary(const std::filesystem::path& cwd, const std::filesystem::path& io,
                  const std::vector<std::string>& args);

std::string Slurp(const std::filesystem::path& path);

}  // namespace app_test
