// The one Host every platform runs through: what happens around each
// retrace, the clock, the flight and the choice of platform. The run's
// signals are caught by each system's own file (signals_*.cpp).
#include "host/host.h"

#include <cstdint>

#include "host/platform.h"
#include "input/actions.h"

namespace host {
namespace {

// Escape's make code: how the end of a run reaches the program's loop.
constexpr std::uint8_t kEscapeMake = input::MakeOf(input::Action::kEscape);
constexpr std::uint8_t kEscapeBreak = kEscapeMake | 0x80;
constexpr std::uint8_t kExtendedPrefix = 0xE0;

}  // namespace

Display InteractiveDisplay() { return BuildPlatforms().front().display; }

Host::Host(const Config& config) : config_(config), outputs_(config.sinks.size()) {}

Host::~Host() = default;

void Host::Send(std::vector<std::uint8_t>* bytes) {
  for (std::uint8_t byte : *bytes) pc::QueueScanCode(byte);
  bytes->clear();
  pc::DeliverScanCodes();
}

void Host::SetVideoMode(std::uint8_t mode) {
  if (mode != pc::kMode13h) {
    FrameShown();
    FinishDumps();
  }
  platform_->SetVideoMode(mode);
}

void Host::WaitForRetrace() {
  flying_ = true;
  CheckOutputs();
  FrameShown();
  platform_->WaitForRetrace();
  // The script's bytes for the pass about to read its keys, in file order;
  // those of passes already gone are dropped.
  const std::uint32_t pass = pc::Retraces();
  const std::span<const formats::KeyEvent> keys = config_.keys;
  while (next_key_ < keys.size() && keys[next_key_].pass < pass) ++next_key_;
  while (next_key_ < keys.size() && keys[next_key_].pass == pass)
    pc::QueueScanCode(keys[next_key_++].byte);
  pc::DeliverScanCodes();
  const bool last_pass = platform_->CountsPasses() && std::uint64_t{pass} + 1 >= config_.frames;
  if (last_pass || ending_ || PendingSignal() != 0 || platform_->Closed()) PressEscape();
}

pc::int32 Host::Ticks() {
  const Platform::Time t = platform_->Now();
  return pc::wrap32(t.count * pc::kPitHz / (pc::kTickDivisor * t.per_second));
}

int Host::GetKey() { return platform_->GetKey(); }

void Host::LastFrame(const std::uint8_t* pixels) { platform_->LastFrame(pixels); }

void Host::ScanCodeDelivered(std::uint32_t pass, std::uint8_t byte) {
  if (keep_flight_ && flying_) flight_.push_back({pass, byte});
  if (prefix_seen_) {
    prefix_seen_ = false;
  } else if (byte == kExtendedPrefix) {
    prefix_seen_ = true;
  } else if (byte == kEscapeMake) {
    escape_held_ = true;
  } else if (byte == kEscapeBreak) {
    escape_held_ = false;
  }
}

// Also on a failure's way out: the frames taken are still written,
// unless one of them could not be.
void Host::Shutdown() {
  FinishDumps();
  platform_->Shutdown();
}

// A dump is complete when graphics end: every frame taken is written, or
// the reason one could not be is told.
void Host::FinishDumps() {
  for (std::size_t i = 0; i < config_.sinks.size(); ++i) {
    if (config_.sinks[i]->EndsRunOnFailure()) FinishOutput(i);
  }
}

bool Host::PlatformFailed() const { return platform_->Failed(); }

bool Host::FinishOutputs() {
  for (std::size_t i = 0; i < config_.sinks.size(); ++i) FinishOutput(i);
  return !output_failed_;
}

void Host::FinishOutput(std::size_t i) {
  Output& output = outputs_[i];
  if (output.finished) return;
  output.finished = true;
  std::string error;
  if (!config_.sinks[i]->Finish(&error)) Report(i, error);
}

void Host::Report(std::size_t i, const std::string& error) {
  output_failed_ = true;
  if (outputs_[i].reported) return;
  outputs_[i].reported = true;
  pc::ReportError(error);
}

// Once for each finished pass, as its frame is shown.
void Host::FrameShown() {
  const std::uint32_t retraces = pc::Retraces();
  if (retraces == 0 || shown_ >= retraces) return;
  shown_ = retraces;
  for (std::size_t i = 0; i < config_.sinks.size(); ++i) {
    if (!outputs_[i].finished)
      config_.sinks[i]->Add(retraces - 1, pc::VideoMemory(), pc::Palette());
  }
  platform_->FrameShown();
}

// An output that has failed is told at once, on its own line; the flight
// goes on without it, unless it is one whose failure ends the run (a
// dump): then the run ends as with Escape, and the other outputs are
// still written.
void Host::CheckOutputs() {
  for (std::size_t i = 0; i < config_.sinks.size(); ++i) {
    formats::FrameSink* sink = config_.sinks[i];
    std::string error;
    if (outputs_[i].reported || outputs_[i].finished || !sink->Failed(&error)) continue;
    Report(i, error);
    if (sink->EndsRunOnFailure()) {
      ending_ = true;
    } else {
      // Finished now, failed: what it took (its temporary file, its
      // memory) is given back at once, for the outputs still to come.
      FinishOutput(i);
    }
  }
}

// Puts Escape down for the program unless it already is.
void Host::PressEscape() {
  if (escape_held_) return;
  pc::QueueScanCode(kEscapeMake);
  pc::DeliverScanCodes();
  // An E0h prefix left pending swallows the first one.
  if (!escape_held_) {
    pc::QueueScanCode(kEscapeMake);
    pc::DeliverScanCodes();
  }
}

std::unique_ptr<Host> MakeHost(const Config& config, std::string* error) {
  for (const PlatformKind& kind : BuildPlatforms()) {
    if (kind.display != config.display) continue;
    auto host = std::make_unique<Host>(config);
    host->platform_ = kind.make(*host, error);
    if (!host->platform_) return nullptr;
    host->keep_flight_ = config.keep_flight || host->platform_->KeepsFlight();
    return host;
  }
  *error = config.display == Display::kWindow ? "this build has no window; it runs in a page"
                                              : "this build has no browser backend";
  return nullptr;
}

std::unique_ptr<pc::Backend> StartHeadlessMachine() {
  Config config;
  config.display = Display::kHeadless;
  config.frames = UINT32_MAX;
  std::string error;
  std::unique_ptr<Host> host = MakeHost(config, &error);
  pc::Setup setup;
  setup.backend = host.get();
  pc::StartMachine(setup);
  return host;
}

}  // namespace host
