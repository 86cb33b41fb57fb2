#include "formats/library.h"

#include <dlfcn.h>

#include <cstdlib>

namespace formats {

RuntimeLibrary OpenRuntimeLibrary(const char* file, const char* what,
                                  std::span<const char* const> names, const char* to_install,
                                  const char* to_upgrade) {
  RuntimeLibrary library;
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    library.error = std::string("cannot load ") + what + " (" + file +
                    "): " + (why != nullptr ? why : "not found") + "; " + to_install;
    return library;
  }
  for (const char* name : names) {
    library.functions.push_back(dlsym(handle, name));
    if (library.functions.back() == nullptr) {
      library.error = std::string(what) + " (" + file + ") has no " + name + "; " + to_upgrade;
      library.functions.clear();
      dlclose(handle);
      return library;
    }
  }
  return library;
}

bool RuntimeLibrary::Usable(std::string* error_out) const {
  if (error.empty()) return true;
  *error_out = error;
  return false;
}

void* RuntimeLibrary::Function(int index) const {
  if (index < 0 || index >= static_cast<int>(functions.size())) std::abort();
  return functions[static_cast<std::size_t>(index)];
}

}  // namespace formats
