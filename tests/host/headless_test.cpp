#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "host/host.h"
#include "pc/machine.h"
#include "pc/pc.h"

namespace {

// Passes on the headless machine: each wait for the retrace reads port 3DAh
// until bit 3 shows, and the virtual clock moves 1/70 s per retrace.
TEST(HeadlessClock, TicksAfterNRetraces) {
  struct Case {
    std::uint32_t passes;
    pc::int32 ticks;
  };
  const Case cases[] = {
      {0, 0}, {3, 0}, {4, 1}, {71, 18}, {700, 182}, {4587520, 1193182},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passes);
    const std::unique_ptr<pc::Backend> backend = host::StartHeadlessMachine();
    EXPECT_EQ(pc::clock(), 0);
    for (std::uint32_t p = 0; p < c.passes; ++p) {
      while ((pc::inportb(pc::kInputStatus1) & pc::kRetraceBit) == 0) {
      }
    }
    EXPECT_EQ(pc::clock(), c.ticks);
    pc::StopMachine();
  }
}

}  // namespace
