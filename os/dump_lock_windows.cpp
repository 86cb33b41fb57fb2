// The dump folder's lock on Windows: the folder itself opened with no
// sharing of its handle, which a second run cannot open again until the
// first closes it; files are still made in it. The handle is kept as a C
// run-time descriptor, closed by UnlockDumpFolder.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "os/dump_lock.h"
#include "os/windows_text.h"

namespace os {

int LockDumpFolder(const std::string& folder, std::string* error) {
  HANDLE handle = CreateFileW(os::Utf16(folder).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD why = GetLastError();
    *error = why == ERROR_SHARING_VIOLATION ? "another run is writing frames to it"
                                            : std::strerror(os::ErrnoOf(why));
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY);
  if (fd < 0) {
    CloseHandle(handle);
    *error = std::strerror(EMFILE);
  }
  return fd;
}

void UnlockDumpFolder(int lock) { _close(lock); }

}  // namespace os
