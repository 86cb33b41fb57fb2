// main in the browser build. The page (web/page/) starts the program
// with its address's parameters, one word each in the order given, named
// by the rows of the option table (cli/option_table.cpp) that have a page
// name:
//
//   seed=VALUE      ?seed=: the terrain's seed, 0..65535
//   keys=FILE       ?keys=: a key script, which the page has written to FILE
//                   in the in-memory file system
//   heightmap=FILE  the Height map button: FILE gets the terrain's heights
//                   as a PNG, and no flight is flown
//   headless, frames=N, clip=FILE, clip-scale=N, from=PASS, to=PASS
//                   the replay of the page's second instance (its Save last
//                   button, its check of a flight opened): no page, the
//                   virtual clock, at most N passes, the clip of the passes
//                   from PASS to PASS written to FILE at N x (320 x 240)
//
// Values are checked as the command line checks --seed and --keys, and a
// message names the page's parameter ("?seed=: '70000' is not a whole
// number from 0 to 65535").
#include <string>

#include "cli/flight.h"
#include "cli/option_table.h"
#include "pc/machine.h"

int main(int argc, char** argv) {
  cli::Options o;
  // A parameter given twice, or a value that is not one: the message, exit
  // status 2.
  if (const std::string what = cli::ReadPageParameters(argc, argv, &o); !what.empty()) {
    pc::ReportError(what);
    return 2;
  }
  if (!o.export_heightmap_path.empty()) return cli::ExportHeightmap(o);
  return cli::Fly(o);
}
