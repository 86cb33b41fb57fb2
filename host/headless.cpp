// Headless platform: no window, no terminal, a virtual clock.
//
// Implemented:
//   - retrace k (k = 1, 2, ...) begins at k/70 s of virtual time, which
//     starts at 0 and advances only at retraces; a wait returns at once;
//     the clock reads the retraces as 70ths of a second;
//   - the run's pass limit (--frames) applies.
// Everything else of a pass (the frames shown to the dump and the clip,
// the key script, the end of the run) is the Host's.
// Not supported: the console key wait (it returns at once: there is no key
// to wait for).
#include <memory>
#include <string>

#include "host/platforms.h"
#include "pc/machine.h"

namespace host {
namespace {

constexpr std::int64_t kHeadlessRetraceHz = 70;

class Headless final : public Platform {
 public:
  void SetVideoMode(std::uint8_t) override {}
  void WaitForRetrace() override {}
  Time Now() override { return {pc::Retraces(), kHeadlessRetraceHz}; }
  int GetKey() override { return 0; }
  bool CountsPasses() const override { return true; }
};

}  // namespace

std::unique_ptr<Platform> MakeHeadless(Host&, std::string*) { return std::make_unique<Headless>(); }

}  // namespace host
