// The replay on Windows runs as `plasmascape.exe --headless --keys FILE
// --frames ... --clip FILE --from A --to B --clip-scale S`, started with
// CreateProcessW: the key script a temporary file (deleted once the replay
// has ended), standard input and output NUL, standard error the flight's
// (a failure is one line there as in any run), and a process group of its
// own, so that the console's Ctrl+C is for the flight, not for it.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "formats/windows_text.h"
#include "host/replay.h"

namespace host {
namespace {

// One argument as the C run-time's parser reads it back.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

std::wstring ExePath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) return path.substr(0, n);
    path.resize(path.size() * 2);
  }
}

}  // namespace

struct Replay::Child {
  HANDLE process = nullptr;
  std::wstring script;  // the flight's key script, a temporary file
};

Replay::Replay() = default;

Replay::~Replay() {
  if (child_ != nullptr) CloseHandle(child_->process);  // its script stays for it
}

bool Replay::Start(std::uint16_t seed, const std::vector<formats::KeyEvent>& flight,
                   const ReplayClip& clip, std::string* error) {
  std::wstring script;
  const auto fail = [&](const char* what, int code) {
    *error = "cannot save " + clip.path + ": " + what + " (" + std::strerror(code) +
             "); the flight goes on";
    if (!script.empty()) DeleteFileW(script.c_str());
    return false;
  };
  if (running()) return fail("the last clip is still being made", EBUSY);
  const std::string text = formats::FormatKeyScriptUpTo(seed, flight, clip.last);
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"psf", 0, name) == 0)
    return fail("no file for the flight", formats::ErrnoOf(GetLastError()));
  script = name;
  std::FILE* out = _wfopen(script.c_str(), L"wb");
  if (out == nullptr) return fail("no file for the flight", errno);
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  if (std::fclose(out) != 0 || !written) return fail("cannot write the flight", EIO);

  const std::wstring exe = ExePath();
  std::wstring command = Quoted(exe);
  std::vector<std::string> args = {std::string("--headless"),
                                   std::string("--keys"),
                                   formats::Utf8(script),
                                   std::string("--frames"),
                                   std::to_string(std::uint64_t{clip.last} + 1),
                                   std::string("--clip"),
                                   clip.path,
                                   std::string("--from"),
                                   std::to_string(clip.first),
                                   std::string("--to"),
                                   std::to_string(clip.last),
                                   std::string("--clip-scale"),
                                   std::to_string(clip.scale)};
  if (clip.rate != 0)
    args.insert(args.end(), {std::string("--clip-rate"), std::to_string(clip.rate)});
  for (const std::string& arg : args) command += L" " + Quoted(formats::Utf16(arg));
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE null_in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
  HANDLE null_out = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in;
  startup.hStdOutput = null_out;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE,
                                      CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                                      &process);
  const DWORD why = GetLastError();
  if (null_in != INVALID_HANDLE_VALUE) CloseHandle(null_in);
  if (null_out != INVALID_HANDLE_VALUE) CloseHandle(null_out);
  if (started == 0) return fail("the replay cannot start", formats::ErrnoOf(why));
  CloseHandle(process.hThread);
  child_ = std::make_unique<Child>(Child{process.hProcess, script});
  path_ = clip.path;
  return true;
}

bool Replay::Ended(bool* ok, bool wait, std::string* said) {
  said->clear();  // it told the flight's standard error itself
  if (!running()) return false;
  if (WaitForSingleObject(child_->process, wait ? INFINITE : 0) != WAIT_OBJECT_0) return false;
  DWORD status = 1;
  *ok = GetExitCodeProcess(child_->process, &status) != 0 && status == 0;
  CloseHandle(child_->process);
  DeleteFileW(child_->script.c_str());
  child_.reset();
  return true;
}

}  // namespace host
