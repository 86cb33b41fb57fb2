// Linked into the suites of the program units: before any test, a started
// machine on the headless backend with no end of run, as the program has
// when it starts. A test that needs another machine starts its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "host/host.h"
#include "pc/machine.h"

namespace {

class HeadlessMachine : public testing::Environment {
 public:
  void SetUp() override { backend_ = host::StartHeadlessMachine(); }
  void TearDown() override {
    pc::StopMachine();
    backend_.reset();
  }

 private:
  std::unique_ptr<pc::Backend> backend_;
};

const testing::Environment* const kRegistered =
    testing::AddGlobalTestEnvironment(new HeadlessMachine);

}  // namespace
