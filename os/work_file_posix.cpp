// The work file on a POSIX system: unnamed (O_TMPFILE) beside the clip's
// file, else in $TMPDIR or /var/tmp, else the C library's own tmpfile().
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "os/atomic_file.h"
#include "os/work_file.h"

namespace os {

std::FILE* OpenWorkFile(const std::string& target, std::string* reason) {
  std::string folders[3];
  if (!WrittenInPlace(target)) {
    const std::string file = FollowLinks(target);
    const std::size_t slash = file.rfind('/');
    folders[0] = slash == std::string::npos ? "." : slash == 0 ? "/" : file.substr(0, slash);
  }
  const char* tmpdir = std::getenv("TMPDIR");
  if (tmpdir != nullptr && tmpdir[0] == '/') folders[1] = tmpdir;
  folders[2] = "/var/tmp";
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    if (std::FILE* file = ::fdopen(fd, "w+b")) return file;
    ::close(fd);
  }
  errno = 0;
  if (std::FILE* file = std::tmpfile()) return file;
  *reason = std::strerror(errno != 0 ? errno : EIO);
  return nullptr;
}

bool SeekWorkFile(std::FILE* file, std::int64_t at) {
  return ::fseeko(file, static_cast<off_t>(at), SEEK_SET) == 0;
}

}  // namespace os
