// The dump folder's lock on a POSIX system: flock on the folder itself.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "os/dump_lock.h"

namespace os {

int LockDumpFolder(const std::string& folder, std::string* error) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::strerror(errno);
    return -1;
  }
  // A file system without locks (some network ones) still takes frames.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    *error = "another run is writing frames to it";
    ::close(fd);
    return -1;
  }
  return fd;
}

void UnlockDumpFolder(int lock) { ::close(lock); }

}  // namespace os
