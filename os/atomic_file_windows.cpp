// The one writer on Windows: the temporary made new (_O_EXCL) and binary
// beside the target, moved over it with MoveFileExW, which replaces an
// existing file in one step; names are UTF-8, given to the wide calls.
//
//   - Devices (NUL, CON, COM1, ... with or without an extension, in any
//     folder, and anything under \\.\) are written straight into.
//   - A file marked read-only is not replaced.
//   - A symbolic link is followed to the file it leads to.
//   - There are no descriptors by name: OwnDescriptor is always -1.
//   - There are no unnamed files: a temporary's name carries the run's
//     process id and creation time, and those of runs that have ended are
//     removed when their folder is next written.
//   - Names are compared as Windows compares them: in upper case, without
//     the dots and spaces a part ends with.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <set>

#include "os/atomic_file.h"
#include "os/temporary_name.h"
#include "os/windows_text.h"

namespace os {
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

// When the process `process` was made, in 100 ns units; 0 when unknown.
unsigned long long CreationTime(HANDLE process) {
  FILETIME made{}, ended{}, kernel{}, user{};
  if (GetProcessTimes(process, &made, &ended, &kernel, &user) == 0) return 0;
  return (static_cast<unsigned long long>(made.dwHighDateTime) << 32) | made.dwLowDateTime;
}

unsigned long long OwnCreationTime() {
  static const unsigned long long made = CreationTime(GetCurrentProcess());
  return made;
}

// Whether the run that made a temporary has ended: no process has its id,
// the one that has it was made at another time, or it has exited.
bool RunEnded(unsigned long pid, unsigned long long made) {
  if (pid == GetCurrentProcessId() && made == OwnCreationTime()) return false;
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  const bool ended = CreationTime(process) != made ||
                     (GetExitCodeProcess(process, &code) != 0 && code != STILL_ACTIVE);
  CloseHandle(process);
  return ended;
}

// The temporaries that ended runs left in `folder` (killed before they
// could remove them), removed, once a run for each folder it writes.
void RemoveTemporariesOfEndedRuns(const std::string& folder) {
  namespace fs = std::filesystem;
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    std::lock_guard lock(mutex);
    if (!swept.insert(folder).second) return;
  }
  std::error_code ec;
  const fs::path dir(Utf16(folder.empty() ? std::string(".") : folder));
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    unsigned long long pid = 0;
    unsigned long long made = 0;
    const std::string name = Utf8(it->path().filename().native());
    if (!TemporaryOfARun(name, &pid, &made) || pid > ULONG_MAX ||
        !RunEnded(static_cast<unsigned long>(pid), made)) {
      continue;
    }
    std::error_code ignored;
    if (it->is_regular_file(ignored) && !it->is_symlink(ignored)) fs::remove(it->path(), ignored);
  }
}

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
  std::size_t slash = target_.size();
  while (slash > 0 && !IsSeparator(target_[slash - 1]) && target_[slash - 1] != ':') --slash;
  const std::string folder = target_.substr(0, slash);
  const std::string name = target_.substr(slash);
  RemoveTemporariesOfEndedRuns(folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = TemporaryName(folder, name, kNameMax, GetCurrentProcessId(), OwnCreationTime());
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

bool AtomicFile::NameTemporary(std::string*) { return true; }  // always named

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

bool IsLinkLoop(const std::string& path) {
  namespace fs = std::filesystem;
  if (IsDeviceName(path)) return false;
  std::error_code ec;
  return fs::is_symlink(Utf16(path), ec) && fs::is_symlink(Utf16(FollowLinks(path)), ec);
}

std::string UnfollowedLink(const std::string&) { return ""; }  // no such rule

Reservation ReserveName(const std::string& path, std::string* reason) {
  const int fd = _wopen(Utf16(path).c_str(),
                        _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE);
  if (fd >= 0) {
    _close(fd);
    return Reservation::kMade;
  }
  if (errno == EEXIST) return Reservation::kTaken;
  *reason = std::strerror(errno);
  return Reservation::kFailed;
}

std::filesystem::path ComparedName(const std::filesystem::path& path) {
  // A device (NUL, which Windows makes \\.\NUL of "nul.gif" too) is no
  // file: it takes any number of outputs.
  if (IsDeviceName(Utf8(path.native()))) return {};
  std::filesystem::path compared;
  for (const std::filesystem::path& part : path) {
    std::wstring name = part.native();
    if (name != L"." && name != L"..") {
      while (!name.empty() && (name.back() == L'.' || name.back() == L' ')) name.pop_back();
      if (name.empty()) name = part.native();  // nothing but dots or spaces: as it is
    }
    if (!name.empty()) CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
    compared /= name;
  }
  return compared;
}

int OwnDescriptor(const std::string&) { return -1; }

bool WrittenInPlace(const std::string& path) {
  if (IsDeviceName(path)) return true;
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE) != 0;
}

}  // namespace os
