#include "cli/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "cli/flight.h"
#include "cli/options.h"
#include "host/host.h"
#include "pc/machine.h"

namespace cli {
namespace {

// Descriptors 0, 1 and 2 that came closed are held open on /dev/null
// before anything is opened: else the first file opened would take one of
// them, and the key list or a message would be written into it.
void HoldStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

// Standard output that could not be written (a full disk, /dev/full) is a
// failure, not a success: exit status 1 with the reason. A reader that went
// away (SIGPIPE) is told by the status alone.
int CheckStandardOutput(int status) {
  std::cout.flush();
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int error = pc::OutputError() != 0 ? pc::OutputError() : errno;
  if ((flushed && std::ferror(stdout) == 0) || host::PendingSignal() == SIGPIPE || error == EPIPE) {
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
  return Fly(o);
}

}  // namespace

int Run(int argc, const char* const* argv) {
  HoldStandardDescriptors();
  // Before any file is made, the checks' probes too: a signal from here on
  // ends the run in order.
  host::InstallSignalHandlers();
  int status = RunOptions(argc, argv);
  if (const int signal = host::PendingSignal(); signal != 0 && status == 0) status = 128 + signal;
  return CheckStandardOutput(status);
}

}  // namespace cli
