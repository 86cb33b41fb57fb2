/*
 * Every call fails, returning null with the reason in *error, so error must be non-null.
 */
#include "pc/machine.h"

namespace pc {
std::unique_ptr<Backend> MakeSdlBackend(const RunConfig&, std::string* error) {
  *error = "no window backend yet; use --headless";
  return nullptr;
}
}  // namespace pc
