// What the one writer does the same way on every system; opening, putting
// the temporary in place, removing it and the names of devices are each
// system's own (atomic_file_posix.cpp, atomic_file_windows.cpp).
#include "os/atomic_file.h"

#include <cerrno>
#include <cstring>

namespace os {

AtomicFile::~AtomicFile() { Abandon(); }

bool AtomicFile::Commit(std::string* reason) {
  if (file_ == nullptr) {
    *reason = "not open";
    return false;
  }
  errno = 0;
  const bool written = std::fflush(file_) == 0 && std::ferror(file_) == 0;
  int saved = errno;
  // An unnamed temporary is named while it is still open.
  if (written && !NameTemporary(reason)) {
    Abandon();
    return false;
  }
  errno = 0;
  const bool closed = std::fclose(file_) == 0;
  if (saved == 0) saved = errno;
  file_ = nullptr;
  if (!written || !closed) {
    *reason = std::strerror(saved != 0 ? saved : EIO);
    // Linked in place before its close failed: what is there may not be
    // whole, and the file is told as not written, so it goes.
    if (in_place_) Remove(target_);
    in_place_ = false;
    Abandon();
    return false;
  }
  in_place_ = false;
  if (!temp_.empty() && !Replace(temp_, target_, reason)) {
    Abandon();
    return false;
  }
  temp_.clear();
  return true;
}

void AtomicFile::Abandon() {
  if (file_ != nullptr) {
    std::fclose(file_);  // an unnamed temporary goes with it
    file_ = nullptr;
  }
  unnamed_ = false;
  if (!temp_.empty()) {
    Remove(temp_);
    temp_.clear();
  }
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes, std::string* reason) {
  AtomicFile out;
  if (!out.Open(path, reason)) return false;
  errno = 0;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out.file()) != bytes.size()) {
    *reason = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  return out.Commit(reason);
}

std::filesystem::path ResolvedTarget(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(PathOf(FollowLinks(path)), ec), ec);
  return ComparedName(p.has_filename() ? p : p.parent_path());
}

void ReleaseName(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path name = PathOf(path);
  if (fs::symlink_status(name, ec).type() == fs::file_type::regular &&
      fs::file_size(name, ec) == 0 && !ec) {
    fs::remove(name, ec);
  }
}

std::string ShownPath(const std::string& path) {
  constexpr std::size_t kWhole = 200, kEnd = 98;
  if (path.size() <= kWhole) return path;
  return path.substr(0, kEnd) + "..." + path.substr(path.size() - kEnd);
}

}  // namespace os
