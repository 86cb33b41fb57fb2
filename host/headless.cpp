// Headless backend: no window, no terminal, a virtual clock.
//
// Implemented:
//   - retrace k (k = 1, 2, ...) begins at k/70 s of virtual time, which
//     starts at 0 and advances only at retraces; a wait returns at once;
//   - the tick counter reads floor(t * 1193182 / 65536) at virtual time t;
//   - the key script's bytes for pass p are delivered, one interrupt each,
//     in the wait that begins pass p; Escape goes down before the last
//     allowed pass reads its keys, and when SIGINT, SIGTERM or SIGHUP came;
//   - --dump: the frame pass p copied to video memory is written as
//     DIR/frame-NNNNN.png when pass p + 1 begins its wait, or when the
//     program returns to text mode; the frame hook (clips) at the same
//     point, with or without --dump.
// Not supported: the console key wait (it returns at once: there is no key
// to wait for).
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "formats/png.h"
#include "host/backends.h"
#include "pc/machine.h"

namespace host {
namespace {

using pc::int32;
constexpr std::int64_t kHeadlessRetraceHz = 70;

class HeadlessBackend final : public pc::Backend {
 public:
  explicit HeadlessBackend(const Config& config) : config_(config), feed_(config.keys) {}

  void SetVideoMode(std::uint8_t mode) override {
    if (mode == pc::kModeText) DumpFinishedPass();
  }

  void WaitForRetrace() override {
    DumpFinishedPass();
    feed_.Deliver();
    const bool last_pass = std::uint64_t{pc::Retraces()} + 1 >= config_.frames;
    if (last_pass || PendingSignal() != 0) pc::PressEscape();
  }

  int32 Ticks() override {
    const std::int64_t retraces = pc::Retraces();
    return pc::wrap32(retraces * pc::kPitHz / (kHeadlessRetraceHz * pc::kTickDivisor));
  }

  int GetKey() override { return 0; }

 private:
  // Video memory holds what the last finished pass copied to it.
  void DumpFinishedPass() {
    const std::uint32_t retraces = pc::Retraces();
    if (retraces == 0 || dumped_ >= retraces) return;
    const std::uint32_t pass = retraces - 1;
    dumped_ = retraces;
    if (config_.on_frame) config_.on_frame(pass, pc::VideoMemory(), pc::Palette());
    if (config_.dump_dir.empty()) return;
    char name[32];
    std::snprintf(name, sizeof name, "frame-%05u.png", static_cast<unsigned>(pass));
    const std::string path = (std::filesystem::path(config_.dump_dir) / name).string();
    std::string error;
    if (!formats::WriteFramePng(path, pc::VideoMemory(), pc::Palette(), &error)) pc::Fail(error.c_str());
  }

  Config config_;
  ScriptFeed feed_;
  std::uint32_t dumped_ = 0;
};

}  // namespace

std::unique_ptr<pc::Backend> MakeHeadlessBackend(const Config& config, std::string* error) {
  if (!config.dump_dir.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(config.dump_dir, ec);
    if (ec || !std::filesystem::is_directory(config.dump_dir)) {
      *error = "cannot create the dump folder " + config.dump_dir + ": " +
               (ec ? ec.message() : std::string("not a folder")) +
               "; choose a writable --dump folder";
      return nullptr;
    }
  }
  return std::make_unique<HeadlessBackend>(config);
}

}  // namespace host
