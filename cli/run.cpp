#include "cli/run.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/flight.h"
#include "cli/options.h"
#include "cli/system.h"
#include "host/host.h"
#include "pc/machine.h"

namespace cli {
namespace {

// Standard output that could not be written (a full disk, /dev/full) is a
// failure, not a success: exit status 1 with the reason. A reader that went
// away (SIGPIPE) is told by the status alone.
int CheckStandardOutput(int status) {
  std::cout.flush();
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = pc::OutputError() != 0 ? pc::OutputError() : errno;
  if ((flushed && std::ferror(stdout) == 0) || host::ReaderWentAway() || error == EPIPE) {
    return status;
  }
  pc::ReportError(std::string("cannot write standard output: ") +
                  std::strerror(error != 0 ? error : EIO) +
                  "; give it a file or a terminal that takes it");
  return status == 0 ? 1 : status;
}

int RunOptions(int argc, const char* const* argv) {
  Options o;
  if (const auto status = ParseOptions(argc, argv, &o, std::cout, std::cerr)) return *status;
  if (const auto status = CheckOutputs(o, std::cerr)) return *status;
  // A signal during the checks (which make and remove a file beside each
  // output) ends the run before it starts.
  if (host::PendingSignal() != 0) return 0;
  if (!o.export_heightmap_path.empty()) return ExportHeightmap(o);
  // A file written into standard output (--gif /dev/stdout > clip.gif)
  // gets no text in it: the key list and the rate line go to standard
  // error for the run.
  bool console_to_error = false;
  for (const std::string& output : RunOutputs(o)) {
    if (IsStandardOutput(output)) console_to_error = true;
  }
  return Fly(o, console_to_error);
}

}  // namespace

int Run(int argc, const char* const* argv) {
  PrepareStandardStreams();
  // Before any file is made, the checks' probes too: a signal from here on
  // ends the run in order.
  host::InstallSignalHandlers();
  int status = RunOptions(argc, argv);
  if (const int signal = host::PendingSignal(); signal != 0 && status == 0) status = 128 + signal;
  return CheckStandardOutput(status);
}

}  // namespace cli
