#include "os/library.h"

#include <cstdlib>

namespace os {

bool RuntimeLibrary::Usable(std::string* error_out) const {
  if (error.empty()) return true;
  *error_out = error;
  return false;
}

void* RuntimeLibrary::Function(int index) const {
  if (index < 0 || index >= static_cast<int>(functions.size())) std::abort();
  return functions[static_cast<std::size_t>(index)];
}

}  // namespace os
