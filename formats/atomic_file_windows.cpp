// The one writer on Windows: the temporary made new (_O_EXCL) and binary
// beside the target, moved over it with MoveFileExW, which replaces an
// existing file in one step; names are UTF-8, given to the wide calls.
//
//   - Devices (NUL, CON, COM1, ... with or without an extension, in any
//     folder, and anything under \\.\) are written straight into.
//   - A file marked read-only is not replaced.
//   - A symbolic link is followed to the file it leads to.
//   - There are no descriptors by name: OwnDescriptor is always -1.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "formats/atomic_file.h"
#include "formats/windows_text.h"

namespace formats {
namespace {

constexpr int kMaxLinks = 40;
constexpr std::size_t kNameMax = 255;  // NTFS, in UTF-16 units; ASCII here

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// Whether the last part of `path` is one of the names Windows keeps for
// devices in every folder (NUL, CON, PRN, AUX, COM1-9, LPT1-9), before any
// extension and trailing spaces, in any case; or `path` is in \\.\.
bool IsDeviceName(const std::string& path) {
  if (path.rfind("\\\\.\\", 0) == 0 || path.rfind("//./", 0) == 0) return true;
  std::size_t start = path.size();
  while (start > 0 && !IsSeparator(path[start - 1]) && path[start - 1] != ':') --start;
  std::string base = path.substr(start, path.find('.', start) - start);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (base == "NUL" || base == "CON" || base == "PRN" || base == "AUX" || base == "CONIN$" ||
      base == "CONOUT$")
    return true;
  return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

DWORD Attributes(const std::string& path) { return GetFileAttributesW(Utf16(path).c_str()); }

}  // namespace

bool AtomicFile::Open(const std::string& path, std::string* reason) {
  Abandon();
  const auto failed = [&](int error) {
    *reason = std::strerror(error);
    temp_.clear();
    return false;
  };
  target_ = FollowLinks(path);
  const DWORD attributes = IsDeviceName(target_) ? INVALID_FILE_ATTRIBUTES : Attributes(target_);
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return failed(EISDIR);
  if (WrittenInPlace(target_)) {
    file_ = _wfopen(Utf16(target_).c_str(), L"wb");
    if (file_ == nullptr) return failed(errno);
    return true;
  }
  if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return failed(EACCES);
  static std::atomic<unsigned> next{0};
  std::size_t slash = target_.size();
  while (slash > 0 && !IsSeparator(target_[slash - 1]) && target_[slash - 1] != ':') --slash;
  const std::string folder = target_.substr(0, slash);
  const std::string name = target_.substr(slash);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string suffix = ".tmp" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(next++);
    const std::size_t keep = name.size() + suffix.size() > kNameMax ? kNameMax - suffix.size()
                                                                    : name.size();
    temp_ = folder + name.substr(0, keep) + suffix;
    const int fd = _wopen(Utf16(temp_).c_str(),
                          _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return failed(errno);
    file_ = _fdopen(fd, "wb");
    if (file_ == nullptr) {
      const int error = errno;
      _close(fd);
      _wunlink(Utf16(temp_).c_str());
      return failed(error);
    }
    return true;
  }
  return failed(EEXIST);
}

bool AtomicFile::Replace(const std::string& temp, const std::string& target, std::string* reason) {
  if (MoveFileExW(Utf16(temp).c_str(), Utf16(target).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
    return true;
  *reason = std::strerror(ErrnoOf(GetLastError()));
  return false;
}

void AtomicFile::Remove(const std::string& temp) { _wunlink(Utf16(temp).c_str()); }

std::string FollowLinks(const std::string& path) {
  namespace fs = std::filesystem;
  if (IsDeviceName(path)) return path;
  fs::path target(Utf16(path));
  for (int i = 0; i < kMaxLinks; ++i) {
    std::error_code ec;
    if (!fs::is_symlink(target, ec)) break;
    const fs::path link = fs::read_symlink(target, ec);
    if (ec) break;
    target = link.is_absolute() ? link : target.parent_path() / link;
  }
  return Utf8(target.native());
}

int OwnDescriptor(const std::string&) { return -1; }

bool WrittenInPlace(const std::string& path) {
  if (IsDeviceName(path)) return true;
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE) != 0;
}

}  // namespace formats
