#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "cli/system.h"

namespace cli {

void PrepareStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
}

int WriteAccess(const std::filesystem::path& path) {
  return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

std::string NameProblem(const std::filesystem::path&) { return ""; }  // any name is its own

}  // namespace cli
