// The command line from any argument vector (the input split at NUL bytes):
// a run configuration with nothing printed, usage or version on standard
// output with status 0, or status 2 with exactly one line on standard
// error, "plasmascape: ...", and nothing on standard output. It runs in an
// empty temporary folder holding one good and one bad key script, so that
// relative --keys names reach both; ParseOptions itself writes no file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/options.h"

namespace {

constexpr std::size_t kMaxArgs = 24;

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/plasmascape-options-fuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) std::abort();
  std::ofstream("k") << "seed 7\n0 down ESC\n";
  std::ofstream("b") << "0 down F1\n";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every NUL ends an argument, so empty arguments can be given too.
  std::vector<std::string> args{"plasmascape"};
  std::string current;
  for (std::size_t i = 0; i < size && args.size() < kMaxArgs; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (!current.empty() && args.size() < kMaxArgs) args.push_back(current);
  std::vector<const char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);

  cli::Options options;
  std::ostringstream out, err;
  const std::optional<int> status = cli::ParseOptions(static_cast<int>(args.size()), argv.data(),
                                                      &options, out, err);
  if (!status) {
    Check(out.str().empty() && err.str().empty());
    const host::Config config = cli::MakeHostConfig(options);
    Check(config.frames >= 1);
    Check(options.headless || (options.dump_dir.empty() && !options.frames));
    Check(options.scale >= 1 && options.scale <= 16);
    return 0;
  }
  if (*status == 0) {
    Check(!out.str().empty() && err.str().empty());
    return 0;
  }
  Check(*status == 2);
  Check(out.str().empty());
  const std::string e = err.str();
  Check(e.rfind("plasmascape: ", 0) == 0);
  Check(!e.empty() && e.back() == '\n' && e.find('\n') == e.size() - 1);
  return 0;
}
