// The one writer on a POSIX system: the temporary an unnamed file in the
// target's folder (O_TMPFILE), given a name only once complete, or else a
// named one made with O_EXCL; given the mode and owner of the file it
// replaces, renamed over it; links followed with readlink, where the
// kernel's rule for shared folders would follow them.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "os/atomic_file.h"
#include "os/temporary_name.h"

namespace os {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows them

bool InDev(const std::string& path) { return path.rfind("/dev/", 0) == 0; }

// The folder part of `path` as a path of its own ("." for a bare name).
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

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

// The kernel's may_follow_link(): in a sticky folder anyone may write to, a
// link is followed only when its owner is the one following it or the
// folder's owner.
bool MayFollow(const std::string& link) {
  struct stat st {
  }, folder{};
  if (::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
  if (::stat(FolderOf(link).c_str(), &folder) != 0) return true;
  if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return st.st_uid == ::geteuid() || st.st_uid == folder.st_uid;
}

// The longest name the folder of `path` takes.
std::size_t NameMax(const std::string& path) {
  const long max = ::pathconf(FolderOf(path).c_str(), _PC_NAME_MAX);
  return max > 0 ? static_cast<std::size_t>(max) : 255;
}

// When the process `pid` started, in clock ticks since the system did
// (field 22 of /proc/PID/stat); 0 when it cannot be read.
unsigned long long StartTime(long pid) {
  // Read with stdio: an iostream would bring the whole locale machinery
  // into the page's module, which shares this file.
  std::string stat;
  if (std::FILE* in = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "rb")) {
    char block[1024];
    while (const std::size_t n = std::fread(block, 1, sizeof block, in)) stat.append(block, n);
    std::fclose(in);
  }
  const std::size_t name_end = stat.rfind(')');  // the name may hold spaces
  if (name_end == std::string::npos) return 0;
  std::size_t at = name_end + 1;
  for (int field = 3; field <= 22; ++field) {
    at = stat.find_first_not_of(' ', at);
    if (at == std::string::npos) return 0;
    const std::size_t end = stat.find(' ', at);
    if (field == 22) {
      unsigned long long ticks = 0;
      std::from_chars(stat.data() + at,
                      stat.data() + (end == std::string::npos ? stat.size() : end), ticks);
      return ticks;
    }
    at = end;
  }
  return 0;
}

unsigned long long OwnStartTime() {
  static const unsigned long long start = StartTime(::getpid());
  return start;
}

// Whether the run that made a temporary has ended: no process has its id,
// or the one that has it started at another time.
bool RunEnded(long pid, unsigned long long start) {
  if (pid == ::getpid() && start == OwnStartTime()) return false;
  if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return true;
  const unsigned long long now = StartTime(pid);
  return now != 0 && now != start;
}

// The temporaries that ended runs left in `folder` (killed before they
// could remove them), removed, once a run for each folder it writes.
void RemoveTemporariesOfEndedRuns(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    std::lock_guard lock(mutex);
    if (!swept.insert(folder).second) return;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    unsigned long long pid = 0;
    unsigned long long start = 0;
    if (!TemporaryOfARun(name, &pid, &start) || pid == 0 || pid > LONG_MAX ||
        !RunEnded(static_cast<long>(pid), start)) {
      continue;
    }
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
  ::closedir(dir);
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
  // What the kernel would refuse to follow is not followed here either.
  if (!UnfollowedLink(path).empty()) return failed(EACCES);
  target_ = FollowLinks(path);
  if (IsLinkLoop(path)) return failed(ELOOP);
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
  const std::string folder = FolderOf(target_);
  RemoveTemporariesOfEndedRuns(folder);
  // The replacement is the file it replaces, to whoever reads it.
  const auto take_over = [&](int fd) {
    if (!exists) return;
    if (::fchown(fd, st.st_uid, st.st_gid) != 0 &&
        ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
      // Another owner is for root to give; the mode still holds.
    }
    ::fchmod(fd, st.st_mode & 07777);
  };
  // Unnamed, in the target's folder so that it can be linked there: a run
  // killed meanwhile leaves nothing. Named in Commit (NameTemporary)
  // through /proc/self/fd, so only where that is there.
  if (::access("/proc/self/fd", X_OK) == 0) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      take_over(fd);
      file_ = ::fdopen(fd, "wb");
      if (file_ == nullptr) {
        const int error = errno;
        ::close(fd);
        return failed(error);
      }
      unnamed_ = true;
      return true;
    }
    // A file system without unnamed files (or one the user may not write
    // to, which the named temporary says in its own words).
  }
  // In the target's folder, so that the rename stays on one file system,
  // and made new (O_EXCL): each writer has a temporary of its own, even two
  // at once for one target, and none takes over a file left there.
  const std::size_t slash = target_.rfind('/');
  const std::string prefix = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  const std::string name = target_.substr(prefix.size());
  const std::size_t name_max = NameMax(target_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = TemporaryName(prefix, name, name_max, static_cast<unsigned long long>(::getpid()),
                          OwnStartTime());
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return failed(errno);
    take_over(fd);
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

// The complete unnamed file linked in place when its target is new: it
// appears whole, and no temporary name ever exists. Else it is linked under
// a temporary name beside the target, to be renamed over it (a link cannot
// replace a file); that name lives for the moment between the two calls,
// and carries the run's id for the rare run killed in that moment.
bool AtomicFile::NameTemporary(std::string* reason) {
  if (!unnamed_) return true;
  unnamed_ = false;
  const std::string self = "/proc/self/fd/" + std::to_string(::fileno(file_));
  struct stat st {};
  if (::lstat(target_.c_str(), &st) != 0 && errno == ENOENT) {
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target_.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      in_place_ = true;  // in place: nothing to rename
      return true;
    }
    if (errno != EEXIST) {
      *reason = std::strerror(errno);
      return false;
    }
    // Made meanwhile by another: replaced, as a file that was there is.
  }
  const std::size_t slash = target_.rfind('/');
  const std::string prefix = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
  const std::string name = target_.substr(prefix.size());
  const std::size_t name_max = NameMax(target_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = TemporaryName(
        prefix, name, name_max, static_cast<unsigned long long>(::getpid()), OwnStartTime());
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp_ = temp;
      return true;
    }
    if (errno != EEXIST) break;
  }
  *reason = std::strerror(errno);
  return false;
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

bool IsLinkLoop(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
         !LinkStep(FollowLinks(path)).empty();
}

std::string UnfollowedLink(const std::string& path) {
  std::string step = path;
  for (int i = 0; i < kMaxLinks && !step.empty(); ++i, step = LinkStep(step)) {
    if (!MayFollow(step)) return step;
  }
  return "";
}

Reservation ReserveName(const std::string& path, std::string* reason) {
  // O_EXCL makes nothing where a name is taken, a link that leads nowhere
  // included, and follows no link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::close(fd);
    return Reservation::kMade;
  }
  if (errno == EEXIST) return Reservation::kTaken;
  *reason = std::strerror(errno);
  return Reservation::kFailed;
}

std::filesystem::path ComparedName(const std::filesystem::path& path) { return path; }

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

}  // namespace os
