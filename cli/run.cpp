#include "cli/run.h"

#include <array>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "app/app.h"
#include "cli/exports.h"
#include "cli/options.h"
#include "formats/atomic_file.h"
#include "formats/gif.h"
#include "formats/keyscript.h"
#include "formats/png.h"
#include "host/host.h"
#include "pc/machine.h"

namespace cli {
namespace {

// What the run keeps for the files written after it.
struct Keep {
  bool record = false;
  std::vector<formats::KeyEvent> received;  // --record: every byte delivered
  bool screenshot = false;
  std::vector<std::uint8_t> last_frame;  // --screenshot
  std::array<std::uint8_t, 768> palette{};
};

void OnScanCode(void* context, std::uint32_t pass, std::uint8_t byte) {
  static_cast<Keep*>(context)->received.push_back({pass, byte});
}

void OnLastFrame(void* context, const std::uint8_t* pixels) {
  Keep& keep = *static_cast<Keep*>(context);
  if (!keep.screenshot) return;
  keep.last_frame.assign(pixels, pixels + pc::kScreenBytes);
  const std::uint8_t* palette = pc::Palette();
  std::copy(palette, palette + keep.palette.size(), keep.palette.begin());
}

}  // namespace

int Run(int argc, const char* const* argv) {
  Options o;
  if (const auto status = ParseOptions(argc, argv, &o, std::cout, std::cerr)) return *status;
  if (const auto status = CheckOutputs(o, std::cerr)) return *status;
  if (!o.export_heightmap_path.empty()) return ExportHeightmap(o);

  std::string error;
  // The clip is written while the flight goes on, from every frame shown.
  formats::ClipWriter clip;
  if (!o.gif_path.empty() && !clip.Open(o.gif_path, &error)) {
    pc::ReportError(error);
    return 1;
  }
  host::Config config = MakeHostConfig(o);
  if (clip.is_open()) {
    config.on_frame = [&clip](std::uint32_t, const std::uint8_t* pixels, const std::uint8_t* palette) {
      clip.AddFrame(pixels, palette);
    };
  }
  std::unique_ptr<pc::Backend> backend = host::MakeBackend(config, &error);
  if (!backend) {
    pc::ReportError(error);
    return 1;
  }

  Keep keep;
  keep.record = !o.record_path.empty();
  keep.screenshot = !o.screenshot_path.empty();
  pc::Setup setup;
  setup.backend = backend.get();
  setup.seed = o.seed ? o.seed : o.script.seed;
  // Kept only for --record: a long run must not grow with every key byte.
  if (keep.record) setup.on_scan_code = OnScanCode;
  setup.context = &keep;
  pc::StartMachine(setup);
  host::InstallSignalHandlers();

  int status = 0;
  try {
    status = app::Main(OnLastFrame, &keep);
  } catch (const host::StoppedInKeyWait&) {
    // Stopped before the first pass: no frame and no rate, but the record
    // (the seed) is written.
  }
  pc::StopMachine();

  if (keep.record) {
    std::string reason;
    if (!formats::WriteFileAtomically(o.record_path,
                                      formats::FormatKeyScript(pc::LastSeed(), keep.received),
                                      &reason)) {
      pc::ReportError("cannot write the record " + o.record_path + ": " + reason +
                      "; choose a writable --record path");
      status = 1;
    }
  }
  if (!keep.last_frame.empty()) {
    if (!formats::WriteFramePng(o.screenshot_path, keep.last_frame.data(), keep.palette.data(),
                                &error)) {
      pc::ReportError(error);
      status = 1;
    }
  }
  if (clip.is_open() && !clip.Finish(&error)) {
    pc::ReportError(error);
    status = 1;
  }
  if (const int signal = host::PendingSignal(); signal != 0 && status == 0) status = 128 + signal;
  return status;
}

}  // namespace cli
