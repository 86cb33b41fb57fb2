// main in the browser build. The page (web/page.js) starts the program
// with its address's parameters, one word each in the order given:
//
//   seed=VALUE      ?seed=: the terrain's seed, 0..65535
//   keys=FILE       ?keys=: a key script, which the page has written to FILE
//                   in the in-memory file system
//   heightmap=FILE  the Height map button: FILE gets the terrain's heights
//                   as a PNG, and no flight is flown
//
// Values are checked as the command line checks --seed and --keys, and a
// message names the page's parameter ("?seed=: '70000' is not a whole
// number from 0 to 65535").
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/flight.h"
#include "pc/machine.h"

namespace {

// A page parameter given twice, or a value that is not one: the message,
// exit status 2.
int Refuse(const std::string& what) {
  pc::ReportError(what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  cli::Options o;
  std::optional<std::string> seed;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    const std::size_t eq = word.find('=');
    const std::string_view name = word.substr(0, eq);
    const std::string value(eq == std::string_view::npos ? "" : word.substr(eq + 1));
    // As on the command line, a parameter given twice is refused before
    // any value is looked at.
    if (name == "seed") {
      if (seed) return Refuse("?seed= given twice");
      seed = value;
    } else if (name == "keys") {
      if (!o.keys_path.empty()) return Refuse("?keys= given twice");
      o.keys_path = value;
    } else if (name == "heightmap") {
      o.export_heightmap_path = value;
    } else {
      return Refuse("the page started the program with " + cli::Shown(std::string(word)) +
                    ", which it does not take; reload the page");
    }
  }
  if (seed) {
    std::uint64_t value = 0;
    if (const std::string what = cli::ParseWholeNumber("?seed=", *seed, 0, 65535, &value);
        !what.empty()) {
      return Refuse(what);
    }
    o.seed = static_cast<std::uint16_t>(value);
  }
  if (!o.keys_path.empty()) {
    if (const std::string what = cli::LoadScript("?seed=", &o); !what.empty()) return Refuse(what);
  }
  if (!o.export_heightmap_path.empty()) return cli::ExportHeightmap(o);
  return cli::Fly(o);
}
