#include <fcntl.h>
#include <sys/stat.h>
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

bool IsStandardOutput(const std::string& path) {
  struct stat out {};
  struct stat target {};
  if (::fstat(1, &out) != 0 || ::stat(path.c_str(), &target) != 0) return false;
  if (!S_ISREG(out.st_mode) && !S_ISFIFO(out.st_mode) && !S_ISSOCK(out.st_mode)) return false;
  return out.st_dev == target.st_dev && out.st_ino == target.st_ino;
}

int WriteAccess(const std::filesystem::path& path) {
  return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

std::string NameProblem(const std::filesystem::path&) { return ""; }  // any name is its own

}  // namespace cli
