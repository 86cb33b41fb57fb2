// The work file on Windows: a file of its own in the user's folder for
// temporary files (GetTempPathW), opened to be deleted when it is closed,
// which the system does however the run ends. (The C runtime's tmpfile()
// makes its file in the drive's root, which a user may not write to.)
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "os/work_file.h"

namespace os {

std::FILE* OpenWorkFile(const std::string& /*target*/, std::string* reason) {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH || GetTempFileNameW(folder, L"psc", 0, name) == 0) {
    *reason = "cannot find the folder for temporary files";
    return nullptr;
  }
  const int fd = _wopen(name, _O_RDWR | _O_BINARY | _O_TEMPORARY | _O_NOINHERIT,
                        _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    *reason = std::strerror(errno);
    DeleteFileW(name);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, "w+b");
  if (file == nullptr) {
    *reason = std::strerror(errno);
    _close(fd);
  }
  return file;
}

bool SeekWorkFile(std::FILE* file, std::int64_t at) { return _fseeki64(file, at, SEEK_SET) == 0; }

}  // namespace os
