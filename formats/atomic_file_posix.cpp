// The one writer on a POSIX system: the temporary made with O_EXCL beside
// the target, given the mode and owner of the file it replaces, renamed
// over it; links followed with readlink.
#include "formats/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

namespace formats {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows them

bool InDev(const std::string& path) { return path.rfind("/dev/", 0) == 0; }

// The next step of a chain of links, or "" when `path` is no link.
std::string LinkStep(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return "";
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return "";
  std::string link(buffer, static_cast<std::size_t>(n));
  if (link[0] == '/') return link;
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
}

// The longest name the folder of `path` takes.
std::size_t NameMax(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return max > 0 ? static_cast<std::size_t>(max) : 255;
}

}  // namespace

bool AtomicFile::Open(const std::string& path, std::string* reason) {
  Abandon();
  const auto failed = [&](int error) {
    *reason = std::strerror(error);
    temp_.clear();
    return false;
  };
  // The process's own descriptors by name: written where they are, at
  // their own offset, after what standard output and error hold so far.
  std::string step = path;
  for (int i = 0; i < kMaxLinks && !step.empty(); ++i, step = LinkStep(step)) {
    if (const int own = OwnDescriptor(step); own >= 0) {
      std::fflush(stdout);
      std::fflush(stderr);
      const int fd = ::fcntl(own, F_DUPFD_CLOEXEC, 3);
      if (fd >= 0) file_ = ::fdopen(fd, "wb");
      if (file_ == nullptr) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        return failed(error);
      }
      target_ = path;
      return true;
    }
  }
  target_ = FollowLinks(path);
  // A device, a pipe, a terminal, anything in /dev: a rename would put a
  // file in its place.
  struct stat st {};
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) return failed(EISDIR);
  if (WrittenInPlace(path)) {
    file_ = std::fopen(target_.c_str(), "wb");
    if (file_ == nullptr) return failed(errno);
    return true;
  }
  // A file the user may not write is not replaced by one they may.
  if (exists && ::access(target_.c_str(), W_OK) != 0) return failed(errno);
  // In the target's folder, so that the rename stays on one file system,
  // and made new (O_EXCL): each writer has a temporary of its own, even two
  // at once for one target, and none takes over a file left there.
  static std::atomic<unsigned> next{0};
  const std::size_t slash = target_.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  const std::string name = target_.substr(folder.size());
  const std::size_t name_max = NameMax(target_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string suffix = ".tmp" + std::to_string(static_cast<long>(::getpid())) + "-" +
                               std::to_string(next++);
    const std::size_t keep = name.size() + suffix.size() > name_max && name_max > suffix.size()
                                 ? name_max - suffix.size()
                                 : name.size();
    temp_ = folder + name.substr(0, keep) + suffix;
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return failed(errno);
    if (exists) {
      // The replacement is the file it replaces, to whoever reads it.
      if (::fchown(fd, st.st_uid, st.st_gid) != 0 &&
          ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
        // Another owner is for root to give; the mode still holds.
      }
      ::fchmod(fd, st.st_mode & 07777);
    }
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
      const int error = errno;
      ::close(fd);
      ::unlink(temp_.c_str());
      return failed(error);
    }
    return true;
  }
  return failed(EEXIST);
}

bool AtomicFile::Replace(const std::string& temp, const std::string& target, std::string* reason) {
  if (std::rename(temp.c_str(), target.c_str()) == 0) return true;
  *reason = std::strerror(errno);
  return false;
}

void AtomicFile::Remove(const std::string& temp) { ::unlink(temp.c_str()); }

std::string FollowLinks(const std::string& path) {
  std::string target = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    std::string next = LinkStep(target);
    if (next.empty()) break;
    target = std::move(next);
  }
  return target;
}

int OwnDescriptor(const std::string& path) {
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const std::string_view prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    if (path.rfind(prefix, 0) != 0 || path.size() == prefix.size()) continue;
    int fd = -1;
    const char* const end = path.data() + path.size();
    const auto [stop, ec] = std::from_chars(path.data() + prefix.size(), end, fd);
    if (ec == std::errc() && stop == end && fd >= 0) return fd;
  }
  return -1;
}

bool WrittenInPlace(const std::string& path) {
  std::string step = path;
  for (int i = 0; i < kMaxLinks && !step.empty(); ++i, step = LinkStep(step)) {
    if (InDev(step) || OwnDescriptor(step) >= 0) return true;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace formats
