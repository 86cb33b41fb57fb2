// Windows: the program's text is UTF-8 (the exe's manifest makes it the
// process's code page, so its arguments arrive in it and the C library's
// file calls take it); the console is told so for what it shows.
// Standard output and error stay in text mode: each "\n" reaches them as
// "\r\n", as Windows programs write lines. Files, and standard input (a
// key script), are binary.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "cli/system.h"

namespace cli {
namespace {

UINT g_console_output = 0;  // the console's code page before, given back at exit

void GiveBackCodePage() { SetConsoleOutputCP(g_console_output); }

}  // namespace

void PrepareStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) != -1) continue;
    const int null = _open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
    if (null >= 0 && null != fd) {
      _dup2(null, fd);
      _close(null);
    }
  }
  // A key script read from standard input is read as it stands, as from a
  // file.
  _setmode(0, _O_BINARY);
  g_console_output = GetConsoleOutputCP();
  if (g_console_output != 0 && g_console_output != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) != 0)
    std::atexit(GiveBackCodePage);
}

bool IsStandardOutput(const std::string& /*path*/) { return false; }

int WriteAccess(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return _waccess(path.c_str(), 0) == 0 ? 0 : errno;
  return (attributes & FILE_ATTRIBUTE_READONLY) != 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0
             ? EACCES
             : 0;
}

std::string NameProblem(const std::filesystem::path& path) {
  const std::wstring name = path.filename().native();
  if (name.empty() || name == L"." || name == L"..") return "";
  if (name.back() != L'.' && name.back() != L' ') return "";
  return "its name ends with a dot or a space, which Windows drops, so that another name would "
         "be written; name it without them";
}

}  // namespace cli
