#include "formats/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace formats {

AtomicFile::~AtomicFile() { Abandon(); }

bool AtomicFile::Open(const std::string& path, std::string* reason) {
  Abandon();
  path_ = path;
  // A target that is there and is not a file (/dev/null, /dev/stdout, a
  // pipe) is written as it is: a rename would put a file in its place.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
      *reason = std::strerror(errno);
      return false;
    }
    return true;
  }
  // In the target's folder, so that the rename stays on one file system,
  // and made new (O_EXCL): each writer has a temporary of its own, even two
  // at once for one target, and none takes over a file left there.
  static std::atomic<unsigned> next{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = path + ".tmp" + std::to_string(static_cast<long>(::getpid())) + "-" +
            std::to_string(next++);
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd >= 0) file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
      *reason = std::strerror(errno);
      if (fd >= 0) {
        ::close(fd);
        std::remove(temp_.c_str());
      }
      temp_.clear();
      return false;
    }
    return true;
  }
  *reason = std::strerror(EEXIST);
  temp_.clear();
  return false;
}

bool AtomicFile::Commit(std::string* reason) {
  if (file_ == nullptr) {
    *reason = "not open";
    return false;
  }
  errno = 0;
  const bool written = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  int saved = errno;
  const bool closed = std::fclose(file_) == 0;
  if (saved == 0) saved = errno;
  file_ = nullptr;
  if (!written || !closed) {
    *reason = std::strerror(saved != 0 ? saved : EIO);
    Abandon();
    return false;
  }
  if (!temp_.empty() && std::rename(temp_.c_str(), path_.c_str()) != 0) {
    *reason = std::strerror(errno);
    Abandon();
    return false;
  }
  temp_.clear();
  return true;
}

void AtomicFile::Abandon() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temp_.empty()) {
    std::remove(temp_.c_str());
    temp_.clear();
  }
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* reason) {
  AtomicFile out;
  if (!out.Open(path, reason)) return false;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out.file()) != bytes.size()) {
    *reason = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  return out.Commit(reason);
}

std::filesystem::path ResolvedTarget(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return p.has_filename() ? p : p.parent_path();
}

}  // namespace formats
