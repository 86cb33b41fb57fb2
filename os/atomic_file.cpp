// What the one writer does the same way on every system; opening, putting
// the temporary in place, removing it and the names of devices are each
// system's own (atomic_file_posix.cpp, atomic_file_windows.cpp).
#include "os/atomic_file.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "os/temporary_name.h"

namespace os {

std::string TemporaryName(const std::string& prefix, const std::string& name, std::size_t name_max,
                          unsigned long long pid, unsigned long long start) {
  static std::atomic<unsigned> next{0};
  const std::string suffix = ".tmp" + std::to_string(pid) + "-" + std::to_string(start) + "-" +
                             std::to_string(next++);
  const std::size_t keep = name.size() + suffix.size() > name_max && name_max > suffix.size()
                               ? name_max - suffix.size()
                               : name.size();
  return prefix + name.substr(0, keep) + suffix;
}

bool TemporaryOfARun(const std::string& name, unsigned long long* pid, unsigned long long* start) {
  const std::size_t at = name.rfind(".tmp");
  if (at == std::string::npos || at == 0) return false;
  const char* p = name.data() + at + 4;
  const char* const end = name.data() + name.size();
  unsigned long long n = 0;
  auto [q, e1] = std::from_chars(p, end, *pid);
  if (e1 != std::errc() || q == p || q == end || *q != '-') return false;
  p = q + 1;
  auto [r, e2] = std::from_chars(p, end, *start);
  if (e2 != std::errc() || r == p || r == end || *r != '-') return false;
  p = r + 1;
  auto [s, e3] = std::from_chars(p, end, n);
  return e3 == std::errc() && s != p && s == end;
}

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

std::string CannotWrite(const std::string& path, const std::string& reason, const char* advice) {
  std::string said = "cannot write " + ShownPath(path) + ": " + reason;
  if (advice != nullptr) said += std::string("; ") + advice;
  return said;
}

}  // namespace os
