#include "machine.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/host.h"
#include "pc/machine.h"

namespace fuzz {

void StartHeadlessMachine() {
  host::Config config;
  config.display = host::Display::kHeadless;
  config.frames = UINT32_MAX;
  std::string error;
  static std::unique_ptr<pc::Backend> backend = host::MakeBackend(config, &error);
  if (!backend) std::abort();
  pc::Setup setup;
  setup.backend = backend.get();
  pc::StartMachine(setup);
}

}  // namespace fuzz
