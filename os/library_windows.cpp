// A library opened with LoadLibraryExW from the folder of plasmascape.exe,
// where its DLLs ship (never from the current folder or PATH), by the
// Windows name of each library the loaders ask for. GetProcAddress finds
// only a DLL's own exports; a function the library takes from a DLL it
// imports (libwebpmux's encoder from libwebp, libpng's zlib) is looked up
// in those, found through the library's import table, as dlsym searches a
// library's dependencies.
#include <windows.h>

#include <string>

#include "os/library.h"
#include "os/windows_text.h"

namespace os {
namespace {

// The loaders name a library by its Linux file; its DLL beside the exe.
struct DllName {
  const char* linux_file;
  const char* dll;
};
constexpr DllName kDlls[] = {
    {"libpng16.so.16", "libpng16.dll"},
    {"libwebpmux.so.3", "libwebpmux.dll"},
    {"libSDL2-2.0.so.0", "SDL2.dll"},
    {"libavformat.so.59", "avformat-59.dll"},
};

const char* DllOf(const char* file) {
  for (const DllName& name : kDlls) {
    if (std::string_view(name.linux_file) == file) return name.dll;
  }
  return file;
}

// The folder of the running exe, with its final backslash.
std::wstring ExeFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

std::string SystemMessage(DWORD error) {
  wchar_t* text = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text != nullptr ? Utf8(text) : "error " + std::to_string(error);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.'))
    message.pop_back();
  return message;
}

// `name` in `module` or in the DLLs it imports.
void* Find(HMODULE module, const char* name) {
  if (FARPROC f = GetProcAddress(module, name)) return reinterpret_cast<void*>(f);
  const auto* base = reinterpret_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  for (const auto* entry =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       entry->Name != 0; ++entry) {
    HMODULE dependency = GetModuleHandleA(reinterpret_cast<const char*>(base + entry->Name));
    if (dependency == nullptr) continue;
    if (FARPROC f = GetProcAddress(dependency, name)) return reinterpret_cast<void*>(f);
  }
  return nullptr;
}

}  // namespace

RuntimeLibrary OpenRuntimeLibrary(const char* file, const char* what,
                                  std::span<const char* const> names, const char*, const char*) {
  RuntimeLibrary library;
  const std::string dll = DllOf(file);
  const std::wstring path = ExeFolder() + Utf16(dll);
  HMODULE module = LoadLibraryExW(
      path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (module == nullptr) {
    library.error = std::string("cannot load ") + what + " (" + dll +
                    "): " + SystemMessage(GetLastError()) + "; put " + dll +
                    " back beside plasmascape.exe (it comes with it)";
    return library;
  }
  for (const char* name : names) {
    library.functions.push_back(Find(module, name));
    if (library.functions.back() == nullptr) {
      library.error = std::string(what) + " (" + dll + ") has no " + name + "; put the " + dll +
                      " that came with plasmascape.exe back beside it";
      library.functions.clear();
      FreeLibrary(module);
      return library;
    }
  }
  return library;
}

}  // namespace os
