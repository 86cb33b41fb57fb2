// A library opened with dlopen, its functions found with dlsym (which
// also searches the libraries it depends on).
#include "os/library.h"

#include <dlfcn.h>

namespace os {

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

}  // namespace os
